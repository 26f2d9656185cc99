/*
 * Keeps accounts, mail and presence in PostgreSQL by turning each call into one or a few
 * parameterised statements on the connection it was given. Names are folded by fold_id() before
 * they are stored as keys or looked up, while the spelling as given is kept in a column beside the
 * key for display. Each group's create() has to succeed before its other methods have tables to
 * work on. Nothing here begins or commits a transaction, so methods that run several statements
 * are all-or-nothing only inside one the caller has open.
 */
#include "store/pg/pg_tables.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "store/pg/pg_connection.h"

namespace quindora::store {

// Ids and key names compare folding ASCII letters only, as the SQLite
// store's NOCASE does.
std::string fold_id(std::string_view s) {
  std::string out(s);
  // Bytes outside A to Z pass unchanged, those of UTF-8 letters included, so the result is as long
  // as the input; ids() relies on that when it measures the unfolded prefix. "Bob7" becomes
  // "bob7": 'B' is 66, and 66 + 32 is 98, 'b'. Keys already stored were made by this rule, so
  // changing it would leave rows that lookups no longer find.
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

namespace {

// IF NOT EXISTS passes over an index or view of the same name, so each
// table is read once to be sure it is one.
bool create_schema(PgConnection& db, const char* schema, std::initializer_list<const char*> tables,
                   const char* what, std::string* error) {
  bool ok = db.exec(schema);
  for (const char* table : tables) {
    // The first failure ends the probing, so db.error() below still speaks of the statement that
    // failed. LIMIT 0 fetches no rows but makes the server resolve the name.
    if (ok) ok = db.exec(std::string("SELECT * FROM ") + table + " LIMIT 0");
  }
  if (ok) return true;
  if (error != nullptr) *error = std::string("cannot create the ") + what + ": " + db.error();
  return false;
}

// id_key holds the folded id and id the spelling given. The tables have no foreign keys between
// them, so the server neither demands an account for a password or key nor removes such rows with
// the account; remove() has to name each table itself. The bytea columns compare byte by byte,
// free of any collation or text encoding. seq records the order in which SSH keys were added.
constexpr const char* kAccountSchema =
    "CREATE TABLE IF NOT EXISTS host_accounts ("
    "  id_key bytea PRIMARY KEY, id bytea NOT NULL, record bytea NOT NULL);"
    "CREATE TABLE IF NOT EXISTS host_keys ("
    "  id_key bytea NOT NULL, key_key bytea NOT NULL, key bytea NOT NULL,"
    "  PRIMARY KEY (id_key, key_key));"
    "CREATE TABLE IF NOT EXISTS host_passwords ("
    "  id_key bytea PRIMARY KEY, hash bytea NOT NULL);"
    "CREATE TABLE IF NOT EXISTS host_ssh_keys ("
    "  seq bigint GENERATED ALWAYS AS IDENTITY, id_key bytea NOT NULL, type bytea NOT NULL,"
    "  blob bytea NOT NULL, comment bytea NOT NULL, PRIMARY KEY (id_key, blob));"
    "CREATE TABLE IF NOT EXISTS host_colour ("
    "  id_key bytea PRIMARY KEY, colour bigint NOT NULL);";

// id is the row's identity and gives the mail order; number is supplied by the caller and is not
// unique here. The CHECK holds mail_counters to a single row, and DO NOTHING leaves its values
// alone when the schema runs again on a later start. The sequence needs MINVALUE 0 because an
// ascending one otherwise has a minimum of 1 and would refuse START 0.
constexpr const char* kMailSchema =
    "CREATE TABLE IF NOT EXISTS mail ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " number bigint NOT NULL,"
    " recipient_key bytea NOT NULL,"
    " recipient bytea NOT NULL,"
    " sender bytea NOT NULL,"
    " topic bytea NOT NULL,"
    " date bigint NOT NULL,"
    " time bigint NOT NULL,"
    " flags bigint NOT NULL,"
    " body bytea NOT NULL,"
    " attachment bytea NOT NULL,"
    " is_read bigint NOT NULL DEFAULT 0);"
    "CREATE INDEX IF NOT EXISTS mail_by_recipient ON mail (recipient_key, id);"
    "CREATE TABLE IF NOT EXISTS mail_counters ("
    " id bigint PRIMARY KEY CHECK (id = 1),"
    " last_number bigint NOT NULL,"
    " count bigint NOT NULL);"
    "INSERT INTO mail_counters (id, last_number, count) VALUES (1, 0, 0)"
    " ON CONFLICT DO NOTHING;"
    "CREATE SEQUENCE IF NOT EXISTS mail_number_blocks AS bigint MINVALUE 0 START 0;";

// last_logon stands apart from on_line so that the time of a logon outlives the logoff that
// deletes the on_line row.
constexpr const char* kPresenceSchema =
    "CREATE TABLE IF NOT EXISTS on_line ("
    " user_key bytea PRIMARY KEY,"
    " user_id bytea NOT NULL,"
    " channel bigint NOT NULL,"
    " address bytea NOT NULL,"
    " since bigint NOT NULL);"
    "CREATE TABLE IF NOT EXISTS last_logon ("
    " user_key bytea PRIMARY KEY,"
    " at bigint NOT NULL);"
    "CREATE TABLE IF NOT EXISTS broadcasts ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " text bytea NOT NULL);";

}  // namespace

// ---- accounts --------------------------------------------------------------

bool PgAccountTable::create(std::string* error) {
  // The list names each relation the schema string makes; one added there needs adding here too,
  // or it goes unprobed.
  return create_schema(
      db_, kAccountSchema,
      {"host_accounts", "host_keys", "host_passwords", "host_ssh_keys", "host_colour"},
      "account tables", error);
}

bool PgAccountTable::insert(std::string_view id, std::span<const uint8_t> record) {
  // A duplicate id, in whatever case, inserts nothing and gives false, as a failure does. Without
  // ON CONFLICT it would be an SQL error, and PostgreSQL then refuses all further statements until
  // the transaction, or a savepoint in it, is rolled back.
  PgResult r = db_.run(
      "INSERT INTO host_accounts (id_key, id, record) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
      PgArgs().text(fold_id(id)).text(id).bytes(record));
  return r.ok() && r.affected() > 0;
}

std::optional<std::vector<uint8_t>> PgAccountTable::record(std::string_view id) {
  PgResult r =
      db_.run("SELECT record FROM host_accounts WHERE id_key = $1", PgArgs().text(fold_id(id)));
  if (r.rows() == 0) return std::nullopt;
  std::span<const uint8_t> b = r.bytes(0, 0);
  return std::vector<uint8_t>(b.begin(), b.end());
}

bool PgAccountTable::update(std::string_view id, std::span<const uint8_t> record) {
  // True says that the statement ran, not that a row changed: an unknown id also gives true.
  return db_
      .run("UPDATE host_accounts SET record = $2 WHERE id_key = $1",
           PgArgs().text(fold_id(id)).bytes(record))
      .ok();
}

bool PgAccountTable::remove(std::string_view id) {
  // Stops at the first failed delete, leaving the earlier ones for the caller's transaction to
  // undo. A new table keyed by account belongs in this list.
  for (const char* sql :
       {"DELETE FROM host_accounts WHERE id_key = $1", "DELETE FROM host_keys WHERE id_key = $1",
        "DELETE FROM host_passwords WHERE id_key = $1",
        "DELETE FROM host_ssh_keys WHERE id_key = $1",
        "DELETE FROM host_colour WHERE id_key = $1"}) {
    if (!db_.run(sql, PgArgs().text(fold_id(id))).ok()) return false;
  }
  return true;
}

std::vector<std::string> PgAccountTable::ids(std::string_view prefix, size_t limit) {
  std::vector<std::string> out;
  constexpr auto kMax = static_cast<size_t>(std::numeric_limits<int64_t>::max());
  // Comparing the first bytes, rather than using LIKE, means that % and _ in a prefix match only
  // themselves. The prefix "Al" is sent as "al" with length 2, which finds "al" and "alice" but
  // not "a", whose substring is shorter. An empty prefix finds every account.
  PgResult r = db_.run(
      "SELECT id FROM host_accounts WHERE substring(id_key FROM 1 FOR $2::int) = $1"
      " ORDER BY id_key LIMIT $3",
      PgArgs()
          .text(fold_id(prefix))
          .integer(static_cast<int64_t>(std::min<size_t>(prefix.size(), INT32_MAX)))
          .integer(static_cast<int64_t>(std::min(limit, kMax))));
  for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
  return out;
}

std::optional<std::string> PgAccountTable::password_hash(std::string_view id) {
  PgResult r =
      db_.run("SELECT hash FROM host_passwords WHERE id_key = $1", PgArgs().text(fold_id(id)));
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

bool PgAccountTable::set_password_hash(std::string_view id, std::string_view hash) {
  // One statement both sets the first hash and replaces a later one; excluded is the row that the
  // INSERT proposed.
  return db_
      .run(
          "INSERT INTO host_passwords (id_key, hash) VALUES ($1, $2)"
          " ON CONFLICT (id_key) DO UPDATE SET hash = excluded.hash",
          PgArgs().text(fold_id(id)).text(hash))
      .ok();
}

std::optional<bool> PgAccountTable::colour(std::string_view id) {
  PgResult r =
      db_.run("SELECT colour FROM host_colour WHERE id_key = $1", PgArgs().text(fold_id(id)));
  // No row means that no choice was stored, which the caller can tell from a stored false.
  if (r.rows() == 0) return std::nullopt;
  return r.integer(0, 0) != 0;
}

bool PgAccountTable::set_colour(std::string_view id, bool colour) {
  return db_
      .run(
          "INSERT INTO host_colour (id_key, colour) VALUES ($1, $2)"
          " ON CONFLICT (id_key) DO UPDATE SET colour = excluded.colour",
          PgArgs().text(fold_id(id)).integer(colour ? 1 : 0))
      .ok();
}

bool PgAccountTable::grant_key(std::string_view id, std::string_view key) {
  // Granting a key already held succeeds and keeps the spelling first stored, since key_key is
  // what has to be unique. revoke_key() differs: it gives true only when a row went.
  return db_
      .run(
          "INSERT INTO host_keys (id_key, key_key, key) VALUES ($1, $2, $3)"
          " ON CONFLICT DO NOTHING",
          PgArgs().text(fold_id(id)).text(fold_id(key)).text(key))
      .ok();
}

bool PgAccountTable::revoke_key(std::string_view id, std::string_view key) {
  PgResult r = db_.run("DELETE FROM host_keys WHERE id_key = $1 AND key_key = $2",
                       PgArgs().text(fold_id(id)).text(fold_id(key)));
  return r.ok() && r.affected() > 0;
}

bool PgAccountTable::has_key(std::string_view id, std::string_view key) {
  return db_.run("SELECT 1 FROM host_keys WHERE id_key = $1 AND key_key = $2",
                 PgArgs().text(fold_id(id)).text(fold_id(key)))
             .rows() > 0;
}

std::vector<std::string> PgAccountTable::keys(std::string_view id) {
  std::vector<std::string> out;
  PgResult r = db_.run("SELECT key FROM host_keys WHERE id_key = $1 ORDER BY key_key",
                       PgArgs().text(fold_id(id)));
  for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
  return out;
}

bool PgAccountTable::add_ssh_key(std::string_view id, const SshKeyRow& key) {
  // The primary key is the account and the blob, so the same blob under another type or comment
  // counts as a duplicate: false is returned and the stored row stays as it was. Different
  // accounts may hold the same blob.
  PgResult r = db_.run(
      "INSERT INTO host_ssh_keys (id_key, type, blob, comment) VALUES ($1, $2, $3, $4)"
      " ON CONFLICT DO NOTHING",
      PgArgs().text(fold_id(id)).text(key.type).text(key.blob).text(key.comment));
  return r.ok() && r.affected() > 0;
}

bool PgAccountTable::remove_ssh_key(std::string_view id, std::string_view blob) {
  PgResult r = db_.run("DELETE FROM host_ssh_keys WHERE id_key = $1 AND blob = $2",
                       PgArgs().text(fold_id(id)).text(blob));
  return r.ok() && r.affected() > 0;
}

bool PgAccountTable::has_ssh_key(std::string_view id, std::string_view type,
                                 std::string_view blob) {
  // The type has to match as well as the blob, whereas remove_ssh_key() goes by the blob alone.
  return db_.run("SELECT 1 FROM host_ssh_keys WHERE id_key = $1 AND type = $2 AND blob = $3",
                 PgArgs().text(fold_id(id)).text(type).text(blob))
             .rows() > 0;
}

std::vector<AccountTable::SshKeyRow> PgAccountTable::ssh_keys(std::string_view id) {
  std::vector<SshKeyRow> out;
  // seq orders the keys as they were added; duplicates that were turned away may leave gaps in it.
  PgResult r =
      db_.run("SELECT type, blob, comment FROM host_ssh_keys WHERE id_key = $1 ORDER BY seq",
              PgArgs().text(fold_id(id)));
  for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2)});
  return out;
}

