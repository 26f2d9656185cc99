/*
 * Keeps each account in two places of the store: the account table, which also holds password
 * hashes, access keys, SSH keys and the colour choice, and a record file whose key is the user id.
 * Creating, updating and removing an account change both inside one transaction. Calls that take
 * an id first turn it into the spelling found through the file's folding key, then ask the table
 * under that spelling. Passwords are composed before hashing, and the hashing helpers touch no
 * store state.
 */
#include "accounts/accounts.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "host/utf8.h"

namespace quindora::accounts {

namespace {

// The single key starts at byte 0 and spans the id field, so key_of builds a buffer of just that
// size and lookups name key 0.
host::FileDefinition account_definition() {
  host::FileDefinition def;
  def.name = "accounts";
  def.record_length = host::kAccountRecordSize;
  def.keys.push_back(host::KeyDefinition{{host::KeySegment{0, host::kUserIdSize, true}}, true});
  return def;
}

// The limit of size - 1 leaves room for a closing zero, but none is written here: the record must
// already be zeroed, as make_record does.
void put_text(AccountBytes* record, int at, int size, std::string_view text) {
  size_t n = host::utf8::fit(text, static_cast<size_t>(size - 1));
  std::memcpy(record->data() + at, text.data(), n);
}

// The length bound keeps the scan inside the field even when an id fills it without a closing
// zero.
std::string id_of(const AccountBytes& record) {
  const char* p = reinterpret_cast<const char*>(record.data());
  size_t n = 0;
  while (n < static_cast<size_t>(host::kUserIdSize) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// The key value of the account file for an id: 30 bytes, zero-padded.
std::array<char, host::kUserIdSize> key_of(std::string_view id) {
  std::array<char, host::kUserIdSize> key{};
  // An id longer than 29 bytes would be cut, not refused, so callers that take outside input check
  // the length first, as stored_id does.
  std::memcpy(key.data(), id.data(), std::min(id.size(), key.size() - 1));
  return key;
}

// Runs `body` in a transaction of its own unless a host call's is open;
// again, a few times, when another host's transaction got in its way.
template <typename Body>
bool in_transaction(store::Store& store, Body&& body) {
  // Inside an open transaction a failure is only reported; undoing the work is left to whoever
  // began it.
  if (store.in_transaction()) return body();
  constexpr int kRetries = 4;
  // With kRetries at 4 the attempts run from 0 to 4, so `body` may run five times. It must
  // therefore bear repeating and change nothing outside the store that a rollback would not undo.
  for (int attempt = 0;; ++attempt) {
    if (!store.begin()) return false;
    if (body()) {
      if (store.commit()) return true;
    } else {
      store.rollback();
    }
    if (attempt >= kRetries || !store.retryable()) return false;
  }
}

// A password in composed form (NFC), so that "ä" typed as one character or
// as "a" and its diaeresis is the same password on every transport; wiped
// when done.
struct Composed {
  explicit Composed(std::string_view password) : text(host::utf8::nfc(password)) {}
  // A plain memset on memory about to be freed may be optimised away; sodium_memzero is not.
  ~Composed() { sodium_memzero(text.data(), text.size()); }
  Composed(const Composed&) = delete;
  Composed& operator=(const Composed&) = delete;
  std::string text;
};

}  // namespace

// The upper bound is what the record's single byte can hold: 0 becomes 16, 300 becomes 255, and 2
// passes through.
uint8_t clamp_screen_length(int lines) {
  if (lines == 2) return 2;
  return static_cast<uint8_t>(std::clamp(lines, 16, 255));
}

std::unique_ptr<Accounts> Accounts::open(store::Store& store, std::string* error) {
  auto fail = [error](const char* why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  // No password could be hashed or checked without it.
  if (sodium_init() < 0) return fail("the password library does not start");
  host::FileHandle file = store.open_file(account_definition());
  if (file == host::kNoFile) return fail("the account file cannot be opened");
  return std::unique_ptr<Accounts>(new Accounts(store, file));
}

bool Accounts::valid_id(std::string_view id) {
  if (id.empty() || id.size() >= static_cast<size_t>(host::kUserIdSize)) return false;
  // Validity is tested first, so that composing here and decoding below work on well-formed UTF-8.
  if (!host::utf8::valid(id) || host::utf8::nfc(id) != id) return false;
  // NEW is how a caller asks to sign up, by telnet and SSH alike.
  if (id.size() == 3 && (id[0] | 0x20) == 'n' && (id[1] | 0x20) == 'e' && (id[2] | 0x20) == 'w')
    return false;
  for (std::string_view rest = id; !rest.empty();) {
    host::utf8::Decoded d = host::utf8::decode(rest);
    if (!host::utf8::visible(d.code)) return false;
    rest.remove_prefix(d.length);
  }
  return true;
}

AccountBytes Accounts::make_record(const AccountData& data) {
  // Zeroing closes each text field and leaves the charset byte 0, which charset() reads as no
  // choice made.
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
  if (!valid_id(data.id)) return fail(kIdRule);
  if (exists(data.id)) return fail("that user id is taken");
  AccountBytes record = make_record(data);
  // The table row and the file record must appear together: stored_id searches the file, load
  // reads the table.
  bool ok = in_transaction(store_, [&] {
    if (!table_.insert(data.id, record)) return false;
    store_.select_file(file_);
    return store_.insert(record.data());
  });
  return ok || fail("the account could not be stored");
}

std::string Accounts::stored_id(std::string_view id) {
  // An id that cannot fit the key has no account, so it goes back unchanged instead of being cut
  // to match a shorter one.
  if (id.empty() || id.size() >= static_cast<size_t>(host::kUserIdSize)) return std::string(id);
  // The account file's key folds case and accents: "zoe" finds "Zoë". The
  // selection is the module's when this runs inside its call.
  host::FileHandle before = store_.selected_file();
  std::array<char, host::kUserIdSize> key = key_of(id);
  AccountBytes record{};
  store_.select_file(file_);
  bool found = store_.acquire(record.data(), key.data(), 0, host::kEqual);
  store_.select_file(before);
  return found ? id_of(record) : std::string(id);
}

bool Accounts::exists(std::string_view id) {
  return load(id).has_value();
}

std::optional<AccountBytes> Accounts::load(std::string_view id) {
  if (id.empty()) return std::nullopt;
  std::optional<std::vector<uint8_t>> stored = table_.record(stored_id(id));
  AccountBytes record{};
  // A stored record of another size counts as no account, which also keeps the copy below within
  // bounds.
  if (!stored || stored->size() != record.size()) return std::nullopt;
  std::memcpy(record.data(), stored->data(), record.size());
  return record;
}

bool Accounts::update(const AccountBytes& record) {
  // The id comes from the record itself, so a caller changes a loaded record and passes it back
  // whole.
  std::string id = id_of(record);
  if (!exists(id)) return false;
  return in_transaction(store_, [&] {
    if (!table_.update(stored_id(id), record)) return false;
    std::array<char, host::kUserIdSize> key = key_of(id);
    store_.select_file(file_);
    // The acquire makes the file's record the current one for the update below; when the file
    // lacks it, the record is added instead.
    if (!store_.acquire(nullptr, key.data(), 0, host::kEqual)) return store_.insert(record.data());
    return store_.update(record.data());
  });
}

bool Accounts::remove(std::string_view id) {
  if (!exists(id)) return false;
  return in_transaction(store_, [&] {
    // The table goes first because stored_id needs the file's record to find the spelling; with
    // that gone, "zoe" would no longer lead to "Zoë".
    if (!table_.remove(stored_id(id))) return false;
    std::array<char, host::kUserIdSize> key = key_of(id);
    store_.select_file(file_);
    if (store_.acquire(nullptr, key.data(), 0, host::kEqual)) return store_.delete_current();
    return true;
  });
}

std::vector<std::string> Accounts::ids(std::string_view prefix, size_t limit) {
  return table_.ids(prefix, limit);
}

bool Accounts::set_password(std::string_view id, std::string_view password) {
  // Checked before hashing, which is slow on purpose, so an unknown id costs little.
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
  return table_.password_hash(stored_id(id));
}

bool Accounts::store_password_hash(std::string_view id, const std::string& hash) {
  // crypto_pwhash_STRBYTES counts the closing zero, so a usable hash is strictly shorter.
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES || !exists(id)) return false;
  return in_transaction(store_, [&] { return table_.set_password_hash(stored_id(id), hash); });
}

bool Accounts::hash_matches(const std::string& hash, std::string_view password) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // Argon2id only: a hash of a weaker kind put into the table is no key.
  auto matches = [&](std::string_view p) {
    // The salt and cost settings are read from the hash string itself, so hashes made with other
    // limits still verify.
    return crypto_pwhash_argon2id_str_verify(hash.c_str(), p.data(), p.size()) == 0;
  };
  Composed composed(password);
  // The second try runs only when composing changed the bytes, so a wrong password costs a second
  // slow hash only in that case.
  if (matches(composed.text)) return true;
  // A hash made before passwords were composed holds the bytes as typed.
  return composed.text != password && matches(password);
}

std::optional<std::string> Accounts::make_password_hash(std::string_view password) {
  char hash[crypto_pwhash_STRBYTES];
  Composed composed(password);
  // Each call draws a fresh salt, so equal passwords give different strings and hashes cannot be
  // compared directly. Failure usually means the memory could not be had.
  if (crypto_pwhash_argon2id_str(hash, composed.text.data(), composed.text.size(),
                                 crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                 crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE) != 0) {
    return std::nullopt;
  }
  std::string out(hash);
  // Only the local buffer is wiped; the returned copy is the caller's to clear, as set_password
  // does.
  sodium_memzero(hash, sizeof hash);
  return out;
}

bool Accounts::grant_key(std::string_view id, std::string_view key) {
  if (key.empty() || !exists(id)) return false;
  return in_transaction(store_, [&] { return table_.grant_key(stored_id(id), key); });
}

bool Accounts::revoke_key(std::string_view id, std::string_view key) {
  return in_transaction(store_, [&] { return table_.revoke_key(stored_id(id), key); });
}

std::optional<host::Charset> Accounts::charset(std::string_view id) {
  std::optional<AccountBytes> record = load(id);
  if (!record) return std::nullopt;
  uint8_t kept = (*record)[kCharsetAt];
  // The byte holds the character set plus one: 1 gives set 0, kCharsetCount gives the last, and 0
  // or anything larger counts as not chosen.
  if (kept == 0 || kept > host::kCharsetCount) return std::nullopt;
  return static_cast<host::Charset>(kept - 1);
}

bool Accounts::set_charset(std::string_view id, host::Charset set) {
  std::optional<AccountBytes> record = load(id);
  if (!record) return false;
  (*record)[kCharsetAt] = static_cast<uint8_t>(static_cast<int>(set) + 1);
  // Going through update rewrites the whole record in both table and file, so the two stay alike.
  return update(*record);
}

std::optional<bool> Accounts::colour(std::string_view id) {
  return table_.colour(stored_id(id));
}

bool Accounts::set_colour(std::string_view id, bool colour) {
  // The choice lives in the table alone, so the account record is not rewritten.
  return exists(id) && table_.set_colour(stored_id(id), colour);
}

bool Accounts::has_key(std::string_view id, std::string_view key) {
  return table_.has_key(stored_id(id), key);
}

std::vector<std::string> Accounts::keys(std::string_view id) {
  return table_.keys(stored_id(id));
}

bool Accounts::add_ssh_key(std::string_view id, const SshKey& key) {
  // Type and blob are required; the comment may be empty.
  if (key.type.empty() || key.blob.empty() || !exists(id)) return false;
  return in_transaction(store_, [&] {
    return table_.add_ssh_key(stored_id(id),
                              store::AccountTable::SshKeyRow{key.type, key.blob, key.comment});
  });
}

bool Accounts::remove_ssh_key(std::string_view id, std::string_view blob) {
  // The blob alone picks the key to remove, while has_ssh_key asks for the type as well.
  return in_transaction(store_, [&] { return table_.remove_ssh_key(stored_id(id), blob); });
}

bool Accounts::has_ssh_key(std::string_view id, std::string_view type, std::string_view blob) {
  return table_.has_ssh_key(stored_id(id), type, blob);
}

std::vector<Accounts::SshKey> Accounts::ssh_keys(std::string_view id) {
  std::vector<SshKey> out;
  for (auto& row : table_.ssh_keys(stored_id(id)))
    out.push_back(SshKey{row.type, row.blob, row.comment});
  return out;
}

}  // namespace quindora::accounts
