/*
 * Finds the current user's records and maintains the session's running totals and payment fields.
 */
#include "checkout/internal.h"

#include <cstring>

namespace quindora::checkout {

bool acquire_own(int file, void* into) {
  frame::TextKey key = own_key();
  // Selection must come first, since acquire searches whichever file is current.
  frame::select(file);
  return frame::rf().acquire(into, key.bytes, 0, host::kEqual);
}

void count_line(const records::CartLine& c, int sign) {
  records::Session& s = frame::session();
  // Widened to 64 bits before multiplying: quantity 3, price 500, sign -1 takes 1500 off goods.
  int64_t q = static_cast<int64_t>(c.quantity) * (sign < 0 ? -1 : 1);
  s.goods_total = clamp_long(static_cast<int64_t>(s.goods_total) + q * c.unit_price);
  s.discount_total = clamp_long(static_cast<int64_t>(s.discount_total) + q * c.unit_discount);
  s.weight_total = add_weight(s.weight_total, q * c.unit_weight);
}

void forget_card_data() {
  records::Session& s = frame::session();
  std::memset(s.payment_reference, 0, sizeof s.payment_reference);
  std::memset(s.card_expiry, 0, sizeof s.card_expiry);
}

}  // namespace quindora::checkout
