// What the state table names for the workshop beyond the handlers: prompts
// with their arguments, the description's empty line, help actions and the
// back key at the item menu.
#include <cstring>

#include "frame/messages.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

namespace rec = records;

// The item list of the item head's owner and department, from the item
// head's code on; the rest of the line is left for the next command.
void item_list_start() {
  rec::Session& s = session();
  rec::Item& item = frame::item_buffer();
  frame::select(rec::kItems);
  if (frame::rf().acquire(&item, &s.item, 0, host::kGreaterOrEqual) &&
      frame::same_field(item.head.shop_key, s.shop.shop_key, sizeof item.head.shop_key) &&
      frame::same_field(item.head.department, s.item.department, sizeof item.head.department)) {
    s.list_position = frame::rf().position();
    s.flags |= rec::kListOwnerItems;
    hs().say(msg::kOwnerItemsHeader);
    hs().notify_output_drained(hs().channel(), true);
    return;
  }
  frame::error_and_reprompt(msg::kNoItems);
}

void say_card_type_list() {
  const frame::Options& o = frame::options();
  hs().say_text("\r");
  for (int i = 0; i < o.card_type_count && i < 6; ++i)
    hs().say_text(" %d. %s\r", i + 1, frame::field_text(o.card_types[i].name).c_str());
}

const char* payment_kind_word() {
  const rec::Session& s = session();
  int slot = s.row_counter;
  // Guards the array index below: a row counter outside the slots gives the word "discount".
  if (slot < 0 || slot >= rec::kSlots) return "discount";
  uint16_t flags = s.shop.pay_flags[slot];
  return (flags & rec::kPayCharge) ? "charge" : "discount";
}

}  // namespace

// The state's own number serves as the message number, here and in the other prompts.
void prompt_department_code(State state) {
  hs().say(frame::number(state), {Arg::txt(frame::field_text(session().department_code))});
}

void prompt_slot_count(State state) {
  hs().say(frame::number(state), {Arg::num(rec::kSlots)});
}

// The numbered list comes first, so the question stands below the choices it asks about.
void prompt_card_types(State state) {
  say_card_type_list();
  hs().say(frame::number(state), {Arg::num(frame::options().card_type_count)});
}

void prompt_adjustment_kind(State state) {
  hs().say(frame::number(state), {Arg::txt(payment_kind_word())});
}

void prompt_item_code(State state) {
  hs().say(frame::number(state), {Arg::txt(frame::field_text(session().item.code))});
}

void description_empty_line() {
  const std::string& line = hs().input_line();
  if (!line.empty()) {
    hs().write_text(session().text_stream, line + "\n");
    hs().append_output("");
  } else {
    hs().say(msg::kDescriptionHelp);
  }
}

// The item is saved before the menu state is returned, while the session still holds it.
State back_from_item() {
  save_item_if_changed();
  return frame::own_menu();
}

// The summary alone asks nothing, so the prompt is repeated here; the owner's menu shows the same
// summary and enters a state instead.
void help_shop_summary() {
  show_shop_summary();
  frame::reprompt();
}

void help_payment_options() {
  show_payment_options();
  frame::reprompt();
}

void help_shipping_options() {
  show_shipping_options();
  frame::reprompt();
}

void help_item() {
  show_item();
  frame::reprompt();
}

void help_item_key() {
  rec::Session& s = session();
  // Clearing the whole item head leaves the code all zero, so the search begins at the
  // department's first item.
  std::memset(&s.item, 0, sizeof s.item);
  frame::copy_bounded(s.item.shop_key, frame::field_text(s.shop.shop_key), sizeof s.item.shop_key);
  frame::copy_bounded(s.item.department, frame::field_text(s.department_code),
                      sizeof s.item.department);
  frame::upper_case(s.item.department);
  item_list_start();
}

// Unlike help_item_key, this keeps the department already in the item head and clears only the
// code, so the list covers that department from its start.
void help_item_list() {
  rec::Session& s = session();
  frame::copy_bounded(s.item.shop_key, frame::field_text(s.shop.shop_key), sizeof s.item.shop_key);
  std::memset(s.item.code, 0, sizeof s.item.code);
  item_list_start();
}

void help_description() {
  hs().say(msg::kDescriptionHelp);
}

}  // namespace quindora::workshop
