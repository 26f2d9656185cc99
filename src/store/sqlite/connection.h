// The store's SQLite connection and the statements kept on it. Only the
// store's own files see it; everyone else uses the store's operations.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/sqlite/statement.h"

struct sqlite3;

namespace quindora::store {

class Connection {
 public:
  // Opens (creating when missing) the database at `path`. Null, and *error
  // set, when it cannot. One thread at a time uses the connection, so it
  // takes no lock of its own on every call.
  // Read-only, it never creates it and can never write to it or take its
  // write lock.
  static std::unique_ptr<Connection> open(const std::filesystem::path& path, std::string* error,
                                          bool read_only = false);
  // Rolls back a transaction left open, then closes.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs SQL that returns no rows (one or more statements).
  [[nodiscard]] bool exec(const std::string& sql);
  // The statement for `sql`, prepared at its first use and kept for the
  // next; empty (and tried again next time) when it does not prepare. Use it
  // through a StatementUse.
  Statement& cached(const std::string& sql);
  // A statement prepared now, for SQL run once.
  Statement prepare(std::string_view sql);

  // Rows changed by the last statement, and the last inserted row id.
  int64_t changes() const;
  int64_t last_insert_rowid() const;
  bool in_transaction() const;
  // The last error's text.
  std::string error() const;

  sqlite3* handle() { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}

  sqlite3* db_;
  std::unordered_map<std::string, Statement> cache_;
};

}  // namespace quindora::store
