// The input handler: the line is split into commands, and each goes to the
// handler of the state in force when it is reached.
#include <cstring>
#include <string>

#include "checkout/states.h"
#include "frame/catalogue.h"
#include "frame/context.h"
#include "frame/frame.h"
#include "frame/internal.h"
#include "mall/states.h"
#include "records/shop.h"
#include "records/welcome_message.h"
#include "workshop/states.h"

namespace quindora::frame {

namespace {

using host::ChannelFlag;
namespace rec = records;

using St = State;
constexpr State kHighestState = St::kNameOnCardCorrect;

uint16_t channel_flags() {
  return hs().channel_state().flags;
}

// The row of a state the dispatcher may run, or null.
const StateRow* dispatchable(State state) {
  if (state < St::kEntry || state > kHighestState) return nullptr;
  const StateRow* row = state_row(state);
  return row && row->handler ? row : nullptr;
}

bool is_menu(State n) {
  switch (n) {
    case St::kShopperMainMenu:
    case St::kOwnerMainMenu:
    case St::kManagerMainMenu:
    case St::kManagerMenu:
    case St::kOwnerMenu:
    case St::kManagerOwnerMenu:
    case St::kShopFront:
    case St::kShopFrontMainOnly:
    case St::kCartMenu:
      return true;
    default:
      return false;
  }
}

// A line of blanks only still counts as empty; trims to the one word.
std::string trimmed_line() {
  const std::string& line = hs().input_line();
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = line.find_last_not_of(" \t");
  return line.substr(b, e - b + 1);
}

void show_menu(State n) {
  rec::Session& s = session();
  if ((n == St::kShopperMainMenu || n == St::kOwnerMainMenu || n == St::kManagerMainMenu) &&
      (channel_flags() & host::kChanHostExit))
    hs().return_to_host_menu();
  if (state_of(s.menu_state) == n) {
    // The short form of a menu is the message after its long form.
    hs().say(number(n) + 1,
             {Arg::txt(field_text(s.shop.name)), Arg::txt(field_text(s.department_name))});
  } else {
    // Both centred texts come from the one centring buffer: keep the first.
    char shop[81];
    copy_bounded(shop, centre_text(field_text(s.shop.name), 30), sizeof shop);
    const char* dept = centre_text(field_text(s.department_name), 30);
    hs().say(number(n), {Arg::txt(shop), Arg::txt(dept)});
  }
  s.menu_state = number(n);
}

const char* payment_kind_word() {
  const rec::Session& s = session();
  int slot = s.row_counter;
  if (slot < 0 || slot >= rec::kSlots) return "discount";
  uint16_t flags = s.shop.pay_flags[slot];
  return (flags & rec::kPayCharge) ? "charge" : "discount";
}

void say_card_type_list() {
  const Options& o = options();
  hs().say_text("\r");
  for (int i = 0; i < o.card_type_count && i < 6; ++i)
    hs().say_text(" %d. %s\r", i + 1, field_text(o.card_types[i].name));
}

void say_address(State n, const rec::AddressBlock& a) {
  hs().say(number(n), {Arg::txt(field_text(a.name)), Arg::txt(field_text(a.address)),
                       Arg::txt(field_text(a.city)), Arg::txt(field_text(a.state)),
                       Arg::txt(field_text(a.zip)), Arg::txt(field_text(a.extra))});
}

void say_cart_line(State n) {
  const rec::CartLine& c = session().cart_line;
  int64_t q = c.quantity;
  int64_t price = c.unit_price;
  int64_t discount = c.unit_discount;
  const char* unit = money_text(price, discount);
  const char* total = money_text(q * price, q * discount);
  hs().say(number(n), {Arg::num(c.quantity), Arg::txt(field_text(c.item_name)), Arg::txt(unit),
                       Arg::txt(total)});
}

// The prompt of state n with the arguments its message takes.
void show_prompt(State state) {
  rec::Session& s = session();
  auto& h = hs();
  if (is_menu(state)) {
    show_menu(state);
    return;
  }
  int n = number(state);
  switch (state) {
    case St::kDepartmentListPage:
    case St::kDepartmentListEnd:
    case St::kDepartmentShopsPage:
    case St::kDepartmentShopsEnd:
    case St::kAllShopsPage:
    case St::kAllShopsEnd:
    case St::kItemListPage:
    case St::kItemListEnd:
      h.say(n, {Arg::num(s.row_counter)});
      break;
    case St::kCreateShopDepartment:
      h.say(n, {Arg::txt(field_text(s.department_code))});
      break;
    case St::kCreateShop:
    case St::kDeleteShop:
      h.say(n, {Arg::txt(field_text(s.shop.shop_key))});
      break;
    case St::kCreateMallDepartment:
      h.say(n, {Arg::txt(field_text(s.mall_department.code))});
      break;
    case St::kRenameMallDepartment:
      h.say(n, {Arg::txt(field_text(s.mall_department.code)),
                Arg::txt(field_text(s.mall_department.name))});
      break;
    case St::kLinkShopUserId:
    case St::kUnlinkShop:
    case St::kLinkShop:
      h.say(n,
            {Arg::txt(field_text(s.mall_department.name)), Arg::txt(field_text(s.shop.shop_key))});
      break;
    case St::kPaymentSlot:
    case St::kShippingSlot:
      h.say(n, {Arg::num(6)});
      break;
    case St::kPaymentMethod:
    case St::kPaymentMethodNoCards:
      say_card_type_list();
      h.say(n, {Arg::num(options().card_type_count)});
      break;
    case St::kPaymentAdjustmentAmount:
      h.say(n, {Arg::txt(payment_kind_word())});
      break;
    case St::kAddItem:
      h.say(n, {Arg::txt(field_text(s.item.code))});
      break;
    case St::kQuantity: {
      int64_t price = s.cart_line.unit_price;
      int64_t discount = s.cart_line.unit_discount;
      h.say(n, {Arg::txt(field_text(s.item.name)), Arg::txt(money_text(price, discount))});
      break;
    }
    case St::kConfirmLine:
    case St::kReviewLine:
      say_cart_line(state);
      break;
    case St::kBillingCorrect:
      say_address(state, s.customer.billing);
      break;
    case St::kShipToCorrect:
      say_address(state, s.customer.shipping);
      break;
    case St::kTaxExemption:
      h.say(n, {Arg::txt(field_text(s.customer.tax_exemption))});
      break;
    case St::kPaymentReference: {
      int slot = s.payment_choice;
      const char* name = "";
      if (slot >= 0 && slot < rec::kSlots) name = field_text(s.shop.pay_name[slot]);
      h.say(n, {Arg::txt(name)});
      break;
    }
    case St::kNameOnCard:
    case St::kNameOnCardCorrect:
      h.say(n, {Arg::txt(field_text(s.name_on_card))});
      break;
    default:
      h.say(n);
      break;
  }
}

// A prompt's last character, unless blank or a line break, is its default
// answer: an empty line stands for it, and it is not shown.
void take_default_answer() {
  std::string& out = hs().output();
  char c = out.empty() ? ' ' : out.back();
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    session().default_answer = 0;
    return;
  }
  session().default_answer = c;
  out.pop_back();
}

void stop_text_display() {
  session().flags &= static_cast<uint16_t>(~rec::kShowingText);
  hs().stop_text_file();
  enter_state(state_of(session().menu_state));
}

// The empty line (with no default answer to stand for it), by state.
void empty_line() {
  rec::Session& s = session();
  switch (current_state()) {
    case St::kDepartmentListPage:
      continue_listing(rec::kListDepartments, mall::department_list_step);
      break;
    case St::kDepartmentShopsPage:
      continue_listing(rec::kListDepartmentShops, mall::department_shops_step);
      break;
    case St::kAllShopsPage:
      continue_listing(rec::kListAllShops, mall::all_shops_step);
      break;
    case St::kItemListPage:
      continue_listing(rec::kListShopperItems, checkout::item_list_step);
      break;
    case St::kDescriptionLines: {
      const std::string& line = hs().input_line();
      if (!line.empty()) {
        hs().write_text(s.text_stream, line + "\n");
        hs().append_output("");
      } else {
        hs().say(97);
      }
      break;
    }
    case St::kBillingExtra:
    case St::kShipToExtra:
      // The extra address line is optional: Enter leaves it empty (a
      // typed-ahead empty line is no answer).
      if (channel_flags() & host::kChanTypeAhead)
        enter_state(current_state());
      else if (current_state() == St::kBillingExtra)
        checkout::billing_field();
      else
        checkout::shipping_field();
      break;
    case St::kTaxExemption:
      checkout::tax_exemption_empty();
      break;
    case St::kNameOnCard:
      if (channel_flags() & host::kChanTypeAhead)
        enter_state(St::kNameOnCard);
      else
        checkout::name_on_card();
      break;
    default:
      enter_state(current_state());
      break;
  }
}

}  // namespace

