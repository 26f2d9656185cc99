// The percentage rule of item discounts, sales tax, percentage shipping and
// payment charges.
#include <cstdint>
#include <limits>

#include "checkout/internal.h"
#include "checkout/states.h"

namespace quindora::checkout {

int32_t clamp_long(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// Three forms, chosen by the size of the product: the first rounds half up
// to the cent, the second rounds the amount to whole units first, the third
// to whole hundreds. Worked in 64 bits, where every division truncates as
// it would in 32, so amounts and rates beyond the usual range cannot
// overflow; the result saturates.
int32_t percent_of(int32_t amount, int32_t rate) {
  int64_t a = amount;
  int64_t r = rate;
  int64_t t = ((a + 5000) / 10000) * r;
  int64_t result;
  if (t < 200000) {
    result = (a * r + 5000) / 10000;
  } else if (t < 20000000) {
    result = (((a + 50) / 100) * r + 50) / 100;
  } else {
    result = t;
  }
  return clamp_long(result);
}

}  // namespace quindora::checkout
