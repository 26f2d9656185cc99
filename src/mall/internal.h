// Small pieces shared by the mall dialogues; not part of the module API.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/frame.h"
#include "records/mall_department.h"
#include "records/shop.h"

namespace quindora::mall {

// The frame calls every mall dialogue makes, by their short names.
using frame::hs;
using frame::rf;
using frame::select;
using frame::session;
using frame::State;
using frame::TextKey;
using host::Arg;

// Terminates a text field read from a file in its last byte, so that a
// damaged record can never make a formatter read past the field.
template <size_t N>
void seal(char (&field)[N]) {
  field[N - 1] = '\0';
}

// Seals the shop record's texts that the mall shows or copies.
void seal_shop(records::Shop& shop);

inline void seal_link(records::DepartmentLink& link) {
  seal(link.code);
  seal(link.shop_key);
}

// Whether a paged listing stops after the row just shown. Page lengths below
// one (screens too short to page) never stop.
inline bool page_full(int16_t row, int page) {
  return page > 0 && row > 0 && row % page == 0;
}

// Whether anything but blanks is left on the line.
bool input_follows();

// The user lookup of the manager's user-id prompts (kShopUserId, kLinkShopUserId): true with the
// found user id in `found` (30 bytes); false when the host dealt with the
// entry or nobody matched (the prompt is shown again then).
bool lookup_user(TextKey* found);

// Seals the session's shop record and makes its key the session's current
// shop key: what every way into a shop does once the record is read.
void adopt_shop();

// Reads the shop of `key` into the session's shop record and adopts it; the
// shop file is left selected. False when there is no such shop.
bool load_shop(const TextKey& key);

// Reads the record at the list position along key 1 of `file_index` into
// `record` for the next row of the listing `bit`. False, and the listing
// ended in state `next`, when no record lives there any more (deleted since
// the last row).
bool read_listed_row(int file_index, void* record, uint16_t bit, State next);

// After a row of the drained listing `bit`: the next record along the
// selected file's key becomes the list position, or the listing ends in
// state `next` when none is left.
void next_drained_row(uint16_t bit, State next);

// Opens the shop in the session's shop record: current shop key, totals
// cleared, then the shop entry with whatever input remains.
void open_shop();

}  // namespace quindora::mall