void state_error() {
  hs().log_error("ORDPRC STATE ERROR: %d", number(current_state()));
}

void entry() {
  auto& h = hs();
  rec::Session& s = session();
  h.next_char();  // the character that brought the user here
  h.channel_state().option = options().channel_option;
  h.channel_state().flags &= static_cast<uint16_t>(~host::kChanQuietEntry);

  select(rec::kShops);
  TextKey key(user_id());
  if (rf().query_key(key.bytes, 0, host::kQueryEqual)) s.flags |= rec::kOwnsShop;

  select(rec::kMessages);
  TextKey hello(rec::kMallWelcomeKey);
  if (rf().acquire(&s.message, hello.bytes, 0, host::kEqual))
    h.say_text("%s\r", field_text(s.message.text));

  State menu = main_menu();
  current_state() = menu;
  s.menu_state = number(menu);
  h.say(number(menu), {Arg::txt(centre_text(field_text(s.shop.name), 30))});
  take_default_answer();
  set_state_input_limit();
}

int handle_input() {
  auto& h = hs();
  h.select_messages(messages_handle());
  current_state() = state_of(static_cast<int16_t>(h.channel_state().substate));
  if (!pre_dispatch()) {
    // Bounded: a handler that neither reads nor moves on must not hold the
    // host; each turn either consumes input or changes the state.
    int turns = static_cast<int>(h.input_line().size()) + 64;
    do {
      h.begin_command();
      int cursor = h.input_cursor();
      State state = current_state();
      const StateRow* row = dispatchable(current_state());
      if (row == nullptr) {
        state_error();
        h.rest_of_input();  // what the line held was meant for that state
      } else {
        row->handler();
      }
      uint16_t f = session().flags;
      if (f & (rec::kLeaveModule | rec::kInEditor)) break;
      if (!h.end_of_commands() && h.input_cursor() == cursor && current_state() == state)
        h.rest_of_input();
    } while (!h.end_of_commands() && --turns > 0);
  }
  uint16_t f = session().flags;
  if (f & rec::kLeaveModule) return 0;
  if (!(f & rec::kInEditor)) {
    h.flush_output(h.channel());
    h.channel_state().substate = static_cast<uint16_t>(number(current_state()));
  }
  return 1;
}

