// Small pieces the workshop dialogues share: bounded views of record texts,
// the option slot being edited, and the item copy between the session and
// the module's item buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/frame.h"
#include "records/shop.h"

namespace quindora::workshop {

// The frame calls every workshop dialogue makes, by their short names.
using frame::hs;
using frame::session;
using frame::State;
using host::Arg;

// A text field of a record as a terminated string: a record read back from
// a file need not hold a terminator inside the field.
template <size_t N>
std::string field(const char (&f)[N]) {
  return std::string(f, frame::text_length(f, N));
}

// Equal without regard to letter case, each side bounded by its field.
template <size_t N, size_t M>
bool same_field(const char (&a)[N], const char (&b)[M]) {
  return frame::same_text(field(a).c_str(), field(b).c_str());
}

// The rest of the line from the input cursor, blanks at both ends removed,
// without consuming it.
std::string_view remaining_input();

// The choice typed at a numbered menu: a number from 1 to `count`. 0 when
// the line was dealt with here: a line not starting with a digit is a
// common key, a number out of range shows kChooseOneTo.
int read_menu_number(int count);

// Lists the option slots of the session's shop under message `header`, a
// row each: the slot's number and, for a named slot, its name padded to 20
// columns followed by what `terms` shows of slot k.
void show_option_slots(int header, const char (&names)[records::kSlots][21],
                       void (*terms)(const records::Shop& shop, int k));

// The option slot being edited (the session's row counter), kept in 0..5
// whatever the counter holds.
int option_slot();

// Marks the session's shop copy as changed.
void mark_shop_changed();

// kItemCodeOrCopyMove when the shop has departments, else kItemCode (and
// the current department becomes the main one).
State item_code_state();

// Copies the module's item buffer into the session's item head and
// description, and back (the buffer is cleared first).
void item_from_buffer();
void item_to_buffer();

// Writes the session's item when its unsaved-changes bit is set. False
// (the user told, nothing written) when another channel removed it.
bool write_item_if_changed();

}  // namespace quindora::workshop
