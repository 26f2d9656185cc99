// Items ("kovivc.dat"): the goods of one shop department.
#pragma once

#include "records/layout.h"

namespace quindora::records {

enum ItemFlag : uint16_t {
  kItemUnsaved = 0x0001,  // session copy only; 0 in the file
  kItemAskSize = 0x0002,
  kItemAskColour = 0x0004,
  kItemDiscount = 0x0008,  // the shop's discount rate applies
};

#pragma pack(push, 1)
// The first 89 bytes of an item; also the item-file key when cleared and
// only owner and department (and code) are filled.
struct ItemHead {
  char shop_key[30];
  char department[7];
  char code[13];
  char name[31];   // key 1, duplicates
  int16_t weight;  // ounces: pounds * 16 + ounces
  int32_t price;   // cents
  uint16_t flags;  // ItemFlag
};

struct Item {
  ItemHead head;
  char description[1929];  // at most 1921 bytes with the NUL are written
};
#pragma pack(pop)

QUINDORA_FIELD(ItemHead, shop_key, 0);
QUINDORA_FIELD(ItemHead, department, 30);
QUINDORA_FIELD(ItemHead, code, 37);
QUINDORA_FIELD(ItemHead, name, 50);
QUINDORA_FIELD(ItemHead, weight, 81);
QUINDORA_FIELD(ItemHead, price, 83);
QUINDORA_FIELD(ItemHead, flags, 87);
static_assert(sizeof(ItemHead) == 89);
QUINDORA_FIELD(Item, head, 0);
QUINDORA_FIELD(Item, description, 89);
static_assert(sizeof(Item) == 2018);

constexpr int kItemDescriptionMax = 1921;  // bytes written, NUL included

}  // namespace quindora::records
