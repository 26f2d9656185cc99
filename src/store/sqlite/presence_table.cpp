/*
 * Tracks who is on line, when each user last logged on, and broadcasts waiting to be collected. A
 * logon writes to both user tables while a logoff clears only the on-line row, so the last logon
 * time outlives the session. Broadcasts queue in id order until take_broadcasts() removes them.
 * create() must have made the tables first.
 */
#include "store/sqlite/connection.h"
#include "store/sqlite/sqlite_tables.h"

namespace quindora::store {

namespace {

// User ids compare without regard to case.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS on_line ("
    " user_id TEXT PRIMARY KEY COLLATE NOCASE,"
    " channel INTEGER NOT NULL,"
    " address TEXT NOT NULL,"
    " since INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS last_logon ("
    " user_id TEXT PRIMARY KEY COLLATE NOCASE,"
    " at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS broadcasts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " text TEXT NOT NULL);";

}  // namespace

bool SqlitePresenceTable::create(std::string* error) {
  if (db_.exec(kSchema)) return true;
  if (error != nullptr) *error = "cannot create the on-line tables: " + db_.error();
  return false;
}

// Empties only the on-line list; logon times and waiting broadcasts stay.
bool SqlitePresenceTable::clear() {
  return db_.exec("DELETE FROM on_line");
}

bool SqlitePresenceTable::logged_on(const OnLineRow& row) {
  // The key ignores case, so a second logon as "ANN" replaces the row of "ann" rather than adding
  // another.
  StatementUse on(db_.cached(
      "INSERT OR REPLACE INTO on_line (user_id, channel, address, since) VALUES (?1, ?2, ?3, ?4)"));
  if (!on->bind_text(1, row.id)
           .bind_int(2, row.channel)
           .bind_text(3, row.address)
           .bind_int(4, row.since)
           .run()) {
    return false;
  }
  // The two writes stand or fall together only inside a transaction the caller holds.
  StatementUse last(db_.cached("INSERT OR REPLACE INTO last_logon (user_id, at) VALUES (?1, ?2)"));
  return last->bind_text(1, row.id).bind_int(2, row.since).run();
}

bool SqlitePresenceTable::logged_off(std::string_view id) {
  StatementUse st(db_.cached("DELETE FROM on_line WHERE user_id = ?1"));
  return st->bind_text(1, id).run();
}

std::vector<OnLineRow> SqlitePresenceTable::on_line() {
  std::vector<OnLineRow> out;
  StatementUse st(
      db_.cached("SELECT user_id, channel, address, since FROM on_line ORDER BY channel"));
  // A failed step ends the loop just as the last row does, so the list then holds what was read so
  // far.
  while (st->step() == Step::kRow) {
    OnLineRow r;
    r.id = st->column_text(0);
    r.channel = static_cast<int>(st->column_int(1));
    r.address = st->column_text(2);
    r.since = st->column_int(3);
    out.push_back(std::move(r));
  }
  return out;
}

bool SqlitePresenceTable::is_on_line(std::string_view id) {
  StatementUse st(db_.cached("SELECT 1 FROM on_line WHERE user_id = ?1"));
  return st->bind_text(1, id).step() == Step::kRow;
}

std::optional<int64_t> SqlitePresenceTable::last_logon(std::string_view id) {
  StatementUse st(db_.cached("SELECT at FROM last_logon WHERE user_id = ?1"));
  if (st->bind_text(1, id).step() != Step::kRow) return std::nullopt;
  return st->column_int(0);
}

bool SqlitePresenceTable::forget(std::string_view id) {
  StatementUse st(db_.cached("DELETE FROM last_logon WHERE user_id = ?1"));
  // The on-line row goes only once the logon time has been deleted.
  return st->bind_text(1, id).run() && logged_off(id);
}

bool SqlitePresenceTable::post_broadcast(std::string_view text) {
  StatementUse st(db_.cached("INSERT INTO broadcasts (text) VALUES (?1)"));
  return st->bind_text(1, text).run();
}

std::vector<std::string> SqlitePresenceTable::take_broadcasts() {
  std::vector<std::string> out;
  int64_t last = 0;
  {
    // The block ends this read before the delete below touches the same table.
    StatementUse st(db_.cached("SELECT id, text FROM broadcasts ORDER BY id"));
    while (st->step() == Step::kRow) {
      last = st->column_int(0);
      out.push_back(st->column_text(1));
    }
  }
  if (out.empty()) return out;
  // Bounded by the last id read: after reading 4, 5 and 6, a broadcast added meanwhile as 7 stays
  // for the next call.
  StatementUse del(db_.cached("DELETE FROM broadcasts WHERE id <= ?1"));
  // If the delete fails the rows remain, so nothing is returned now; otherwise the next call would
  // deliver the same texts again.
  if (!del->bind_int(1, last).run()) out.clear();
  return out;
}

}  // namespace quindora::store
