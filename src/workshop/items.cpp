// Item maintenance: the item code prompt (kItemCode, kItemCodeOrCopyMove), adding (kAddItem), the
// item menu (kItemField) and its fields (kItemName to kItemPrice), and the owner's item listing.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/messages.h"
#include "frame/stock.h"
#include "frame/stock_messages.h"
#include "frame/variants.h"
#include "frame/word_index.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

using records::ItemHead;

const char* yes_no(uint16_t flags, uint16_t bit) {
  return (flags & bit) ? "Yes" : "No";
}
// The text message m makes, without its line break.
std::string said(int m) {
  // say appends to the pending output, so the message is whatever lies past the old end. It is
  // copied out and the output cut back to that length, which leaves earlier text untouched and the
  // message unsent.
  std::string& out = hs().output();
  size_t at = out.size();
  hs().say(m);
  std::string text = at < out.size() ? out.substr(at) : std::string();
  out.resize(at);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

const char* y_n(uint16_t flags, uint16_t bit) {
  return (flags & bit) ? "Y" : "N";
}

// The field prompts edit only the session's copy of the item; this bit records that it holds
// edits. A prompt that changes the item without calling this gives write_item_if_changed nothing
// to go by.
void mark_item_changed() {
  session().item.flags |= records::kItemUnsaved;
}

// The flag a yes/no field state governs.
uint16_t flag_of_state(State state) {
  switch (state) {
    case State::kItemAsksSize:
      return records::kItemAskSize;
    case State::kItemAsksColour:
      return records::kItemAskColour;
    // Every state other than the size and colour questions lands on the discount bit, so a further
    // yes/no field needs a case of its own here.
    default:
      return records::kItemDiscount;
  }
}

// Deletes the item of `head`'s key with its words. False when it is gone.
bool delete_item(const ItemHead& head) {
  frame::select(records::kItems);
  if (!frame::rf().get(nullptr, &head, 0, host::kEqual)) return false;
  // Taken before the deletion, while the record is still the current one: the word index is
  // cleared by position, not by item code.
  int32_t position = frame::rf().position();
  // The words go only after the record itself is deleted; a deletion that fails leaves the index
  // as it was, and the result is false.
  return frame::rf().delete_current() && frame::unindex_item(head.shop_key, position);
}

}  // namespace

void show_item() {
  const records::Session& s = session();
  const ItemHead& h = s.item;
  std::string code = field(h.code), name = field(h.name),
              text = frame::text_block(field(s.message.text));
  // Weight is one number in ounces, split again for display: 37 shows as 37 / 16 = 2 pounds and 37
  // % 16 = 5 ounces.
  int16_t weight = h.weight;
  uint16_t flags = h.flags;
  hs().say(msg::kItemRecord, {Arg::txt(code.c_str()), Arg::txt(name.c_str()), Arg::num(weight / 16),
                              Arg::num(weight % 16), Arg::txt(yes_no(flags, records::kItemAskSize)),
                              Arg::txt(yes_no(flags, records::kItemAskColour)),
                              Arg::txt(yes_no(flags, records::kItemDiscount)),
                              Arg::txt(frame::money_text(h.price, 0)), Arg::txt(text.c_str())});
  show_item_stock();
}

void show_item_stock() {
  const ItemHead& h = session().item;
  int64_t left = frame::stock_left(field(h.shop_key).c_str(), field(h.code).c_str());
  // A negative count means the item's stock is not counted; zero is a real count and is shown as a
  // number.
  if (left < 0)
    hs().say(frame::kMsgItemUnlimited);
  else
    hs().say(frame::kMsgItemStockShown, {Arg::lng(static_cast<int32_t>(left))});
}