// ---- mail ------------------------------------------------------------------

namespace {

// mail_of() reads these columns by position, so the two change together. The trailing space lets
// callers append their WHERE clause directly.
constexpr const char* kSelectMail =
    "SELECT id, sender, recipient, topic, body, attachment, flags, date, time, is_read, number"
    " FROM mail ";

MailRow mail_of(const PgResult& r, int i) {
  MailRow m;
  m.id = r.integer(i, 0);
  m.from = r.text(i, 1);
  m.to = r.text(i, 2);
  m.topic = r.text(i, 3);
  m.body = r.text(i, 4);
  m.attachment = r.text(i, 5);
  // The columns are bigint, wider than the fields: the casts keep the low 16 bits, so a stored
  // 65537 would read as 1.
  m.flags = static_cast<uint16_t>(r.integer(i, 6));
  m.date = static_cast<uint16_t>(r.integer(i, 7));
  m.time = static_cast<uint16_t>(r.integer(i, 8));
  m.read = r.integer(i, 9) != 0;
  m.number = static_cast<int32_t>(r.integer(i, 10));
  return m;
}

}  // namespace

bool PgMailTable::create(std::string* error) {
  return create_schema(db_, kMailSchema, {"mail", "mail_counters", "mail_number_blocks"},
                       "mail tables", error);
}

