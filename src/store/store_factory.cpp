/*
 * Chooses which database a record store opens on and returns the opened store as the caller's own.
 * A non-empty PostgreSQL string wins over the path; otherwise the path opens as SQLite, which is
 * also the only kind a reader opens.
 */
#include "store/pg/pg_store.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"

namespace quindora::store {

Store::~Store() = default;

std::unique_ptr<Store> open_store_of(Dialect dialect, const std::string& where,
                                     std::string* error) {
  switch (dialect) {
    case Dialect::kSqlite:
      return open_sqlite_store(where, error);
    case Dialect::kPostgres:
      return open_pg_store(where, error);
  }
  // Reached only by a value outside the two cases; `error` may be null.
  if (error) *error = "no such kind of database";
  return nullptr;
}

std::unique_ptr<Store> open_store(const std::filesystem::path& path, const std::string& postgresql,
                                  std::string* error) {
  if (!postgresql.empty()) return open_store_of(Dialect::kPostgres, postgresql, error);
  return open_store_of(Dialect::kSqlite, path, error);
}

std::unique_ptr<Store> open_store_reader(const std::filesystem::path& path, std::string* error) {
  return open_sqlite_reader(path, error);
}

}  // namespace quindora::store
