// The percentage rule: its three forms, half-up rounding in the first, and
// amounts and rates at the ends of the range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "checkout/states.h"

namespace quindora::checkout {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST(PercentOf, ThreeFormsByTheSizeOfTheProduct) {
  struct Case {
    int32_t amount, rate, expected;
  } cases[] = {
      {1999, 1000, 200},  // first form: 10.00 % of 19.99 is 2.00
      {44, 1000, 4},      // 4.4 cents rounds down
      {45, 1000, 5},      // 4.5 cents rounds up
      {11325, 200, 227},  // 2.00 % of 113.25
      {6897, 825, 569},   // 8.25 % of 68.97
      {0, 825, 0},
      {1999, 0, 0},
      {5000000, 1000, 500000},        // second form: whole units first
      {5000049, 1000, 500000},        // the cents below a unit are dropped
      {5000050, 1000, 500010},        // ... and half a unit rounds up
      {300000000, 10000, 300000000},  // third form: whole hundreds
      {300004999, 10000, 300000000},
      {-1999, 1000, -199},  // truncation towards zero for a negative base
  };
  for (const Case& c : cases)
    EXPECT_EQ(percent_of(c.amount, c.rate), c.expected) << c.amount << " x " << c.rate;
}

// Amounts and rates beyond the usual range neither overflow nor wrap: the
// result keeps its sign and saturates.
TEST(PercentOf, ExtremesSaturate) {
  EXPECT_EQ(percent_of(kMax, 10000), 2147480000);
  EXPECT_EQ(percent_of(kMax, kMax), kMax);
  EXPECT_EQ(percent_of(kMin, kMax), kMin);
  EXPECT_EQ(percent_of(kMin, 10000), -2147483647);
}

}  // namespace
}  // namespace quindora::checkout
