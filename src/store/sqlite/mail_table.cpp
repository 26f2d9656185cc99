/*
 * Stores mail as one row per message, beside a single row of counters. Most methods bind their
 * arguments to a cached statement, and row_of turns result rows into MailRow values. The tables
 * must exist before those statements can prepare, so create() comes first. Adding or removing mail
 * leaves the counters alone; they change only through set_counters().
 */
#include "store/sqlite/connection.h"
#include "store/sqlite/sqlite_tables.h"

namespace quindora::store {

namespace {

// The recipient compares without regard to case, as user ids do.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS mail ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " number INTEGER NOT NULL,"
    " recipient TEXT NOT NULL COLLATE NOCASE,"
    " sender TEXT NOT NULL,"
    " topic TEXT NOT NULL,"
    " date INTEGER NOT NULL,"
    " time INTEGER NOT NULL,"
    " flags INTEGER NOT NULL,"
    " body TEXT NOT NULL,"
    " attachment TEXT NOT NULL,"
    " is_read INTEGER NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS mail_by_recipient ON mail (recipient, id);"
    "CREATE TABLE IF NOT EXISTS mail_counters ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " last_number INTEGER NOT NULL,"
    " count INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO mail_counters (id, last_number, count) VALUES (1, 0, 0);";

// The columns row_of reads, in its order.
std::string select_mail(const char* where) {
  // The column order is a contract with row_of, which reads by index: a column added in the middle
  // shifts all those after it.
  return std::string(
             "SELECT id, sender, recipient, topic, body, attachment, flags, date, time, is_read,"
             " number FROM mail ") +
         where;
}

// Stored by us from the same types; a damaged value is cut, not trusted.
MailRow row_of(const Statement& st) {
  MailRow m;
  m.id = st.column_int(0);
  m.from = st.column_text(1);
  m.to = st.column_text(2);
  m.topic = st.column_text(3);
  m.body = st.column_text(4);
  m.attachment = st.column_text(5);
  // The cast keeps the low 16 bits, so a stored 65537 would be read as 1.
  m.flags = static_cast<uint16_t>(st.column_int(6));
  m.date = static_cast<uint16_t>(st.column_int(7));
  m.time = static_cast<uint16_t>(st.column_int(8));
  m.read = st.column_int(9) != 0;
  m.number = static_cast<int32_t>(st.column_int(10));
  return m;
}

}  // namespace

bool SqliteMailTable::create(std::string* error) {
  // Each statement tolerates what already exists, so running this on a database in use keeps its
  // mail and counters.
  if (db_.exec(kSchema)) return true;
  if (error != nullptr) *error = "cannot create the mail tables: " + db_.error();
  return false;
}

std::optional<int64_t> SqliteMailTable::insert(const MailRow& mail) {
  // The id and read state in `mail` are ignored: SQLite assigns the id, and is_read starts at its
  // default of 0.
  StatementUse st(
      db_.cached("INSERT INTO mail (number, recipient, sender, topic, date, time, flags, body,"
                 " attachment) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"));
  st->bind_int(1, mail.number)
      .bind_text(2, mail.to)
      .bind_text(3, mail.from)
      .bind_text(4, mail.topic)
      .bind_int(5, mail.date)
      .bind_int(6, mail.time)
      .bind_int(7, mail.flags)
      .bind_text(8, mail.body)
      .bind_text(9, mail.attachment);
  if (!st->run()) return std::nullopt;
  // This value belongs to the connection, not the statement, so it must be read before another
  // insert runs on it.
  return db_.last_insert_rowid();
}

std::vector<MailRow> SqliteMailTable::for_recipient(std::string_view recipient) {
  std::vector<MailRow> out;
  // Built once, as the text is also the cache key. The index on (recipient, id) serves both the
  // filter and the order, oldest first.
  static const std::string sql = select_mail("WHERE recipient = ?1 ORDER BY id");
  StatementUse st(db_.cached(sql));
  st->bind_text(1, recipient);
  while (st->step() == Step::kRow) out.push_back(row_of(*st));
  return out;
}

// A message addressed to someone else gives the same empty result as a missing id or a failed
// read.
std::optional<MailRow> SqliteMailTable::find(int64_t id, std::string_view recipient) {
  static const std::string sql = select_mail("WHERE id = ?1 AND recipient = ?2");
  StatementUse st(db_.cached(sql));
  if (st->bind_int(1, id).bind_text(2, recipient).step() != Step::kRow) return std::nullopt;
  return row_of(*st);
}

bool SqliteMailTable::mark_read(int64_t id) {
  StatementUse st(db_.cached("UPDATE mail SET is_read = 1 WHERE id = ?1"));
  // Success means the update ran; an id that matches no row is not reported.
  return st->bind_int(1, id).run();
}

bool SqliteMailTable::remove(int64_t id, std::string_view recipient) {
  StatementUse st(db_.cached("DELETE FROM mail WHERE id = ?1 AND recipient = ?2"));
  // A delete that matches nothing still succeeds, so the change count tells whether a message
  // went. It is checked second because a failed delete would leave an earlier statement's count
  // there.
  return st->bind_int(1, id).bind_text(2, recipient).run() && db_.changes() > 0;
}

int64_t SqliteMailTable::unread(std::string_view recipient) {
  StatementUse st(db_.cached("SELECT count(*) FROM mail WHERE recipient = ?1 AND is_read = 0"));
  // count(*) yields a row even when nothing matches, so getting none means the read failed; the
  // caller sees 0 either way.
  if (st->bind_text(1, recipient).step() != Step::kRow) return 0;
  return st->column_int(0);
}

bool SqliteMailTable::remove_all(std::string_view recipient) {
  StatementUse st(db_.cached("DELETE FROM mail WHERE recipient = ?1"));
  // Unlike remove(), this does not look at the change count, so a recipient without mail is no
  // failure.
  return st->bind_text(1, recipient).run();
}

std::optional<MailCounterRow> SqliteMailTable::counters() {
  StatementUse st(db_.cached("SELECT last_number, count FROM mail_counters WHERE id = 1"));
  if (st->step() != Step::kRow) return std::nullopt;
  return MailCounterRow{static_cast<int32_t>(st->column_int(0)),
                        static_cast<int16_t>(st->column_int(1))};
}

bool SqliteMailTable::set_counters(const MailCounterRow& counters) {
  // A plain update relies on the row with id 1 that create() seeds; it would not add one.
  StatementUse st(db_.cached("UPDATE mail_counters SET last_number = ?1, count = ?2 WHERE id = 1"));
  return st->bind_int(1, counters.last_number).bind_int(2, counters.count).run();
}

}  // namespace quindora::store
