// Mall departments ("kovdep.dat") and department links ("kovdxf.dat").
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
// A mall department: code (upper case, 1 to 6 characters) and name.
struct MallDepartment {
  char code[7];
  char name[31];
};

// One (mall department, shop) pair; cleared before its fields are copied in.
struct DepartmentLink {
  char code[7];
  char shop_key[30];
};
#pragma pack(pop)

QUINDORA_FIELD(MallDepartment, code, 0);
QUINDORA_FIELD(MallDepartment, name, 7);
static_assert(sizeof(MallDepartment) == 38);
QUINDORA_FIELD(DepartmentLink, code, 0);
QUINDORA_FIELD(DepartmentLink, shop_key, 7);
static_assert(sizeof(DepartmentLink) == 37);

}  // namespace quindora::records
