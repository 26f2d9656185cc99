// The host's user accounts: the 338-byte account records in a record file
// of the store (so the module reads them like its own files), the access
// keys each user holds, and the password hashes (Argon2id, never stored or
// logged in the clear). User ids compare without regard to letter case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/account.h"
#include "host/channel_services.h"
#include "host/charset.h"
#include "store/store.h"

namespace quindora::accounts {

using AccountBytes = std::array<uint8_t, host::kAccountRecordSize>;

// The fields of an account a user gives at sign-up.
struct AccountData {
  std::string id;  // 1..29 characters
  std::string full_name, company, address, city, phone;
  char sex = 0;            // 'M', 'F' or 0
  int screen_length = 24;  // stored clamped to 16..255
};

// Byte positions in the account record, as host::AccountRecord lays it
// out for host and module alike.
enum AccountField : int {
  kIdAt = offsetof(host::AccountRecord, user_id),
  kFullNameAt = offsetof(host::AccountRecord, full_name),
  kCompanyAt = offsetof(host::AccountRecord, company),
  kAddressAt = offsetof(host::AccountRecord, address),
  kCityAt = offsetof(host::AccountRecord, city),
  kPhoneAt = offsetof(host::AccountRecord, phone),
  kScreenLengthAt = offsetof(host::AccountRecord, screen_length),
  kSexAt = offsetof(host::AccountRecord, sex),
  kCharsetAt = offsetof(host::AccountRecord, charset),
};
constexpr int kTextFieldSize = static_cast<int>(host::kAccountTextSize);
constexpr int kPhoneSize = static_cast<int>(host::kAccountPhoneSize);

// Screen length as the host keeps it: 2 stays 2 (meaning 24), anything
// else is clamped to 16..255.
uint8_t clamp_screen_length(int lines);

class Accounts {
 public:
  // Opens (creating when missing) the account file "accounts" in the store,
  // whose account tables hold the keys and passwords. Null (and *error set)
  // when the password library does not start or the file cannot be opened.
  [[nodiscard]] static std::unique_ptr<Accounts> open(store::Store& store, std::string* error);
  Accounts(const Accounts&) = delete;
  Accounts& operator=(const Accounts&) = delete;

  // The account file's handle in the store.
  host::FileHandle file() const { return file_; }

  // Whether a valid id: 1..29 bytes of UTF-8 in composed form (NFC) whose
  // every character shows (letters of any script, digits, signs; no blank,
  // no control, nothing invisible), and not NEW, which asks to sign up.
  // kIdRule says so to the user.
  static bool valid_id(std::string_view id);
  static constexpr const char* kIdRule =
      "a user id is 1 to 29 bytes without blanks: letters of any script, digits or signs "
      "(a letter outside A-Z takes 2 to 4 bytes), and not NEW";
  // Builds the record of the data (texts cut to their fields).
  static AccountBytes make_record(const AccountData& data);

  // Adds the account; false (and *error) when the id is invalid or taken.
  // Ids are one account when their key forms are (host::utf8::key_form):
  // "Zoe" is taken while "Zoë" has an account, and the other way round.
  [[nodiscard]] bool create(const AccountData& data, std::string* error);
  [[nodiscard]] bool exists(std::string_view id);
  // The id as its account has it, for an id of the same key form (case and
  // accents folded: "zoe" gives "Zoë"); `id` itself when no account has one.
  [[nodiscard]] std::string stored_id(std::string_view id);
  // The account record, found by the id's key form, so that "zoe" finds
  // "Zoë" (as every call here that takes an id); its id as stored.
  [[nodiscard]] std::optional<AccountBytes> load(std::string_view id);
  // Rewrites the record of the account with the record's id.
  [[nodiscard]] bool update(const AccountBytes& record);
  // Removes the account, its keys and its password.
  [[nodiscard]] bool remove(std::string_view id);
  // Ids in order, optionally only those starting with `prefix`
  // (case-insensitive), at most `limit`.
  [[nodiscard]] std::vector<std::string> ids(std::string_view prefix = {}, size_t limit = SIZE_MAX);

  // Stores the Argon2id hash of the password. False when there is no such
  // account or hashing failed.
  [[nodiscard]] bool set_password(std::string_view id, std::string_view password);
  // Whether the password matches the stored hash (false without one).
  [[nodiscard]] bool verify_password(std::string_view id, std::string_view password);

  // The same in two halves, so that the slow hashing can run away from the
  // thread that owns the store: the stored hash (nothing without one), and
  // the pure checks and hashing, safe on any thread.
  [[nodiscard]] std::optional<std::string> password_hash(std::string_view id);
  [[nodiscard]] bool store_password_hash(std::string_view id, const std::string& hash);
  // Passwords are hashed in composed form (NFC); a hash of the bytes as
  // typed, from before, matches them too.
  [[nodiscard]] static bool hash_matches(const std::string& hash, std::string_view password);
  [[nodiscard]] static std::optional<std::string> make_password_hash(std::string_view password);

  // The user's choice of colour (true) or plain text, kept beside the
  // account record; nothing before the user has chosen.
  [[nodiscard]] std::optional<bool> colour(std::string_view id);
  [[nodiscard]] bool set_colour(std::string_view id, bool colour);
  // The user's choice of character set, kept in the account record;
  // nothing before the user has chosen.
  [[nodiscard]] std::optional<host::Charset> charset(std::string_view id);
  [[nodiscard]] bool set_charset(std::string_view id, host::Charset set);

  // Access keys (names compared without regard to case).
  [[nodiscard]] bool grant_key(std::string_view id, std::string_view key);
  [[nodiscard]] bool revoke_key(std::string_view id, std::string_view key);
  [[nodiscard]] bool has_key(std::string_view id, std::string_view key);
  [[nodiscard]] std::vector<std::string> keys(std::string_view id);

  // SSH public keys a user may log in with: the key type's name (such as
  // "ssh-ed25519"), the key in base64 as in an authorized-keys line, and
  // its comment.
  struct SshKey {
    std::string type, blob, comment;
  };
  // Adds the key; false when there is no such account or it holds it.
  bool add_ssh_key(std::string_view id, const SshKey& key);
  // Removes the key with that blob; false when the user did not hold it.
  bool remove_ssh_key(std::string_view id, std::string_view blob);
  bool has_ssh_key(std::string_view id, std::string_view type, std::string_view blob);
  // In the order they were added.
  std::vector<SshKey> ssh_keys(std::string_view id);

 private:
  Accounts(store::Store& store, host::FileHandle file)
      : store_(store), table_(store.account_table()), file_(file) {}

  store::Store& store_;
  store::AccountTable& table_;
  host::FileHandle file_;
};

}  // namespace quindora::accounts
