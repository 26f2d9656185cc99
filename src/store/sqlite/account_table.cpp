/*
 * Keeps the host's accounts, keys, password hashes, SSH keys and colour settings in five SQLite
 * tables, whose ids compare without regard to ASCII case. The methods take cached statements
 * through StatementUse, bind the values by number, then run them or step through their rows. A
 * look-up that finds no row answers nullopt, false or an empty list. No constraint links the
 * tables, so a key or a hash can be stored for an id without an account, and remove() has to clear
 * each table itself. create() has to come first on a new database, since the statements name its
 * tables.
 */
#include <algorithm>
#include <cstdint>
#include <limits>

#include "store/sqlite/connection.h"
#include "store/sqlite/sqlite_tables.h"

namespace quindora::store {

namespace {

// The account records live twice: in the record file the module reads, and
// in host_accounts, which the host's own look-ups use so that they never
// move the module's current file or record.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS host_accounts ("
    "  id TEXT PRIMARY KEY COLLATE NOCASE, record BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS host_keys ("
    "  id TEXT NOT NULL COLLATE NOCASE, key TEXT NOT NULL COLLATE NOCASE,"
    "  PRIMARY KEY (id, key));"
    "CREATE TABLE IF NOT EXISTS host_passwords ("
    "  id TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS host_ssh_keys ("
    "  id TEXT NOT NULL COLLATE NOCASE, type TEXT NOT NULL, blob TEXT NOT NULL,"
    "  comment TEXT NOT NULL, PRIMARY KEY (id, blob));"
    "CREATE TABLE IF NOT EXISTS host_colour ("
    "  id TEXT PRIMARY KEY COLLATE NOCASE, colour INTEGER NOT NULL);";

// LIKE pattern for ids starting with `prefix`, '\' escaping the wildcards.
std::string like_prefix(std::string_view prefix) {
  // "a_b" becomes "a\_b%". Unescaped, the underscore would match any one character and list "axb"
  // as well. An empty prefix becomes "%", which matches every id.
  std::string out;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

}  // namespace

// Each statement of the schema says IF NOT EXISTS, so running it against a database that already
// has the tables leaves their rows alone.
bool SqliteAccountTable::create(std::string* error) {
  if (db_.exec(kSchema)) return true;
  if (error != nullptr) *error = "cannot create the account tables: " + db_.error();
  return false;
}

// A plain INSERT, so the primary key refuses an id already there in any letter case: with "Bob"
// stored, "bob" is a duplicate.
bool SqliteAccountTable::insert(std::string_view id, std::span<const uint8_t> record) {
  StatementUse st(db_.cached("INSERT INTO host_accounts (id, record) VALUES (?1, ?2)"));
  return st->bind_text(1, id).bind_blob(2, record).run();
}

std::optional<std::vector<uint8_t>> SqliteAccountTable::record(std::string_view id) {
  StatementUse st(db_.cached("SELECT record FROM host_accounts WHERE id = ?1"));
  if (st->bind_text(1, id).step() != Step::kRow) return std::nullopt;
  // The span points at SQLite's own memory, which lasts only until the statement is stepped or
  // reset. The bytes are therefore copied out while `st` still holds the statement.
  std::span<const uint8_t> blob = st->column_blob(0);
  return std::vector<uint8_t>(blob.begin(), blob.end());
}

// The result tells whether the statement ran. db_.changes() is not consulted, so an id without a
// row is not reported as a failure here.
bool SqliteAccountTable::update(std::string_view id, std::span<const uint8_t> record) {
  StatementUse st(db_.cached("UPDATE host_accounts SET record = ?2 WHERE id = ?1"));
  return st->bind_text(1, id).bind_blob(2, record).run();
}

// Stops at the first delete that fails. Those already done are undone only if the caller has a
// transaction around the call and rolls it back. Having no row in some of the tables is no
// failure.
bool SqliteAccountTable::remove(std::string_view id) {
  for (const char* sql :
       {"DELETE FROM host_accounts WHERE id = ?1", "DELETE FROM host_keys WHERE id = ?1",
        "DELETE FROM host_passwords WHERE id = ?1", "DELETE FROM host_ssh_keys WHERE id = ?1",
        "DELETE FROM host_colour WHERE id = ?1"}) {
    StatementUse st(db_.cached(sql));
    if (!st->bind_text(1, id).run()) return false;
  }
  return true;
}

std::vector<std::string> SqliteAccountTable::ids(std::string_view prefix, size_t limit) {
  std::vector<std::string> out;
  StatementUse st(
      db_.cached("SELECT id FROM host_accounts WHERE id LIKE ?1 ESCAPE '\\' "
                 "ORDER BY id COLLATE NOCASE LIMIT ?2"));
  // SQLite takes a negative LIMIT as no limit, and a size_t above the int64_t maximum would turn
  // negative in the cast. The largest size_t thus becomes 9223372036854775807 and not -1.
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int64_t>::max());
  st->bind_text(1, like_prefix(prefix)).bind_int(2, static_cast<int64_t>(std::min(limit, kMax)));
  while (st->step() == Step::kRow) out.push_back(st->column_text(0));
  return out;
}

std::optional<std::string> SqliteAccountTable::password_hash(std::string_view id) {
  StatementUse st(db_.cached("SELECT hash FROM host_passwords WHERE id = ?1"));
  if (st->bind_text(1, id).step() != Step::kRow) return std::nullopt;
  return st->column_text(0);
}

// On a repeated id only the hash is replaced, so the row keeps the spelling first stored: set for
// "Bob" and then for "bob", it still reads "Bob".
bool SqliteAccountTable::set_password_hash(std::string_view id, std::string_view hash) {
  StatementUse st(
      db_.cached("INSERT INTO host_passwords (id, hash) VALUES (?1, ?2) "
                 "ON CONFLICT (id) DO UPDATE SET hash = excluded.hash"));
  return st->bind_text(1, id).bind_text(2, hash).run();
}

// There are three answers: nullopt when no choice was ever stored, otherwise true or false. A
// caller can so apply its own default to the first.
std::optional<bool> SqliteAccountTable::colour(std::string_view id) {
  StatementUse st(db_.cached("SELECT colour FROM host_colour WHERE id = ?1"));
  if (st->bind_text(1, id).step() != Step::kRow) return std::nullopt;
  return st->column_int(0) != 0;
}

bool SqliteAccountTable::set_colour(std::string_view id, bool colour) {
  StatementUse st(
      db_.cached("INSERT INTO host_colour (id, colour) VALUES (?1, ?2) "
                 "ON CONFLICT (id) DO UPDATE SET colour = excluded.colour"));
  return st->bind_text(1, id).bind_int(2, colour ? 1 : 0).run();
}

// Granting a key the user already holds is ignored by the insert and still counts as success.
// add_ssh_key() differs: it reports a repeat as false.
bool SqliteAccountTable::grant_key(std::string_view id, std::string_view key) {
  StatementUse st(db_.cached("INSERT OR IGNORE INTO host_keys (id, key) VALUES (?1, ?2)"));
  return st->bind_text(1, id).bind_text(2, key).run();
}

bool SqliteAccountTable::revoke_key(std::string_view id, std::string_view key) {
  StatementUse st(db_.cached("DELETE FROM host_keys WHERE id = ?1 AND key = ?2"));
  // changes() speaks of the latest statement that changed rows, so it is read straight after a run
  // that succeeded; after a failed one it could still hold an older count. False means either a
  // failure or that the user did not hold the key.
  return st->bind_text(1, id).bind_text(2, key).run() && db_.changes() > 0;
}

// The key column ignores ASCII case as the id does, so a grant of "Mail" is found as "mail".
bool SqliteAccountTable::has_key(std::string_view id, std::string_view key) {
  StatementUse st(db_.cached("SELECT 1 FROM host_keys WHERE id = ?1 AND key = ?2"));
  return st->bind_text(1, id).bind_text(2, key).step() == Step::kRow;
}

std::vector<std::string> SqliteAccountTable::keys(std::string_view id) {
  std::vector<std::string> out;
  StatementUse st(db_.cached("SELECT key FROM host_keys WHERE id = ?1 ORDER BY key"));
  st->bind_text(1, id);
  while (st->step() == Step::kRow) out.push_back(st->column_text(0));
  return out;
}

// The primary key is (id, blob), without type or comment. Adding a blob the user already has, even
// with a new comment, changes nothing and gives false; to change the comment, the row must be
// removed and added again.
bool SqliteAccountTable::add_ssh_key(std::string_view id, const SshKeyRow& key) {
  StatementUse st(
      db_.cached("INSERT OR IGNORE INTO host_ssh_keys (id, type, blob, comment) "
                 "VALUES (?1, ?2, ?3, ?4)"));
  return st->bind_text(1, id)
             .bind_text(2, key.type)
             .bind_text(3, key.blob)
             .bind_text(4, key.comment)
             .run() &&
         db_.changes() > 0;
}

bool SqliteAccountTable::remove_ssh_key(std::string_view id, std::string_view blob) {
  StatementUse st(db_.cached("DELETE FROM host_ssh_keys WHERE id = ?1 AND blob = ?2"));
  return st->bind_text(1, id).bind_text(2, blob).run() && db_.changes() > 0;
}

// The type must match as well as the blob, although the blob alone identifies a row for the user.
// Both compare exactly, letter case included; only the id ignores case.
bool SqliteAccountTable::has_ssh_key(std::string_view id, std::string_view type,
                                     std::string_view blob) {
  StatementUse st(
      db_.cached("SELECT 1 FROM host_ssh_keys WHERE id = ?1 AND type = ?2 AND blob = ?3"));
  return st->bind_text(1, id).bind_text(2, type).bind_text(3, blob).step() == Step::kRow;
}

std::vector<AccountTable::SshKeyRow> SqliteAccountTable::ssh_keys(std::string_view id) {
  std::vector<SshKeyRow> out;
  // The table has no column for the time of adding. A new row normally gets a rowid above the
  // existing ones, so this order lists the keys as they were added.
  StatementUse st(
      db_.cached("SELECT type, blob, comment FROM host_ssh_keys WHERE id = ?1 ORDER BY rowid"));
  st->bind_text(1, id);
  while (st->step() == Step::kRow) {
    out.push_back(SshKeyRow{st->column_text(0), st->column_text(1), st->column_text(2)});
  }
  return out;
}

}  // namespace quindora::store
