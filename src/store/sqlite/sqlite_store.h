// The record store over SQLite, for one host: its database file in the
// data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "store/store.h"

struct sqlite3;

namespace quindora::store {

// Opens the database at `path`, creating it and the host's tables when
// missing, in WAL mode with synchronous FULL and a page cache sized for
// large files. Null (and *error set) when it cannot.
[[nodiscard]] std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& path,
                                                       std::string* error);

// The SQLite connection under a store, for tests that arm a failure SQLite
// alone can cause and for benchmarks that measure SQLite itself. The host
// uses the store's operations only. Null for a store that is not SQLite's.
sqlite3* native_handle(Store& store);

}  // namespace quindora::store