int pre_dispatch() {
  auto& h = hs();
  rec::Session& s = session();
  // The entry runs on whatever line the host brought the user in with.
  if (current_state() == St::kEntry) return 0;
  uint16_t chan = channel_flags();
  if (s.flags & rec::kLineNotCommand) {
    if (!(chan & host::kChanTypeAhead)) {
      if (s.flags & rec::kShowingText)
        stop_text_display();
      else if (s.flags & rec::kAnyListing)
        interrupt_listing();
      else
        h.append_output("");  // the order form is being written: ignored
    } else if (chan & host::kChanInterrupt) {
      if (s.flags & rec::kShowingText)
        stop_text_display();
      else if (current_state() == St::kSearchText)
        interrupt_listing();
    }
    return 1;
  }
  if (h.word_count() == 0) {
    if (!(chan & host::kChanTypeAhead) && s.default_answer != 0) {
      h.replace_input(std::string(1, s.default_answer));
    } else {
      empty_line();
      return 1;
    }
  }
  if (h.word_count() == 1) {
    std::string word = trimmed_line();
    if (word == "x" || word == "X") {
      back_key();
      return 1;
    }
    if (word == "?") {
      help_key();
      return 1;
    }
  }
  return 0;
}

void enter_state(State n) {
  current_state() = n;
  show_prompt(n);
  take_default_answer();
  if (n == St::kPaymentChoices) current_state() = St::kPaymentNumber;
  if (n == St::kShippingChoices) current_state() = St::kShippingNumber;
  set_state_input_limit();
}

void set_state_input_limit() {
  const StateRow* row = state_row(current_state());
  int size = row && row->input_size > 0 ? row->input_size : 128;
  hs().set_input_limit(hs().channel(), size - 1);
}

void error_and_reprompt(int m, std::initializer_list<Arg> args) {
  hs().say(m, args);
  enter_state(current_state());
  hs().rest_of_input();
}

void common_key(char c) {
  if (c == '?') {
    help_key();
    return;
  }
  if (c == 'X' || c == 'x') {
    back_key();
    return;
  }
  const std::string& line = hs().input_line();
  int at = hs().input_cursor();
  bool printable = at >= 0 && static_cast<size_t>(at) < line.size() &&
                   static_cast<unsigned char>(line[static_cast<size_t>(at)]) >= 0x20 &&
                   static_cast<unsigned char>(line[static_cast<size_t>(at)]) <= 0x7E;
  error_and_reprompt(printable ? 219 : 218, {Arg::chr(c)});
}

void read_text_field(char* field, size_t size, State next) {
  copy_bounded(field, hs().rest_of_input(), size);
  enter_state(next);
}

void read_yes_no() {
  char c = hs().next_yes_no();
  command_char() = c;
  const StateRow* row = state_row(current_state());
  if (c == 'Y') {
    hs().rest_of_input();
    if (row && row->yes) row->yes();
  } else if (c == 'N') {
    hs().rest_of_input();
    if (row && row->no)
      row->no();
    else
      back_key();
  } else {
    error_and_reprompt(216);
  }
}

// ---- the current user ---------------------------------------------------

const char* user_id() {
  char* id = context().user_id;
  copy_bounded(id, reinterpret_cast<const char*>(hs().account()), sizeof Context::user_id);
  return id;
}

const char* user_full_name() {
  char* name = context().user_full_name;
  copy_bounded(name, reinterpret_cast<const char*>(hs().account()) + 40,
               sizeof Context::user_full_name);
  return name;
}

bool is_manager() {
  return options().manager_key[0] != 0 && hs().has_key(options().manager_key);
}

State main_menu() {
  if (is_manager()) return St::kManagerMainMenu;
  return (session().flags & rec::kOwnsShop) ? St::kOwnerMainMenu : St::kShopperMainMenu;
}

State own_menu() {
  return is_manager() ? St::kManagerOwnerMenu : St::kOwnerMenu;
}

bool has_cart_lines() {
  TextKey key(user_id());
  select(rec::kCart);
  return rf().query_key(key.bytes, 0, host::kQueryEqual);
}

}  // namespace quindora::frame
