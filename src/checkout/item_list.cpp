// The shopper's item list of the current shop department, the choice of an
// item by number, its detail, and the dialogue that puts it into the cart
// (states kItemListPage, kItemListEnd, kAddToCart, kQuantity, kSize, kColour, kConfirmLine).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "frame/layout.h"
#include "frame/messages.h"
#include "frame/stock.h"
#include "frame/stock_messages.h"
#include "frame/variants.h"
#include "records/cart_line.h"
#include "records/item.h"

namespace quindora::checkout {
namespace {

// The item list's columns as its row message lays them out: number, name,
// price; on a narrow screen the name shrinks.
constexpr frame::Column kItemColumns[] = {{4, 4, true}, {30, 12}, {10, 10, true}};

// Whether the item in the module's buffer belongs to the session's shop and
// current department.
bool in_current_department(const rec::Item& item) {
  const rec::Session& s = session();
  return frame::same_field(item.head.shop_key, s.shop.shop_key, sizeof item.head.shop_key) &&
         frame::same_field(item.head.department, s.department_code, sizeof item.head.department);
}

// Builds the department's item key in the session's item head: owner and
// department code (upper case), an empty item code.
void build_department_key() {
  rec::Session& s = session();
  std::memset(&s.item, 0, sizeof s.item);
  frame::copy_bounded(s.item.shop_key, frame::field_text(s.shop.shop_key), sizeof s.item.shop_key);
  frame::copy_bounded(s.item.department, frame::field_text(s.department_code),
                      sizeof s.item.department);
  frame::upper_case(s.item.department);
}

// Reads the first item of the current department into `item`; false when
// the department has none. The session's item head holds the search key.
bool first_department_item(rec::Item& item) {
  build_department_key();
  select(rec::kItems);
  return rf().acquire(&item, &session().item, 0, host::kGreaterOrEqual) &&
         in_current_department(item);
}

uint16_t item_flags() {
  return session().item.flags;
}

// The item head and its description as the detail shows them.
void show_item_detail() {
  rec::Session& s = session();
  int32_t price = s.item.price;
  hs().say(msg::kItemDetail, {Arg::txt(frame::field_text(s.item.name)),
                              Arg::txt(frame::text_without_end(frame::field_text(s.message.text))),
                              Arg::txt(frame::money_text(price, 0))});
  int32_t rate = s.shop.discount_rate;
  if ((item_flags() & rec::kItemDiscount) && rate > 0) {
    int32_t discount = percent_of(price, rate);
    std::string off = frame::money_text(discount, 0);
    hs().say(msg::kItemDiscount, {Arg::txt(off), Arg::txt(frame::money_text(price, discount))});
  }
  int64_t left = frame::stock_left(frame::field_text(s.item.shop_key).c_str(),
                                   frame::field_text(s.item.code).c_str());
  if (left == 0) hs().say(frame::kMsgSoldOut);
  if (left > 0) hs().say(frame::kMsgStockLeft, {Arg::lng(static_cast<int32_t>(left))});
  frame::enter_state(State::kAddToCart);
}

// The state after the quantity or the size, by what the item still asks.
State after_quantity() {
  uint16_t f = item_flags();
  if (f & rec::kItemAskSize) return State::kSize;
  if (f & rec::kItemAskColour) return State::kColour;
  return State::kConfirmLine;
}

}  // namespace

void start_item_list() {
  rec::Session& s = session();
  if (!first_department_item(frame::item_buffer())) {
    frame::error_and_reprompt(msg::kNothingFound);
    return;
  }
  s.list_position = rf().position();
  s.page_start_position = s.list_position;
  s.row_counter = 0;
  s.page_start_row = 0;
  frame::start_page_lines();
  s.flags |= rec::kListShopperItems;
  frame::say_table_header(msg::kItemListHeader, kItemColumns);
  hs().inject_status(hs().channel(), host::kStatusCycle);
  hs().rest_of_input();
}

void item_list_step() {
  rec::Session& s = session();
  rec::Item& item = frame::item_buffer();
  select(rec::kItems);
  if (!rf().get_at(&item, s.list_position, 2)) {
    // The item was removed since the list reached it: the list ends here.
    frame::end_listing(rec::kListShopperItems, State::kItemListEnd);
    return;
  }
  s.row_counter = frame::next_row(s.row_counter);
  int32_t price = item.head.price;
  std::string name = frame::field_text(item.head.name);
  std::string amount = frame::money_text(price, 0);
  const std::string cells[] = {std::to_string(s.row_counter) + ".", name, amount};
  int lines = frame::say_table_row(msg::kItemRow,
                                   {Arg::num(s.row_counter), Arg::txt(name), Arg::txt(amount)},
                                   kItemColumns, cells);
  // The next row is the next item along key 0, whatever key re-read this one.
  char key[50];
  std::memcpy(key, &item, sizeof key);
  if (rf().acquire(&item, key, 0, host::kGreater) && in_current_department(item)) {
    s.list_position = rf().position();
    bool lines_full = frame::page_full_after(lines);
    if (!lines_full && s.row_counter % frame::page_length() != 0) {
      hs().inject_status(hs().channel(), host::kStatusCycle);
    } else {
      frame::end_listing(rec::kListShopperItems, State::kItemListPage);
    }
    return;
  }
  frame::end_listing(rec::kListShopperItems, State::kItemListEnd);
}

void item_choice() {
  rec::Session& s = session();
  if (!frame::digit_follows()) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return;
  }
  int n = hs().next_number();
  if (n < 1 || n > s.row_counter) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return;
  }
  s.row_counter = 0;
  rec::Item& item = frame::item_buffer();
  if (!first_department_item(item)) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return;
  }
  s.row_counter = 1;
  while (s.row_counter < n) {
    if (!rf().step(&item, host::kStepNext) || !in_current_department(item)) {
      // Items were removed since the list was shown: the number now names
      // nothing. The counter keeps the items still there.
      frame::error_and_reprompt(msg::kNotAListNumber);
      return;
    }
    s.row_counter = frame::next_row(s.row_counter);
  }
  std::memcpy(&s.item, &item.head, sizeof s.item);
  frame::copy_bounded(s.message.text, item.description, sizeof s.message.text);
  show_item_detail();
}

