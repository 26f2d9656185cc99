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

class AccountTable {
 public:
  virtual ~AccountTable() = default;
  AccountTable(const AccountTable&) = delete;
  AccountTable& operator=(const AccountTable&) = delete;

  // Adds the record under `id`; false when the id is taken or the write
  // failed.
  [[nodiscard]] virtual bool insert(std::string_view id, std::span<const uint8_t> record) = 0;
  // The record stored under `id`; nothing when there is none.
  [[nodiscard]] virtual std::optional<std::vector<uint8_t>> record(std::string_view id) = 0;
  // Replaces the record of an existing id; false when the write failed.
  [[nodiscard]] virtual bool update(std::string_view id, std::span<const uint8_t> record) = 0;
  // Removes the id's record, keys, SSH keys and password hash; false when a write
  // failed.
  [[nodiscard]] virtual bool remove(std::string_view id) = 0;
  // Ids starting with `prefix`, in order, at most `limit`.
  [[nodiscard]] virtual std::vector<std::string> ids(std::string_view prefix, size_t limit) = 0;

  // The stored password hash; nothing without one.
  [[nodiscard]] virtual std::optional<std::string> password_hash(std::string_view id) = 0;
  // Stores or replaces the hash; false when the write failed.
  [[nodiscard]] virtual bool set_password_hash(std::string_view id, std::string_view hash) = 0;

  // Whether the user chose colour (true) or plain text; nothing when the
  // user has not chosen.
  [[nodiscard]] virtual std::optional<bool> colour(std::string_view id) = 0;
  // Stores the choice; false when the write failed.
  [[nodiscard]] virtual bool set_colour(std::string_view id, bool colour) = 0;

  // Adds the key (already there counts as done); false when the write failed.
  [[nodiscard]] virtual bool grant_key(std::string_view id, std::string_view key) = 0;
  // Removes the key; false when it was not there or the write failed.
  [[nodiscard]] virtual bool revoke_key(std::string_view id, std::string_view key) = 0;
  [[nodiscard]] virtual bool has_key(std::string_view id, std::string_view key) = 0;
  // The id's keys in order.
  [[nodiscard]] virtual std::vector<std::string> keys(std::string_view id) = 0;

  // SSH public keys: type name, base64 blob and comment, in the order
  // added. Adding one the id holds is refused (false); so is removing one
  // it does not.
  struct SshKeyRow {
    std::string type, blob, comment;
  };
  [[nodiscard]] virtual bool add_ssh_key(std::string_view id, const SshKeyRow& key) = 0;
  [[nodiscard]] virtual bool remove_ssh_key(std::string_view id, std::string_view blob) = 0;
  [[nodiscard]] virtual bool has_ssh_key(std::string_view id, std::string_view type,
                                         std::string_view blob) = 0;
  [[nodiscard]] virtual std::vector<SshKeyRow> ssh_keys(std::string_view id) = 0;

 protected:
  AccountTable() = default;
};

}  // namespace quindora::store
