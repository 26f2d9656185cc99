// The record store over PostgreSQL, for several hosts on one database.
#pragma once

#include <memory>
#include <string>

#include "store/store.h"

namespace quindora::store {

// Opens the store in the database `conninfo` names (a libpq connection
// string), creating the host's tables when missing. Each host call runs in
// a transaction of its own at SERIALIZABLE; a call that conflicted with
// another host's is rolled back and says retryable(). Null (and *error
// set) when the database cannot be reached or the tables made.
std::unique_ptr<Store> open_pg_store(const std::string& conninfo, std::string* error);

}  // namespace quindora::store
