// Stock ("kovstk.dat"): how many of a shop's item may still be ordered.
// An item without a record is not counted and never runs out, so a mall
// from before stock was kept sells as it always did. Copies of an item in
// several departments share the shop's item code, and so one stock.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct Stock {
  char shop_key[30];  // key 0 with code and variant, unique; key 1 alone
  char code[13];      // the item code, upper case
  char variant[31];   // empty: the item as a whole
  // Units that may still be ordered; never below 0.
  int32_t on_hand;
  // Units that placed orders took and no cancellation gave back, so that
  // what was sold can be checked against the orders.
  int32_t taken;
  char reserved[14];
};
#pragma pack(pop)

QUINDORA_FIELD(Stock, shop_key, 0);
QUINDORA_FIELD(Stock, code, 30);
QUINDORA_FIELD(Stock, variant, 43);
QUINDORA_FIELD(Stock, on_hand, 74);
QUINDORA_FIELD(Stock, taken, 78);
QUINDORA_FIELD(Stock, reserved, 82);
static_assert(sizeof(Stock) == 96);

// The bytes of key 0: shop key, item code and variant as they lie in the
// record.
constexpr int kStockKeyLength = 74;

}  // namespace quindora::records