std::optional<int64_t> PgMailTable::insert(const MailRow& mail) {
  // The server assigns the id, which RETURNING hands back in the same round trip. mail.id and
  // mail.read are not sent, so each new mail starts unread through the column's default.
  PgResult r = db_.run(
      "INSERT INTO mail (number, recipient_key, recipient, sender, topic, date, time, flags,"
      " body, attachment) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
      PgArgs()
          .integer(mail.number)
          .text(fold_id(mail.to))
          .text(mail.to)
          .text(mail.from)
          .text(mail.topic)
          .integer(mail.date)
          .integer(mail.time)
          .integer(mail.flags)
          .text(mail.body)
          .text(mail.attachment));
  if (r.rows() == 0) return std::nullopt;
  return r.integer(0, 0);
}

std::vector<MailRow> PgMailTable::for_recipient(std::string_view recipient) {
  std::vector<MailRow> out;
  static const std::string sql = std::string(kSelectMail) + "WHERE recipient_key = $1 ORDER BY id";
  PgResult r = db_.run(sql, PgArgs().text(fold_id(recipient)));
  for (int i = 0; i < r.rows(); ++i) out.push_back(mail_of(r, i));
  return out;
}

std::optional<MailRow> PgMailTable::find(int64_t id, std::string_view recipient) {
  // Asking for the recipient too means that an id belonging to someone else's mail finds nothing;
  // remove() does likewise.
  static const std::string sql = std::string(kSelectMail) + "WHERE id = $1 AND recipient_key = $2";
  PgResult r = db_.run(sql, PgArgs().integer(id).text(fold_id(recipient)));
  if (r.rows() == 0) return std::nullopt;
  return mail_of(r, 0);
}