void show_found_item() {
  rec::Session& s = session();
  rec::Item& item = frame::item_buffer();
  rec::ItemHead head = item.head;
  frame::copy_bounded(s.message.text, item.description, sizeof s.message.text);
  // The list the detail goes back to is the department's, from its first
  // page, so that its numbers are the ones a choice counts (none: the list
  // ends at once).
  s.page_start_position = first_department_item(item) ? rf().position() : -1;
  s.page_start_row = 0;
  s.row_counter = 0;
  std::memcpy(&s.item, &head, sizeof s.item);
  show_item_detail();
}

void add_to_cart_yes() {
  rec::Session& s = session();
  rec::CartLine& c = s.cart_line;
  std::memset(&c, 0, sizeof c);
  frame::copy_bounded(c.shopper, frame::user_id(), sizeof c.shopper);
  frame::copy_bounded(c.shop_key, frame::field_text(s.shop.shop_key), sizeof c.shop_key);
  frame::copy_bounded(c.item_code, frame::field_text(s.item.code), sizeof c.item_code);
  frame::copy_bounded(c.item_name, frame::field_text(s.item.name), sizeof c.item_name);
  c.unit_weight = s.item.weight;
  c.unit_price = s.item.price;
  if (item_flags() & rec::kItemDiscount)
    c.unit_discount = percent_of(s.item.price, s.shop.discount_rate);
  if (cart_room(c, 0) == 0) {
    hs().say(frame::kMsgSoldOut);
    relist_page();
    return;
  }
  frame::enter_state(State::kQuantity);
}

void add_to_cart_no() {
  relist_page();
}

void quantity() {
  rec::Session& s = session();
  // A whole number: "1.5" or "3abc" is refused, not cut down to 1 or 3, and
  // a quantity beyond the line's 16 bits is refused too.
  int64_t n = 0;
  if (!frame::read_whole_number(&n)) {
    frame::error_and_reprompt(msg::kBadQuantity);
    return;
  }
  // The line total must fit the long every total and the form are kept in.
  int64_t total = n * s.cart_line.unit_price;
  if (n < 1 || n > std::numeric_limits<int16_t>::max() ||
      total > std::numeric_limits<int32_t>::max() || total < std::numeric_limits<int32_t>::min()) {
    frame::error_and_reprompt(msg::kBadQuantity);
    return;
  }
  int64_t room = cart_room(s.cart_line, 0);
  if (room >= 0 && n > room) {
    if (room == 0) {
      hs().say(frame::kMsgSoldOut);
      hs().rest_of_input();
      relist_page();
    } else {
      frame::error_and_reprompt(frame::kMsgOnlyLeft, {Arg::lng(static_cast<int32_t>(room))});
    }
    return;
  }
  s.cart_line.quantity = static_cast<int16_t>(n);
  hs().rest_of_input();
  frame::enter_state(after_quantity());
}

