// The host's account tables in the store: each account's record under its
// id, its access keys and its password hash. Ids and key names compare
// without regard to letter case. The tables share the host call's
// transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::store {

class Connection;

class AccountTable {
 public:
  explicit AccountTable(Connection& db) : db_(db) {}
  AccountTable(const AccountTable&) = delete;
  AccountTable& operator=(const AccountTable&) = delete;

  // Creates the tables when missing. False (and *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  // Adds the record under `id`; false when the id is taken or the write
  // failed.
  [[nodiscard]] bool insert(std::string_view id, std::span<const uint8_t> record);
  // The record stored under `id`; nothing when there is none.
  [[nodiscard]] std::optional<std::vector<uint8_t>> record(std::string_view id);
  // Replaces the record of an existing id; false when the write failed.
  [[nodiscard]] bool update(std::string_view id, std::span<const uint8_t> record);
  // Removes the id's record, keys, SSH keys and password hash; false when a write
  // failed.
  [[nodiscard]] bool remove(std::string_view id);
  // Ids starting with `prefix`, in order, at most `limit`.
  [[nodiscard]] std::vector<std::string> ids(std::string_view prefix, size_t limit);

  // The stored password hash; nothing without one.
  [[nodiscard]] std::optional<std::string> password_hash(std::string_view id);
  // Stores or replaces the hash; false when the write failed.
  [[nodiscard]] bool set_password_hash(std::string_view id, std::string_view hash);

  // Whether the user chose colour (true) or plain text; nothing when the
  // user has not chosen.
  [[nodiscard]] std::optional<bool> colour(std::string_view id);
  // Stores the choice; false when the write failed.
  [[nodiscard]] bool set_colour(std::string_view id, bool colour);

  // Adds the key (already there counts as done); false when the write failed.
  [[nodiscard]] bool grant_key(std::string_view id, std::string_view key);
  // Removes the key; false when it was not there or the write failed.
  [[nodiscard]] bool revoke_key(std::string_view id, std::string_view key);
  [[nodiscard]] bool has_key(std::string_view id, std::string_view key);
  // The id's keys in order.
  [[nodiscard]] std::vector<std::string> keys(std::string_view id);

  // SSH public keys: type name, base64 blob and comment, in the order
  // added. Adding one the id holds is refused (false); so is removing one
  // it does not.
  struct SshKeyRow {
    std::string type, blob, comment;
  };
  [[nodiscard]] bool add_ssh_key(std::string_view id, const SshKeyRow& key);
  [[nodiscard]] bool remove_ssh_key(std::string_view id, std::string_view blob);
  [[nodiscard]] bool has_ssh_key(std::string_view id, std::string_view type, std::string_view blob);
  [[nodiscard]] std::vector<SshKeyRow> ssh_keys(std::string_view id);

 private:
  Connection& db_;
};

}  // namespace quindora::store