bool PgMailTable::mark_read(int64_t id) {
  // Goes by id alone, unlike find() and remove(), and gives true even when no mail has that id.
  return db_.run("UPDATE mail SET is_read = 1 WHERE id = $1", PgArgs().integer(id)).ok();
}

bool PgMailTable::remove(int64_t id, std::string_view recipient) {
  PgResult r = db_.run("DELETE FROM mail WHERE id = $1 AND recipient_key = $2",
                       PgArgs().integer(id).text(fold_id(recipient)));
  return r.ok() && r.affected() > 0;
}

int64_t PgMailTable::unread(std::string_view recipient) {
  PgResult r = db_.run("SELECT count(*) FROM mail WHERE recipient_key = $1 AND is_read = 0",
                       PgArgs().text(fold_id(recipient)));
  return r.rows() > 0 ? r.integer(0, 0) : 0;
}

bool PgMailTable::remove_all(std::string_view recipient) {
  return db_.run("DELETE FROM mail WHERE recipient_key = $1", PgArgs().text(fold_id(recipient)))
      .ok();
}

std::optional<MailCounterRow> PgMailTable::counters() {
  // Row 1 is seeded by create(). set_counters() only updates it, so without that row nothing would
  // be stored.
  PgResult r = db_.run("SELECT last_number, count FROM mail_counters WHERE id = 1");
  if (r.rows() == 0) return std::nullopt;
  return MailCounterRow{static_cast<int32_t>(r.integer(0, 0)),
                        static_cast<int16_t>(r.integer(0, 1))};
}

bool PgMailTable::set_counters(const MailCounterRow& counters) {
  return db_
      .run("UPDATE mail_counters SET last_number = $1, count = $2 WHERE id = 1",
           PgArgs().integer(counters.last_number).integer(counters.count))
      .ok();
}

