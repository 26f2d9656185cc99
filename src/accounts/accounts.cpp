#include "accounts/accounts.h"

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace quindora::accounts {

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
    "  id TEXT PRIMARY KEY COLLATE NOCASE, hash TEXT NOT NULL);";

host::FileDefinition account_definition() {
  host::FileDefinition def;
  def.name = "accounts";
  def.record_length = host::kAccountRecordSize;
  def.keys.push_back(host::KeyDefinition{{host::KeySegment{0, host::kUserIdSize, true}}, true});
  return def;
}

// A prepared statement that finalizes itself.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Statement& text(int i, std::string_view v) {
    if (stmt_) sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& blob(int i, const void* data, int size) {
    if (stmt_) sqlite3_bind_blob(stmt_, i, data, size, SQLITE_TRANSIENT);
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  // One step: SQLITE_ROW, SQLITE_DONE or an error code.
  int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  bool run() { return step() == SQLITE_DONE; }
  std::string column_text(int i) {
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
  }
  const void* column_blob(int i, int* size) {
    *size = sqlite3_column_bytes(stmt_, i);
    return sqlite3_column_blob(stmt_, i);
  }
  int changes() const { return sqlite3_changes(sqlite3_db_handle(stmt_)); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

void put_text(AccountBytes* record, int at, int size, std::string_view text) {
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(record->data() + at, text.data(), n);
}

std::string id_of(const AccountBytes& record) {
  const char* p = reinterpret_cast<const char*>(record.data());
  size_t n = 0;
  while (n < static_cast<size_t>(host::kUserIdSize) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// The key value of the account file for an id: 30 bytes, zero-padded.
std::array<char, host::kUserIdSize> key_of(std::string_view id) {
  std::array<char, host::kUserIdSize> key{};
  std::memcpy(key.data(), id.data(), std::min(id.size(), key.size() - 1));
  return key;
}

// LIKE pattern for ids starting with `prefix`, '\' escaping the wildcards.
std::string like_prefix(std::string_view prefix) {
  std::string out;
  for (char c : prefix) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// Runs `body` in a transaction of its own unless a host call's is open.
template <typename Body>
bool in_transaction(store::Store& store, Body&& body) {
  if (store.in_transaction()) return body();
  store.begin();
  if (!body()) {
    store.rollback();
    return false;
  }
  return store.commit();
}

}  // namespace

uint8_t clamp_screen_length(int lines) {
  if (lines == 2) return 2;
  return static_cast<uint8_t>(std::clamp(lines, 16, 255));
}

Accounts::Accounts(store::Store& store) : store_(store) {
  if (sodium_init() < 0) {
    // Without libsodium no password can be hashed; verify_password and
    // set_password then fail closed.
  }
  sqlite3_exec(store_.db(), kSchema, nullptr, nullptr, nullptr);
  file_ = store_.open_file(account_definition());
}

bool Accounts::valid_id(std::string_view id) {
  if (id.empty() || id.size() >= static_cast<size_t>(host::kUserIdSize)) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

AccountBytes Accounts::make_record(const AccountData& data) {
  AccountBytes record{};
  put_text(&record, kIdAt, host::kUserIdSize, data.id);
  put_text(&record, kFullNameAt, kTextFieldSize, data.full_name);
  put_text(&record, kCompanyAt, kTextFieldSize, data.company);
  put_text(&record, kAddressAt, kTextFieldSize, data.address);
  put_text(&record, kCityAt, kTextFieldSize, data.city);
  put_text(&record, kPhoneAt, kPhoneSize, data.phone);
  record[kScreenLengthAt] = clamp_screen_length(data.screen_length);
  record[kSexAt] = static_cast<uint8_t>(data.sex);
  return record;
}

bool Accounts::create(const AccountData& data, std::string* error) {
  auto fail = [&](const char* why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!valid_id(data.id)) return fail("a user id is 1 to 29 characters without blanks");
  if (exists(data.id)) return fail("that user id is taken");
  AccountBytes record = make_record(data);
  bool ok = in_transaction(store_, [&] {
    Statement insert(store_.db(), "INSERT INTO host_accounts (id, record) VALUES (?1, ?2)");
    if (!insert.text(1, data.id).blob(2, record.data(), host::kAccountRecordSize).run()) {
      return false;
    }
    store_.select_file(file_);
    return store_.insert(record.data());
  });
  return ok || fail("the account could not be stored");
}

bool Accounts::exists(std::string_view id) {
  return load(id).has_value();
}

std::optional<AccountBytes> Accounts::load(std::string_view id) {
  if (id.empty()) return std::nullopt;
  Statement query(store_.db(), "SELECT record FROM host_accounts WHERE id = ?1");
  if (query.text(1, id).step() != SQLITE_ROW) return std::nullopt;
  int size = 0;
  const void* blob = query.column_blob(0, &size);
  AccountBytes record{};
  if (blob == nullptr || size != host::kAccountRecordSize) return std::nullopt;
  std::memcpy(record.data(), blob, record.size());
  return record;
}

bool Accounts::update(const AccountBytes& record) {
  std::string id = id_of(record);
  if (!exists(id)) return false;
  return in_transaction(store_, [&] {
    Statement write(store_.db(), "UPDATE host_accounts SET record = ?2 WHERE id = ?1");
    if (!write.text(1, id).blob(2, record.data(), host::kAccountRecordSize).run()) return false;
    std::array<char, host::kUserIdSize> key = key_of(id);
    store_.select_file(file_);
    if (!store_.acquire(nullptr, key.data(), 0, host::kEqual)) return store_.insert(record.data());
    return store_.update(record.data());
  });
}

bool Accounts::remove(std::string_view id) {
  if (!exists(id)) return false;
  return in_transaction(store_, [&] {
    for (const char* sql :
         {"DELETE FROM host_accounts WHERE id = ?1", "DELETE FROM host_keys WHERE id = ?1",
          "DELETE FROM host_passwords WHERE id = ?1"}) {
      Statement del(store_.db(), sql);
      if (!del.text(1, id).run()) return false;
    }
    std::array<char, host::kUserIdSize> key = key_of(id);
    store_.select_file(file_);
    if (store_.acquire(nullptr, key.data(), 0, host::kEqual)) return store_.delete_current();
    return true;
  });
}

std::vector<std::string> Accounts::ids(std::string_view prefix, size_t limit) {
  std::vector<std::string> out;
  Statement query(store_.db(),
                  "SELECT id FROM host_accounts WHERE id LIKE ?1 ESCAPE '\\' "
                  "ORDER BY id COLLATE NOCASE LIMIT ?2");
  query.text(1, like_prefix(prefix))
      .integer(2, limit > static_cast<size_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(limit));
  while (query.step() == SQLITE_ROW) out.push_back(query.column_text(0));
  return out;
}

bool Accounts::set_password(std::string_view id, std::string_view password) {
  if (!exists(id)) return false;
  std::optional<std::string> hash = make_password_hash(password);
  if (!hash) return false;
  bool ok = store_password_hash(id, *hash);
  sodium_memzero(hash->data(), hash->size());
  return ok;
}

bool Accounts::verify_password(std::string_view id, std::string_view password) {
  std::optional<std::string> hash = password_hash(id);
  return hash && hash_matches(*hash, password);
}

std::optional<std::string> Accounts::password_hash(std::string_view id) {
  Statement query(store_.db(), "SELECT hash FROM host_passwords WHERE id = ?1");
  if (query.text(1, id).step() != SQLITE_ROW) return std::nullopt;
  return query.column_text(0);
}

bool Accounts::store_password_hash(std::string_view id, const std::string& hash) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || !exists(id)) return false;
  return in_transaction(store_, [&] {
    Statement write(store_.db(),
                    "INSERT INTO host_passwords (id, hash) VALUES (?1, ?2) "
                    "ON CONFLICT (id) DO UPDATE SET hash = excluded.hash");
    return write.text(1, id).text(2, hash).run();
  });
}

bool Accounts::hash_matches(const std::string& hash, std::string_view password) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // Argon2id only: a hash of a weaker kind put into the table is no key.
  return crypto_pwhash_argon2id_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::optional<std::string> Accounts::make_password_hash(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_argon2id_str(hash, password.data(), password.size(),
                                 crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                 crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  std::string out(hash);
  sodium_memzero(hash, sizeof hash);
  return out;
}

bool Accounts::grant_key(std::string_view id, std::string_view key) {
  if (key.empty() || !exists(id)) return false;
  return in_transaction(store_, [&] {
    Statement write(store_.db(), "INSERT OR IGNORE INTO host_keys (id, key) VALUES (?1, ?2)");
    return write.text(1, id).text(2, key).run();
  });
}

bool Accounts::revoke_key(std::string_view id, std::string_view key) {
  bool removed = false;
  in_transaction(store_, [&] {
    Statement del(store_.db(), "DELETE FROM host_keys WHERE id = ?1 AND key = ?2");
    bool ok = del.text(1, id).text(2, key).run();
    removed = ok && del.changes() > 0;
    return ok;
  });
  return removed;
}

bool Accounts::has_key(std::string_view id, std::string_view key) {
  Statement query(store_.db(), "SELECT 1 FROM host_keys WHERE id = ?1 AND key = ?2");
  return query.text(1, id).text(2, key).step() == SQLITE_ROW;
}

std::vector<std::string> Accounts::keys(std::string_view id) {
  std::vector<std::string> out;
  Statement query(store_.db(), "SELECT key FROM host_keys WHERE id = ?1 ORDER BY key");
  query.text(1, id);
  while (query.step() == SQLITE_ROW) out.push_back(query.column_text(0));
  return out;
}

}  // namespace quindora::accounts
