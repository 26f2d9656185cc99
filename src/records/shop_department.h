// Shop departments ("kovdpt.dat"): one per department of a shop.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct ShopDepartment {
  char shop_key[30];  // key 0 with code; key 1 alone (duplicates)
  char code[7];       // upper case; "MAIN" for the main department
  char name[31];
};
#pragma pack(pop)

QUINDORA_FIELD(ShopDepartment, shop_key, 0);
QUINDORA_FIELD(ShopDepartment, code, 30);
QUINDORA_FIELD(ShopDepartment, name, 37);
static_assert(sizeof(ShopDepartment) == 68);

}  // namespace quindora::records