void item_code() {
  records::Session& s = session();
  // Only a shop with more than one department has anything to copy or move between. There a lone M
  // or C is the command; a longer word such as M1, or any word in a shop with one department, is
  // taken as an item code.
  if (static_cast<int16_t>(s.shop.department_count) > 1) {
    std::string_view word = remaining_input();
    if (word.size() == 1 &&
        (word[0] == 'M' || word[0] == 'm' || word[0] == 'C' || word[0] == 'c')) {
      hs().rest_of_input();
      frame::enter_state(word[0] == 'M' || word[0] == 'm' ? State::kMoveSourceDepartment
                                                          : State::kCopySourceDepartment);
      return;
    }
  }
  ItemHead& h = s.item;
  // Clearing the whole head drops the previous item's price, weight and flags, its unsaved mark
  // included, so an item not found below starts from zeros with just its shop, department and
  // code.
  std::memset(&h, 0, sizeof h);
  frame::copy_bounded(h.shop_key, s.shop.shop_key, sizeof h.shop_key);
  frame::copy_bounded(h.department, s.department_code, sizeof h.department);
  frame::upper_case(h.department);
  // The description text is held apart from the head and needs its own clearing, or show_item
  // would print the previous item's text under a new one.
  std::memset(&s.message, 0, sizeof s.message);
  frame::select(records::kItems);
  frame::copy_bounded(h.code, hs().rest_of_input(), sizeof h.code);
  frame::upper_case(h.code);
  // The head's first 50 bytes are the item key.
  if (frame::rf().acquire(&frame::item_buffer(), &h, 0, host::kEqual)) {
    // show_item reads the session and not the record buffer, so the record found has to be taken
    // over first.
    item_from_buffer();
    show_item();
    frame::enter_state(State::kItemField);
  } else {
    // The head prepared above stays in the session while the question is asked; add_item_yes
    // builds the new record from it.
    frame::enter_state(State::kAddItem);
  }
}

// Ends in one of three ways: the insert succeeds and the words are indexed under the new position,
// a failed call returns without a new prompt, or a refused insert leads to a lookup by the same
// key.
void add_item_yes() {
  item_to_buffer();
  frame::select(records::kItems);
  // Another channel may have added this code meanwhile: its item is the
  // one maintained then.
  if (frame::rf().insert(&frame::item_buffer())) {
    if (!frame::index_item(frame::item_buffer(), frame::rf().position())) return;
  } else if (frame::call_failed()) {
    return;
  } else if (frame::rf().acquire(&frame::item_buffer(), &session().item, 0, host::kEqual)) {
    item_from_buffer();
  }
  show_item();
  frame::enter_state(State::kItemField);
}

void add_item_no() {
  frame::enter_state(item_code_state());
}

void item_field_choice() {
  records::Session& s = session();
  if (frame::digit_follows()) {
    int n = hs().next_number();
    if (n >= 1 && n <= 6) {
      hs().rest_of_input();
      // The choice is turned into a state by counting on from kItemField, so the states for
      // choices 1 to 6 must stay in the order of the menu's numbers.
      frame::enter_state(frame::advanced(State::kItemField, n));
    } else if (n == 8) {
      hs().rest_of_input();
      frame::enter_state(State::kItemStock);
    } else if (n == 9 || n == 10) {
      hs().rest_of_input();
      frame::enter_state(n == 9 ? State::kItemSizes : State::kItemColours);
    } else if (n == 7) {
      hs().rest_of_input();
      // Pending edits are written before the text entry takes over. If the item is gone there is
      // nothing to describe and the code prompt returns; after a failed call not even that prompt
      // is given.
      if (!write_item_if_changed()) {
        if (frame::call_failed()) return;
        frame::enter_state(item_code_state());
        return;
      }
      frame::start_text_entry();
    } else {
      frame::error_and_reprompt(msg::kChooseOneTo, {Arg::num(10)});
    }
    return;
  }
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'D': {
      // Unsaved edits are not written first, as the item is going anyway. Only its key is needed,
      // and that is still in the session's head.
      bool deleted = delete_item(s.item);
      if (frame::call_failed()) return;
      hs().say(deleted ? msg::kItemDeleted : frame::kRecordGoneMessage);
      frame::enter_state(item_code_state());
      break;
    }
    case 'N':
      // An item that has vanished does not hold the owner back from the next code; only a failed
      // call stops here.
      if (!write_item_if_changed() && frame::call_failed()) return;
      frame::enter_state(item_code_state());
      break;
    default:
      frame::common_key(c);
      break;
  }
}

