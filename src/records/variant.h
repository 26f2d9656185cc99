// Sizes and colours an item is offered in ("kovvar.dat"), each with an
// optional price difference; each may have a stock of its own (the stock
// file's variant field holds its name). An item without any takes the
// size and colour as free text, as before.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct Variant {
  char shop_key[30];         // key 0 with code and kind, duplicates, in the order added
  char code[13];             // the item code, upper case
  char kind[2];              // "S" a size, "C" a colour
  char name[16];             // as the shopper chooses it
  int32_t price_difference;  // cents added to the item's price (or taken off)
  char reserved[11];
};
#pragma pack(pop)

QUINDORA_FIELD(Variant, shop_key, 0);
QUINDORA_FIELD(Variant, code, 30);
QUINDORA_FIELD(Variant, kind, 43);
QUINDORA_FIELD(Variant, name, 45);
QUINDORA_FIELD(Variant, price_difference, 61);
QUINDORA_FIELD(Variant, reserved, 65);
static_assert(sizeof(Variant) == 76);

constexpr int kVariantKeyLength = 45;
// The most sizes or colours one item offers.
constexpr int kMaxVariants = 20;

}  // namespace quindora::records
