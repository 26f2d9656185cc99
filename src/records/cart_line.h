// Cart lines ("kovodr.dat"): one per item a shopper put into the cart.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct CartLine {
  char shopper[30];   // key 0, duplicates, in insertion order
  char shop_key[30];  // the shop the line was added in
  char item_code[13];
  char item_name[31];
  int16_t quantity;
  int16_t unit_weight;  // ounces
  int32_t unit_price;   // cents
  int32_t unit_discount;
  char size[16];
  char colour[16];
  char reserved[10];
};
#pragma pack(pop)

QUINDORA_FIELD(CartLine, shopper, 0);
QUINDORA_FIELD(CartLine, shop_key, 30);
QUINDORA_FIELD(CartLine, item_code, 60);
QUINDORA_FIELD(CartLine, item_name, 73);
QUINDORA_FIELD(CartLine, quantity, 104);
QUINDORA_FIELD(CartLine, unit_weight, 106);
QUINDORA_FIELD(CartLine, unit_price, 108);
QUINDORA_FIELD(CartLine, unit_discount, 112);
QUINDORA_FIELD(CartLine, size, 116);
QUINDORA_FIELD(CartLine, colour, 132);
QUINDORA_FIELD(CartLine, reserved, 148);
static_assert(sizeof(CartLine) == 158);

}  // namespace quindora::records