void item_name() {
  ItemHead& h = session().item;
  frame::copy_bounded(h.name, hs().rest_of_input(), sizeof h.name);
  mark_item_changed();
  frame::enter_state(State::kItemField);
}

void item_weight() {
  // Whole pounds, and ounces only right after a comma that follows the
  // pounds directly; a blank after the comma ends the weight there.
  host::ChannelServices& in = hs();
  int64_t pounds = 0, ounces = 0;
  bool ok = frame::read_whole_number(&pounds, ",");
  if (ok) {
    const std::string& line = in.input_line();
    // Reads past either end of the line as '\0', so the cursor may stand at the end of the input,
    // as after a plain "3".
    auto at = [&](int i) {
      return i >= 0 && static_cast<size_t>(i) < line.size() ? line[static_cast<size_t>(i)] : '\0';
    };
    if (at(in.input_cursor()) == ',') {
      in.set_input_cursor(in.input_cursor() + 1);
      int c = host::ChannelServices::char_class(at(in.input_cursor()));
      if (c == 0x02)
        ok = frame::read_whole_number(&ounces);
      else if (c != 0x01 && at(in.input_cursor()) != 0)
        ok = false;
    }
  }
  // The weight is kept in 16 bits: a heavier one is refused, not wrapped.
  if (!ok || pounds * 16 + ounces > INT16_MAX) {
    frame::error_and_reprompt(msg::kBadWeight);
    return;
  }
  // "2,5" gives 2 * 16 + 5 = 37. Ounces above 15 carry over: "1,20" is stored as 36 and shown as 2
  // pounds 4. The largest weight accepted is 32767, or 2047 pounds 15 ounces.
  session().item.weight = static_cast<int16_t>(pounds * 16 + ounces);
  in.rest_of_input();
  mark_item_changed();
  frame::enter_state(State::kItemField);
}

void item_flag_answer() {
  ItemHead& h = session().item;
  uint16_t bit = flag_of_state(frame::current_state());
  // The bit is cleared before the answer is looked at, also for a bad one.
  h.flags &= static_cast<uint16_t>(~bit);
  char c = hs().next_yes_no();
  frame::command_char() = c;
  if (c == 'Y')
    item_flag_yes();
  else if (c == 'N')
    item_flag_no();
  else
    frame::error_and_reprompt(msg::kAnswerYesOrNo);
}

void item_flag_yes() {
  // The bit comes from the current state, so it must be set before enter_state moves to
  // kItemField, for which flag_of_state would give the discount bit.
  session().item.flags |= flag_of_state(frame::current_state());
  mark_item_changed();
  frame::enter_state(State::kItemField);
}

void item_flag_no() {
  session().item.flags &= static_cast<uint16_t>(~flag_of_state(frame::current_state()));
  mark_item_changed();
  frame::enter_state(State::kItemField);
}

void item_price() {
  int32_t price = 0;
  // The amount is read into a local first, so a refused answer leaves the item's price and its
  // unsaved mark alone.
  if (!frame::read_amount(&price, {.dollar = true})) {
    frame::error_and_reprompt(msg::kBadPrice);
    return;
  }
  session().item.price = price;
  mark_item_changed();
  frame::enter_state(State::kItemField);
}

