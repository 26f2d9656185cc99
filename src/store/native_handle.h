// The SQLite connection under a store, for tests that arm a failure SQLite
// alone can cause and for benchmarks that measure SQLite itself. The host
// uses the store's operations only.
#pragma once

struct sqlite3;

namespace quindora::store {

class Store;

// Null for a store that is not the SQLite one.
sqlite3* native_handle(Store& store);

}  // namespace quindora::store
