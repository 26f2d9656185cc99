/*
 * Owns one SQLite database handle and supplies the statements prepared on it, either cached under
 * their SQL text or made for a single use.
 */
#include "store/sqlite/connection.h"

#include <sqlite3.h>

namespace quindora::store {

namespace {
// SQLite's memory statistics take a lock process-wide on every allocation
// and free; nothing here reads them. Only possible before SQLite starts.
const bool kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
}  // namespace

std::unique_ptr<Connection> Connection::open(const std::filesystem::path& path, std::string* error,
                                             bool read_only) {
  (void)kNoMemoryStatistics;
  sqlite3* db = nullptr;
  int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle carrying the message; without one, only the
    // result code can be described. That handle needs closing too.
    if (error != nullptr) *error = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return nullptr;
  }
  // Results stay primary codes, so a unique violation comes back as plain SQLITE_CONSTRAINT.
  sqlite3_extended_result_codes(db, 0);
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  // Statements still alive would keep the closed connection from being freed.
  cache_.clear();
  if (in_transaction()) (void)exec("ROLLBACK");  // nothing more to do when even that fails
  sqlite3_close_v2(db_);
}

bool Connection::exec(const std::string& sql) {
  return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

Statement& Connection::cached(const std::string& sql) {
  Statement& st = cache_[sql];
  // Rehashing an unordered_map does not move its elements, so references handed out earlier
  // survive new entries.
  if (!st) st = Statement(db_, sql);
  return st;
}

Statement Connection::prepare(std::string_view sql) {
  return Statement(db_, sql);
}

int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

bool Connection::in_transaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

std::string Connection::error() const {
  return sqlite3_errmsg(db_);
}

}  // namespace quindora::store
