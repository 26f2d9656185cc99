/*
 * Keeps named text files as blobs in a single table. Each operation takes a kept statement from
 * the connection and holds it in a StatementUse, which resets it on every way out. Updates that
 * match no row still complete, so the methods that need an existing file also look at the
 * connection's change count. No transaction is opened here; that is left to the caller.
 */
#include <algorithm>

#include "store/sqlite/connection.h"
#include "store/sqlite/sqlite_tables.h"

namespace quindora::store {

namespace {

// Names compare byte by byte, as the names of files on disk do.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS text_files ("
    " name TEXT PRIMARY KEY,"
    " content BLOB NOT NULL)";

std::span<const uint8_t> blob(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Lengths no file of the table passes; substr's own arithmetic must not
// overflow.
int64_t clamp(size_t n) {
  // The largest size_t would turn into -1 in a plain cast, and substr would then take the bytes
  // before the start instead of the whole content.
  return static_cast<int64_t>(std::min(n, kMaxTextFileBytes));
}

}  // namespace

bool SqliteTextTable::create(std::string* error) {
  if (db_.exec(kSchema)) return true;
  if (error != nullptr) *error = "cannot create the text-file table: " + db_.error();
  return false;
}

std::optional<std::string> SqliteTextTable::read(std::string_view name, size_t max_bytes) {
  StatementUse st(db_.cached("SELECT substr(content, 1, ?2) FROM text_files WHERE name = ?1"));
  if (st->bind_text(1, name).bind_int(2, clamp(max_bytes)).step() != Step::kRow) {
    return std::nullopt;
  }
  // The span points into the statement's current row, so the string is built from it before `st`
  // goes out of scope and resets.
  std::span<const uint8_t> b = st->column_blob(0);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

int64_t SqliteTextTable::size(std::string_view name) {
  StatementUse st(db_.cached("SELECT length(content) FROM text_files WHERE name = ?1"));
  if (st->bind_text(1, name).step() != Step::kRow) return -1;
  return st->column_int(0);
}

bool SqliteTextTable::write(std::string_view name, std::string_view bytes) {
  if (bytes.size() > kMaxTextFileBytes) return false;
  StatementUse st(
      db_.cached("INSERT INTO text_files (name, content) VALUES (?1, ?2)"
                 " ON CONFLICT (name) DO UPDATE SET content = excluded.content"));
  return st->bind_text(1, name).bind_blob(2, blob(bytes)).run();
}

bool SqliteTextTable::append(std::string_view name, std::string_view bytes) {
  if (bytes.size() > kMaxTextFileBytes) return false;
  // || makes text of two blobs; the cast takes its bytes back as they are.
  StatementUse st(
      db_.cached("UPDATE text_files SET content = CAST(content || ?2 AS BLOB)"
                 " WHERE name = ?1 AND length(content) <= ?3"));
  // The limit is tested inside the UPDATE: to add 100 bytes, the row may hold at most
  // kMaxTextFileBytes - 100. The size check above keeps that subtraction from wrapping.
  return st->bind_text(1, name)
             .bind_blob(2, blob(bytes))
             .bind_int(3, clamp(kMaxTextFileBytes - bytes.size()))
             .run() &&
         db_.changes() > 0;
}

bool SqliteTextTable::cut(std::string_view name, int64_t size) {
  // A negative size would pass the length test below for every file, so it is refused first.
  if (size < 0) return false;
  // Only shortens: cutting to 4 keeps the first 4 bytes of a 10-byte file, but matches no row when
  // the file has 3.
  StatementUse st(
      db_.cached("UPDATE text_files SET content = substr(content, 1, ?2)"
                 " WHERE name = ?1 AND length(content) >= ?2"));
  return st->bind_text(1, name).bind_int(2, size).run() && db_.changes() > 0;
}

bool SqliteTextTable::move(std::string_view from, std::string_view to) {
  // Moving a file onto itself must stop here, or the DELETE below would remove it.
  if (from == to) return size(from) >= 0;
  if (size(from) < 0) return false;
  // The name is the primary key, so the target's row has to go before the rename can take its
  // name. Should the rename then fail, only a rollback by the caller brings that row back.
  StatementUse drop(db_.cached("DELETE FROM text_files WHERE name = ?1"));
  if (!drop->bind_text(1, to).run()) return false;
  StatementUse st(db_.cached("UPDATE text_files SET name = ?2 WHERE name = ?1"));
  return st->bind_text(1, from).bind_text(2, to).run() && db_.changes() > 0;
}

bool SqliteTextTable::remove(std::string_view name) {
  StatementUse st(db_.cached("DELETE FROM text_files WHERE name = ?1"));
  return st->bind_text(1, name).run();
}

std::vector<std::string> SqliteTextTable::names(std::string_view prefix) {
  std::vector<std::string> out;
  // From the prefix on in byte order: the names that begin with it come
  // first, together.
  StatementUse st(db_.cached("SELECT name FROM text_files WHERE name >= ?1 ORDER BY name"));
  st->bind_text(1, prefix);
  while (st->step() == Step::kRow) {
    std::string name = st->column_text(0);
    // With the prefix "ab", "ab" and "abc" are taken and "ac" ends the loop, as no later name can
    // match.
    if (name.compare(0, prefix.size(), prefix) != 0) break;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace quindora::store
