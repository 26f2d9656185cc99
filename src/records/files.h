// Definitions of the module's record files: name, record length and
// keys, in the order they are opened at start-up. A file added later is
// created empty in an existing mall.
#pragma once

#include "host/record_files.h"

namespace quindora::records {

enum FileIndex : int {
  kShops = 0,        // "kovmch.dat"
  kItems,            // "kovivc.dat"
  kCustomers,        // "kovcst.dat"
  kDepartments,      // "kovdep.dat"
  kLinks,            // "kovdxf.dat"
  kMessages,         // "kovoms.dat"
  kCart,             // "kovodr.dat"
  kShopDepartments,  // "kovdpt.dat"
  kPendingOrders,    // "kovpnd.dat"
  kStock,            // "kovstk.dat"
  kOrders,           // "kovost.dat"
  kOrderEvents,      // "kovohs.dat"
  kOrderLines,       // "kovoln.dat"
  kVariants,         // "kovvar.dat"
  kWordIndex,        // "kovwrd.dat"
  kOrderAddresses,   // "kovoad.dat"
  kFileCount
};

// The definition of file `index`, built once.
const host::FileDefinition& file_definition(int index);

}  // namespace quindora::records
