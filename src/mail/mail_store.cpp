#include "mail/mail_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "host/mail_header.h"

namespace quindora::mail {
namespace {

// A prepared statement finalized on leaving scope.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &st_, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st_);
      st_ = nullptr;
    }
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return st_ != nullptr; }
  sqlite3_stmt* get() const { return st_; }

  void bind(int i, std::string_view text) {
    sqlite3_bind_text(st_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind(int i, int64_t n) { sqlite3_bind_int64(st_, i, n); }
  int step() { return sqlite3_step(st_); }

  std::string text(int col) const {
    const unsigned char* p = sqlite3_column_text(st_, col);
    int n = sqlite3_column_bytes(st_, col);
    return p && n > 0 ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n))
                      : std::string();
  }
  int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }

 private:
  sqlite3_stmt* st_ = nullptr;
};

// A fixed text field: up to its first NUL, never past its end.
template <size_t N>
std::string_view field(const char (&f)[N]) {
  return std::string_view(f, strnlen(f, N));
}

constexpr const char* kColumns =
    "id, sender, recipient, topic, body, attachment, flags, date, time, is_read, number";

MailStore::Entry entry_of(const Statement& st) {
  MailStore::Entry e;
  e.id = st.integer(0);
  e.from = st.text(1);
  e.to = st.text(2);
  e.topic = st.text(3);
  e.body = st.text(4);
  e.attachment = st.text(5);
  e.flags = static_cast<uint16_t>(st.integer(6));
  e.date = static_cast<uint16_t>(st.integer(7));
  e.time = static_cast<uint16_t>(st.integer(8));
  e.read = st.integer(9) != 0;
  e.number = static_cast<int32_t>(st.integer(10));
  return e;
}

}  // namespace

MailStore::MailStore(sqlite3* db) : db_(db) {
  // The recipient compares without regard to case, as user ids do.
  ok_ = exec(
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
            " is_read INTEGER NOT NULL DEFAULT 0)") &&
        exec("CREATE INDEX IF NOT EXISTS mail_by_recipient ON mail (recipient, id)") &&
        exec(
            "CREATE TABLE IF NOT EXISTS mail_counters ("
            " id INTEGER PRIMARY KEY CHECK (id = 1),"
            " last_number INTEGER NOT NULL,"
            " count INTEGER NOT NULL)") &&
        exec("INSERT OR IGNORE INTO mail_counters (id, last_number, count) VALUES (1, 0, 0)") &&
        load_counters();
}

bool MailStore::exec(const char* sql) {
  return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool MailStore::load_counters() {
  Statement st(db_, "SELECT last_number, count FROM mail_counters WHERE id = 1");
  if (!st || st.step() != SQLITE_ROW) return false;
  // Stored by us from the same types; a damaged value is cut, not trusted.
  counters_.last_number = static_cast<int32_t>(st.integer(0));
  counters_.count = static_cast<int16_t>(st.integer(1));
  return true;
}

bool MailStore::save_counters() {
  Statement st(db_, "UPDATE mail_counters SET last_number = ?1, count = ?2 WHERE id = 1");
  if (!st) return false;
  st.bind(1, counters_.last_number);
  st.bind(2, counters_.count);
  return st.step() == SQLITE_DONE;
}

int64_t MailStore::file(const uint8_t* header, std::string_view recipient) {
  if (!header) return -1;
  // Copied whole: the layout is packed, so its fields are read from a copy.
  host::MailHeader h;
  std::memcpy(&h, header, sizeof h);
  int32_t number = h.number;
  uint16_t date = h.date, time = h.time, flags = h.flags;
  Statement st(db_,
               "INSERT INTO mail (number, recipient, sender, topic, date, time, flags, body,"
               " attachment) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!st) return -1;
  st.bind(1, number);
  st.bind(2, recipient.substr(0, recipient.find('\0')));
  st.bind(3, field(h.sender));
  st.bind(4, field(h.topic));
  st.bind(5, date);
  st.bind(6, time);
  st.bind(7, flags);
  st.bind(8, field(h.body));
  st.bind(9, field(h.attachment));
  if (st.step() != SQLITE_DONE) return -1;
  return sqlite3_last_insert_rowid(db_);
}

int64_t MailStore::file(const Letter& letter) {
  // The same bounds as a header the module builds would give.
  host::MailHeader h{};
  auto put = [](auto& field, const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
  };
  put(h.sender, letter.from);
  put(h.recipient, letter.to);
  put(h.topic, letter.topic);
  put(h.body, letter.body);
  h.date = letter.date;
  h.time = letter.time;
  return file(reinterpret_cast<const uint8_t*>(&h), field(h.recipient));
}

int MailStore::unread(std::string_view user) const {
  Statement st(db_, "SELECT count(*) FROM mail WHERE recipient = ?1 AND is_read = 0");
  if (!st) return 0;
  st.bind(1, user);
  if (st.step() != SQLITE_ROW) return 0;
  return static_cast<int>(std::min<int64_t>(st.integer(0), INT32_MAX));
}

bool MailStore::remove_all(std::string_view user) {
  Statement st(db_, "DELETE FROM mail WHERE recipient = ?1");
  if (!st) return false;
  st.bind(1, user);
  return st.step() == SQLITE_DONE;
}

std::vector<MailStore::Entry> MailStore::list(std::string_view user) const {
  std::vector<Entry> out;
  std::string sql =
      std::string("SELECT ") + kColumns + " FROM mail WHERE recipient = ?1 ORDER BY id";
  Statement st(db_, sql.c_str());
  if (!st) return out;
  st.bind(1, user);
  while (st.step() == SQLITE_ROW) out.push_back(entry_of(st));
  return out;
}

std::optional<MailStore::Entry> MailStore::read(int64_t id, std::string_view user, bool mark) {
  std::string sql =
      std::string("SELECT ") + kColumns + " FROM mail WHERE id = ?1 AND recipient = ?2";
  Statement st(db_, sql.c_str());
  if (!st) return std::nullopt;
  st.bind(1, id);
  st.bind(2, user);
  if (st.step() != SQLITE_ROW) return std::nullopt;
  Entry e = entry_of(st);
  if (!mark) return e;
  Statement marking(db_, "UPDATE mail SET is_read = 1 WHERE id = ?1");
  if (!marking) return std::nullopt;
  marking.bind(1, id);
  if (marking.step() != SQLITE_DONE) return std::nullopt;
  e.read = true;
  return e;
}

bool MailStore::remove(int64_t id, std::string_view user) {
  Statement st(db_, "DELETE FROM mail WHERE id = ?1 AND recipient = ?2");
  if (!st) return false;
  st.bind(1, id);
  st.bind(2, user);
  return st.step() == SQLITE_DONE && sqlite3_changes(db_) > 0;
}

}  // namespace quindora::mail
