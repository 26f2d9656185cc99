/*
 * Holds the input, option-slot and item steps the workshop dialogues share. An item being edited
 * lives in the session as a head and a message text: item_from_buffer fills both from the module's
 * item buffer, and write_item_if_changed sends them back through item_to_buffer, updates the
 * record and reindexes it.
 */
#include "workshop/common.h"

#include <cstring>
#include <memory>

#include "frame/messages.h"
#include "frame/word_index.h"

namespace quindora::workshop {
namespace {

// Clamps to the array's bounds: -1 gives 0, and kSlots or more gives kSlots - 1.
int slot(int k) {
  return k < 0 ? 0 : (k >= records::kSlots ? records::kSlots - 1 : k);
}

}  // namespace

std::string_view remaining_input() {
  const std::string& line = frame::hs().input_line();
  int cursor = frame::hs().input_cursor();
  // A cursor outside the line gives an empty view, since remove_prefix past the end is undefined.
  if (cursor < 0 || static_cast<size_t>(cursor) >= line.size()) return {};
  std::string_view rest(line);
  rest.remove_prefix(static_cast<size_t>(cursor));
  while (!rest.empty() && host::ChannelServices::char_class(rest.front()) == 0x01)
    rest.remove_prefix(1);
  while (!rest.empty() && host::ChannelServices::char_class(rest.back()) == 0x01)
    rest.remove_suffix(1);
  return rest;
}

int read_menu_number(int count) {
  if (!frame::digit_follows()) {
    char c = frame::hs().next_char();
    frame::command_char() = c;
    frame::common_key(c);
    return 0;
  }
  int n = frame::hs().next_number();
  // With a count of 4, a typed 5 asks again; 0 cannot be taken for a choice because choices start
  // at 1.
  if (n < 1 || n > count) {
    frame::error_and_reprompt(msg::kChooseOneTo, {host::Arg::num(count)});
    return 0;
  }
  return n;
}

void show_option_slots(int header, const char (&names)[records::kSlots][21],
                       void (*terms)(const records::Shop& shop, int k)) {
  host::ChannelServices& h = frame::hs();
  h.say(header);
  for (int k = 0; k < records::kSlots; ++k) {
    // Rows are numbered from 1 for the user, while `terms` gets the index from 0.
    h.say_text(" %d.", k + 1);
    std::string name = field(names[k]);
    if (!name.empty()) {
      h.say_text(" %-20s", name.c_str());
      terms(frame::session().shop, k);
    }
    h.say_text("\r");
  }
}

int option_slot() {
  return slot(frame::session().row_counter);
}

void mark_shop_changed() {
  frame::session().shop.shop_flags |= records::kShopUnsaved;
}

State item_code_state() {
  return frame::shop_default_department() ? State::kItemCodeOrCopyMove : State::kItemCode;
}

void item_from_buffer() {
  records::Session& s = frame::session();
  const records::Item& b = frame::item_buffer();
  std::memcpy(&s.item, &b.head, sizeof s.item);
  frame::copy_bounded(s.message.text, b.description, sizeof s.message.text);
}

void item_to_buffer() {
  records::Session& s = frame::session();
  records::Item& b = frame::item_buffer();
  // Clears what the last item left, so no old text follows a shorter description into the record.
  std::memset(&b, 0, sizeof b);
  std::memcpy(&b.head, &s.item, sizeof b.head);
  frame::copy_bounded(b.description, s.message.text, records::kItemDescriptionMax);
}

bool write_item_if_changed() {
  records::ItemHead& h = frame::session().item;
  if (!(h.flags & records::kItemUnsaved)) return true;
  // Cleared before the copy, so the bit does not reach the record on file.
  h.flags &= static_cast<uint16_t>(~records::kItemUnsaved);
  item_to_buffer();
  frame::select(records::kItems);
  // Position by the item's own key in this call: the buffer is shared.
  if (!frame::rf().get(nullptr, &frame::item_buffer(), 0, host::kEqual)) {
    frame::hs().say(frame::kRecordGoneMessage);
    return false;
  }
  // The record as filed, for the words it was indexed by.
  auto before = std::make_unique<records::Item>();
  std::memcpy(before.get(), frame::rf().record_area(), sizeof(records::Item));
  int32_t position = frame::rf().position();
  if (!frame::rf().update(&frame::item_buffer())) {
    // Silent when the host call itself has failed; the message is for an update refused without
    // that.
    if (!frame::call_failed()) frame::hs().say(frame::kRecordGoneMessage);
    return false;
  }
  return frame::reindex_item(*before, frame::item_buffer(), position);
}

}  // namespace quindora::workshop