void item_stock() {
  // Written at once, not with the item: the stock is the orders' as much
  // as the owner's, and a count kept back in the session would overwrite
  // what orders took meanwhile.
  const ItemHead& h = session().item;
  std::string shop = field(h.shop_key), code = field(h.code);
  std::string_view typed = remaining_input();
  bool ok = false;
  if (typed.size() == 1 && (typed[0] == 'U' || typed[0] == 'u')) {
    hs().rest_of_input();
    // -1 stands for stock that is not counted, the same negative value show_item_stock tests for.
    ok = frame::set_stock(shop.c_str(), code.c_str(), -1);
  } else {
    // A leading plus adds to the count in the file, while a bare number replaces it: with 10 on
    // hand, "+5" makes 15 and "5" makes 5. "0" is accepted as sold out, but "+0" is refused
    // because it would change nothing.
    bool add = hs().peek_char() == '+';
    if (add) (void)hs().next_char();  // the '+' peeked at: nothing to check
    int64_t n = 0;
    if (!frame::read_whole_number(&n) || n > INT32_MAX || (add && n == 0)) {
      frame::error_and_reprompt(frame::kMsgBadStock);
      return;
    }
    hs().rest_of_input();
    ok = add ? frame::restock(shop.c_str(), code.c_str(), n)
             : frame::set_stock(shop.c_str(), code.c_str(), n);
  }
  // A failed call is sorted out first, since it ends the action. Any other refusal is told, and
  // the stock is then read afresh so the owner sees the count that holds now.
  if (frame::call_failed()) return;
  if (!ok) hs().say(frame::kRecordAddedMessage);
  show_item_stock();
  frame::enter_state(State::kItemField);
}

namespace {

// Returns one of the two constants itself, not a copy, because item_variant_line later compares
// the pointer and not the text. Any state but kItemSizes counts as colours.
const char* variant_kind() {
  return frame::current_state() == State::kItemSizes ? frame::kSizeKind : frame::kColourKind;
}

}  // namespace

void prompt_owner_variants(State state) {
  const ItemHead& h = session().item;
  std::string shop = field(h.shop_key), code = field(h.code);
  // Derived from the argument and not through variant_kind, so the list matches the state being
  // prompted for whatever the current state is.
  const char* kind = state == State::kItemSizes ? frame::kSizeKind : frame::kColourKind;
  std::vector<records::Variant> list = frame::item_variants(shop.c_str(), code.c_str(), kind);
  if (list.empty()) {
    hs().say(frame::kMsgNoVariants);
  } else {
    hs().say(state == State::kItemSizes ? frame::kMsgSizesHead : frame::kMsgColoursHead);
    for (const records::Variant& v : list) {
      int32_t difference = v.price_difference;
      std::string name = field(v.name);
      // Each variant has its own count, kept under the item's code together with a stock name
      // built from the kind and the variant's name.
      int64_t left =
          frame::stock_left(shop.c_str(), code.c_str(), frame::variant_stock_name(kind, name));
      std::string stock = left < 0 ? said(frame::kMsgNotCounted) : std::to_string(left);
      hs().say(frame::kMsgOwnerVariantRow,
               {Arg::txt(name), Arg::txt(frame::money_text(difference, 0)), Arg::txt(stock)});
    }
  }
  // The prompt's message number is the state's own number.
  hs().say(frame::number(state));
}

