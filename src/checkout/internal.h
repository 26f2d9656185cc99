// Small pieces the cart, checkout and order dialogues share; not part of the
// module API.
#pragma once

#include <cstdint>

#include "frame/frame.h"
#include "records/cart_line.h"
#include "records/shop.h"

namespace quindora::checkout {

// The frame's names every checkout file uses unqualified.
using frame::hs;
using frame::rf;
using frame::select;
using frame::session;
using frame::State;
using host::Arg;
namespace rec = records;

// The key of the current user's cart lines and customer record.
inline frame::TextKey own_key() {
  return frame::TextKey(frame::user_id());
}

// Selects `file` (a records::FileIndex keyed by user id on key 0) and
// acquires the current user's first record there into `into`, or into the
// record area when it is null; false when the user has none.
bool acquire_own(int file, void* into);

// Adds the line's quantity times its price, discount and weight to the
// session's running totals (sign > 0), or takes them away (sign < 0), so
// that dropping a line undoes exactly what adding it did.
void count_line(const records::CartLine& c, int sign);

// Clears the card or purchase-order number and the expiry from the session:
// they serve one order only.
void forget_card_data();

// Saturates a wide amount to the signed 32-bit range of the totals.
int32_t clamp_long(int64_t v);

// The 16-bit running weight plus a signed delta. It wraps as the 16-bit
// counter does, so that dropping a line takes away exactly what adding it
// put there.
inline int16_t add_weight(int16_t total, int64_t delta) {
  uint16_t t = static_cast<uint16_t>(total);
  t = static_cast<uint16_t>(t + static_cast<uint16_t>(static_cast<uint64_t>(delta) & 0xFFFFu));
  return static_cast<int16_t>(t);
}

// A slot index kept in 0..5 whatever the session word holds.
inline int slot_of(int16_t choice) {
  return choice >= 0 && choice < records::kSlots ? choice : 0;
}

// The option number the user typed (1..6) naming a slot whose name is not
// empty, as its index; -1 (with error 214 shown) otherwise.
int read_option_number(const char (*names)[21]);

// Lists the slots whose name is not empty: a line break, then " %d. %s".
void list_named_slots(const char (*names)[21]);

// Writes the session's customer record: rewritten when the file has one for
// the user, else inserted.
void save_customer();

// Checkout start: T at the cart menu.
void start_checkout();

// The totals of the order in cents, computed afresh from the session.
struct Totals {
  int32_t shipping = 0;
  int32_t tax = 0;
  int32_t adjustment = 0;  // payment option: positive a charge, negative a discount
};
Totals compute_totals();

// Shows the totals with messages m to m + 3 (189 on screen, 198 on the form).
void show_totals(int m);

// Lists the item page again from where it began, with its numbering.
void relist_page();

}  // namespace quindora::checkout