namespace {

const char* kind_of(State state) {
  return state == State::kSize ? frame::kSizeKind : frame::kColourKind;
}

std::vector<rec::Variant> choices_of(State state) {
  const rec::Session& s = session();
  return frame::item_variants(frame::field_text(s.item.shop_key).c_str(),
                              frame::field_text(s.item.code).c_str(), kind_of(state));
}

// The answer at a size or colour with a list: a number from it or a name
// on it. The variant's price difference goes into the line and its stock
// is checked; false (the shopper told) when the answer does not fit.
bool choose_variant(const std::vector<rec::Variant>& list, char* field, size_t size) {
  rec::Session& s = session();
  const rec::Variant* v = nullptr;
  if (frame::digit_follows()) {
    int64_t n = 0;
    if (frame::read_whole_number(&n) && n >= 1 && n <= static_cast<int64_t>(list.size()))
      v = &list[static_cast<size_t>(n - 1)];
  } else {
    std::string typed = frame::text_without_end(hs().rest_of_input());
    v = frame::find_variant(list, typed);
  }
  if (v == nullptr) {
    frame::error_and_reprompt(frame::kMsgNotAChoice);
    return false;
  }
  rec::CartLine changed = s.cart_line;
  frame::copy_bounded(field == s.cart_line.size ? changed.size : changed.colour,
                      frame::field_text(v->name), size);
  int64_t price = changed.unit_price, difference = v->price_difference;
  price = std::max<int64_t>(0, price + difference);
  if (price * changed.quantity > std::numeric_limits<int32_t>::max()) {
    frame::error_and_reprompt(msg::kBadQuantity);
    return false;
  }
  changed.unit_price = static_cast<int32_t>(price);
  changed.unit_discount = (item_flags() & rec::kItemDiscount)
                              ? percent_of(changed.unit_price, s.shop.discount_rate)
                              : 0;
  int64_t room = cart_room(changed, 0);
  if (room >= 0 && changed.quantity > room) {
    if (room == 0)
      frame::error_and_reprompt(frame::kMsgSoldOut);
    else
      frame::error_and_reprompt(frame::kMsgOnlyLeft, {Arg::lng(static_cast<int32_t>(room))});
    return false;
  }
  hs().rest_of_input();
  s.cart_line = changed;
  return true;
}

}  // namespace

void prompt_variant_choice(State state) {
  std::vector<rec::Variant> list = choices_of(state);
  const rec::Session& s = session();
  int row = 0;
  for (const rec::Variant& v : list) {
    int32_t difference = v.price_difference;
    std::string extra;
    if (difference > 0)
      extra = message_text(frame::kMsgVariantMore, {Arg::txt(frame::money_text(difference, 0))});
    else if (difference < 0)
      extra = message_text(frame::kMsgVariantLess,
                           {Arg::txt(frame::money_text(-int64_t{difference}, 0))});
    int64_t left = frame::stock_left(
        frame::field_text(s.item.shop_key).c_str(), frame::field_text(s.item.code).c_str(),
        frame::variant_stock_name(kind_of(state), frame::field_text(v.name)));
    if (left == 0)
      extra += message_text(frame::kMsgVariantSoldOut);
    else if (left > 0)
      extra += message_text(frame::kMsgVariantLeft, {Arg::lng(static_cast<int32_t>(left))});
    hs().say(frame::kMsgVariantRow,
             {Arg::num(++row), Arg::txt(frame::field_text(v.name)), Arg::txt(extra)});
  }
  hs().say(frame::number(state));
}

void size() {
  rec::Session& s = session();
  State next = (item_flags() & rec::kItemAskColour) ? State::kColour : State::kConfirmLine;
  std::vector<rec::Variant> list = choices_of(State::kSize);
  if (list.empty()) {
    frame::read_text_field(s.cart_line.size, sizeof s.cart_line.size, next);
    return;
  }
  if (choose_variant(list, s.cart_line.size, sizeof s.cart_line.size)) frame::enter_state(next);
}

void colour() {
  rec::Session& s = session();
  std::vector<rec::Variant> list = choices_of(State::kColour);
  if (list.empty()) {
    frame::read_text_field(s.cart_line.colour, sizeof s.cart_line.colour, State::kConfirmLine);
    return;
  }
  if (choose_variant(list, s.cart_line.colour, sizeof s.cart_line.colour))
    frame::enter_state(State::kConfirmLine);
}

void confirm_line_yes() {
  rec::Session& s = session();
  const rec::CartLine& c = s.cart_line;
  // A cart whose goods would come to more than one order can charge is
  // refused here, not cut down at the totals.
  if (sum_cart().goods + static_cast<int64_t>(c.quantity) * c.unit_price > kMaxOrderAmount) {
    hs().say(msg::kCartTooLarge, {Arg::txt(frame::money_text(kMaxOrderAmount, 0))});
    relist_page();
    return;
  }
  // Others may have ordered meanwhile: the stock is looked at again.
  int64_t room = cart_room(c, 0);
  if (room >= 0 && c.quantity > room) {
    if (room == 0)
      hs().say(frame::kMsgSoldOut);
    else
      hs().say(frame::kMsgOnlyLeft, {Arg::lng(static_cast<int32_t>(room))});
    relist_page();
    return;
  }
  select(rec::kCart);
  // The cart's key is not unique: only a write failing underneath refuses
  // a line.
  if (!rf().insert(&c)) return;
  hs().say(msg::kAddedToCart);
  count_line(c, +1);
  relist_page();
}

void confirm_line_no() {
  relist_page();
}

void relist_page() {
  rec::Session& s = session();
  s.list_position = s.page_start_position;
  s.row_counter = s.page_start_row;
  frame::continue_listing(rec::kListShopperItems, item_list_step);
}

}  // namespace quindora::checkout
