// What goes with a user's account when the sysop deletes it, beyond what
// the mall's own account-deletion handler removes: the user's shop with
// everything it holds and its place in the directory, and their cart lines.
#pragma once

#include <string>

#include "store/store.h"

namespace quindora::server {

// Deletes the mall's records that belong to the user `id` from the store's
// open record files. False when one of the files refused (the caller's
// transaction is then to be rolled back).
bool remove_mall_records(store::Store& store, const std::string& id);

}  // namespace quindora::server