std::optional<int64_t> PgMailTable::reserve_numbers() {
  // A sequence is never rolled back and never makes a transaction wait.
  PgResult r =
      db_.run("SELECT last_number, nextval('mail_number_blocks') FROM mail_counters WHERE id = 1");
  if (r.rows() == 0) return std::nullopt;
  int64_t base = r.integer(0, 0);
  int64_t block = r.integer(0, 1);
  // Far past any int32 mail number long before it could overflow.
  constexpr int64_t kMaxBlock = std::numeric_limits<int64_t>::max() / 2 / kNumberBlock;
  // The bound keeps block * kNumberBlock within half the int64 range, leaving the other half for
  // base and the final 1.
  if (base < 0 || block < 0 || block > kMaxBlock) return std::nullopt;
  return base + block * kNumberBlock + 1;
}

// ---- presence --------------------------------------------------------------

bool PgPresenceTable::create(std::string* error) {
  return create_schema(db_, kPresenceSchema, {"on_line", "last_logon", "broadcasts"},
                       "on-line tables", error);
}

bool PgPresenceTable::clear() {
  return db_.exec("DELETE FROM on_line");
}

bool PgPresenceTable::logged_on(const OnLineRow& row) {
  // A user already on line gets the row replaced, so there is one row per folded id, showing the
  // latest channel and address.
  if (!db_.run("INSERT INTO on_line (user_key, user_id, channel, address, since)"
               " VALUES ($1, $2, $3, $4, $5) ON CONFLICT (user_key) DO UPDATE SET"
               " user_id = excluded.user_id, channel = excluded.channel,"
               " address = excluded.address, since = excluded.since",
               PgArgs()
                   .text(fold_id(row.id))
                   .text(row.id)
                   .integer(row.channel)
                   .text(row.address)
                   .integer(row.since))
           .ok()) {
    return false;
  }
  // Takes the same time as the on_line row. If this fails after the first statement succeeded,
  // undoing that one is left to the caller's transaction.
  return db_
      .run(
          "INSERT INTO last_logon (user_key, at) VALUES ($1, $2)"
          " ON CONFLICT (user_key) DO UPDATE SET at = excluded.at",
          PgArgs().text(fold_id(row.id)).integer(row.since))
      .ok();
}

bool PgPresenceTable::logged_off(std::string_view id) {
  // Also true when the user was not on line. last_logon keeps its row.
  return db_.run("DELETE FROM on_line WHERE user_key = $1", PgArgs().text(fold_id(id))).ok();
}

std::vector<OnLineRow> PgPresenceTable::on_line() {
  std::vector<OnLineRow> out;
  PgResult r = db_.run("SELECT user_id, channel, address, since FROM on_line ORDER BY channel");
  for (int i = 0; i < r.rows(); ++i) {
    OnLineRow row;
    row.id = r.text(i, 0);
    row.channel = static_cast<int>(r.integer(i, 1));
    row.address = r.text(i, 2);
    row.since = r.integer(i, 3);
    out.push_back(std::move(row));
  }
  return out;
}

bool PgPresenceTable::is_on_line(std::string_view id) {
  return db_.run("SELECT 1 FROM on_line WHERE user_key = $1", PgArgs().text(fold_id(id))).rows() >
         0;
}

std::optional<int64_t> PgPresenceTable::last_logon(std::string_view id) {
  PgResult r = db_.run("SELECT at FROM last_logon WHERE user_key = $1", PgArgs().text(fold_id(id)));
  if (r.rows() == 0) return std::nullopt;
  return r.integer(0, 0);
}

bool PgPresenceTable::forget(std::string_view id) {
  // When the first delete fails, logged_off() is not run and the on_line row stays.
  return db_.run("DELETE FROM last_logon WHERE user_key = $1", PgArgs().text(fold_id(id))).ok() &&
         logged_off(id);
}

bool PgPresenceTable::post_broadcast(std::string_view text) {
  return db_.run("INSERT INTO broadcasts (text) VALUES ($1)", PgArgs().text(text)).ok();
}

std::vector<std::string> PgPresenceTable::take_broadcasts() {
  std::vector<std::string> out;
  // Taken and removed in one statement, so that two hosts never both show
  // one broadcast.
  PgResult r = db_.run("DELETE FROM broadcasts RETURNING id, text");
  std::vector<std::pair<int64_t, std::string>> rows;
  for (int i = 0; i < r.rows(); ++i) rows.emplace_back(r.integer(i, 0), r.text(i, 1));
  // RETURNING promises no order, so the rows are sorted into the order of their ids: (7, "b"), (5,
  // "a") comes out as "a", "b". Ids are unique, so the texts never decide.
  std::sort(rows.begin(), rows.end());
  for (auto& [id, text] : rows) out.push_back(std::move(text));
  return out;
}

}  // namespace quindora::store