// Takes one line per call: "-RED" removes a variant, and anything else adds or changes one. "LARGE
// +2 12" means two dollars more and 12 on hand; "LARGE U" means no difference and stock not
// counted.
void item_variant_line() {
  records::Session& s = session();
  const ItemHead& h = s.item;
  std::string shop = field(h.shop_key), code = field(h.code);
  const char* kind = variant_kind();
  std::string_view typed = remaining_input();
  if (!typed.empty() && typed[0] == '-') {
    std::string name = frame::text_without_end(typed.substr(1));
    while (!name.empty() && name[0] == ' ') name.erase(0, 1);
    if (!frame::remove_variant(shop.c_str(), code.c_str(), kind, name)) {
      if (frame::call_failed()) return;
      frame::error_and_reprompt(frame::kMsgBadVariant);
      return;
    }
    hs().rest_of_input();
    hs().say(frame::kMsgVariantRemoved, {Arg::txt(name)});
    frame::enter_state(frame::current_state());
    return;
  }
  // NAME, then a difference with its sign, then how many are on hand or U.
  std::string name = hs().next_word_text();
  int32_t difference = 0;
  // The name must leave room for its terminator in the record, and a leading plus means the name
  // was left out and the line began with the difference.
  bool ok = !name.empty() && name.size() < sizeof records::Variant::name && name[0] != '+';
  char sign = hs().peek_char();
  if (ok && (sign == '+' || sign == '-')) {
    (void)hs().next_char();  // the sign peeked at: nothing to check
    // The sign is already consumed, so the amount is read without it and negated afterwards for a
    // minus.
    ok = frame::read_amount(&difference, {.dollar = true});
    if (sign == '-') difference = -difference;
  }
  int64_t count = -2;  // -2: not given, -1: not counted
  std::string_view rest = remaining_input();
  if (ok && rest.size() == 1 && (rest[0] == 'U' || rest[0] == 'u'))
    count = -1;
  else if (ok && !rest.empty())
    ok = frame::read_whole_number(&count) && count <= INT32_MAX && remaining_input().empty();
  // The variant is stored only once the whole line has been understood: with ok false, put_variant
  // is not reached, so a bad count at the end changes nothing.
  if (!ok || !frame::put_variant(shop.c_str(), code.c_str(), kind, name, difference)) {
    if (frame::call_failed()) return;
    frame::error_and_reprompt(frame::kMsgBadVariant);
    return;
  }
  hs().rest_of_input();
  // Its key was looked for just above: only a write failing underneath
  // refuses it.
  if (count != -2 &&
      !frame::set_stock(shop.c_str(), code.c_str(), count, frame::variant_stock_name(kind, name)))
    return;
  // An item with a list asks for its choice.
  s.item.flags |= kind == frame::kSizeKind ? records::kItemAskSize : records::kItemAskColour;
  // The ask flag is set only in the session's copy of the item, unlike the variant and its stock,
  // which are stored already; it waits for the next write of the item.
  mark_item_changed();
  frame::enter_state(frame::current_state());
}

void variants_done() {
  frame::enter_state(State::kItemField);
}

void save_item_if_changed() {
  // A record gone was said; a write that failed underneath fails the call,
  // which the dispatcher ends at: nothing follows here either way.
  write_item_if_changed();
}

// Prints one row per call. Between calls the session keeps just the position of the next item, so
// each step selects the file and reads the record again.
void owner_item_list_step() {
  records::Session& s = session();
  records::Item& b = frame::item_buffer();
  frame::select(records::kItems);
  // If the record at the kept place can no longer be read, the listing ends there.
  if (!frame::rf().get_at(&b, s.list_position, 0)) {
    frame::end_listing(records::kListOwnerItems, frame::current_state());
    return;
  }
  std::string code = field(b.head.code), name = field(b.head.name);
  int16_t weight = b.head.weight;
  uint16_t flags = b.head.flags;
  hs().say(
      msg::kOwnerItemRow,
      {Arg::txt(code.c_str()), Arg::txt(name.c_str()), Arg::num(weight / 16), Arg::num(weight % 16),
       Arg::txt(y_n(flags, records::kItemAskSize)), Arg::txt(y_n(flags, records::kItemAskColour)),
       Arg::txt(y_n(flags, records::kItemDiscount)), Arg::txt(frame::money_text(b.head.price, 0))});
  // The step has already put the following record in the buffer. A change of shop or department
  // there means the listed department is finished, as does the end of the file.
  if (frame::rf().step(&b, host::kStepNext) && same_field(b.head.shop_key, s.item.shop_key) &&
      same_field(b.head.department, s.item.department)) {
    s.list_position = frame::rf().position();
    return;
  }
  frame::end_listing(records::kListOwnerItems, frame::current_state());
}

}  // namespace quindora::workshop
