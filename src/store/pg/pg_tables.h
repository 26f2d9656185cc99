// The host's tables over the PostgreSQL connection, as the PostgreSQL
// store keeps them beside its record files. Every text is stored as bytea
// (user texts are bytes, not always valid in the database's encoding);
// ids compare by a second column holding them folded to lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/account_table.h"
#include "store/mail_table.h"
#include "store/presence_table.h"
#include "store/text_table.h"

namespace quindora::store {

class PgConnection;

// What a column "<name>_key" holds beside the text of <name>: the text
// with ASCII letters folded to lower case.
std::string fold_id(std::string_view s);

class PgAccountTable final : public AccountTable {
 public:
  explicit PgAccountTable(PgConnection& db) : db_(db) {}

  // Creates the tables when missing. False (and *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] bool insert(std::string_view id, std::span<const uint8_t> record) override;
  [[nodiscard]] std::optional<std::vector<uint8_t>> record(std::string_view id) override;
  [[nodiscard]] bool update(std::string_view id, std::span<const uint8_t> record) override;
  [[nodiscard]] bool remove(std::string_view id) override;
  [[nodiscard]] std::vector<std::string> ids(std::string_view prefix, size_t limit) override;
  [[nodiscard]] std::optional<std::string> password_hash(std::string_view id) override;
  [[nodiscard]] bool set_password_hash(std::string_view id, std::string_view hash) override;
  [[nodiscard]] std::optional<bool> colour(std::string_view id) override;
  [[nodiscard]] bool set_colour(std::string_view id, bool colour) override;
  [[nodiscard]] bool grant_key(std::string_view id, std::string_view key) override;
  [[nodiscard]] bool revoke_key(std::string_view id, std::string_view key) override;
  [[nodiscard]] bool has_key(std::string_view id, std::string_view key) override;
  [[nodiscard]] std::vector<std::string> keys(std::string_view id) override;
  [[nodiscard]] bool add_ssh_key(std::string_view id, const SshKeyRow& key) override;
  [[nodiscard]] bool remove_ssh_key(std::string_view id, std::string_view blob) override;
  [[nodiscard]] bool has_ssh_key(std::string_view id, std::string_view type,
                                 std::string_view blob) override;
  [[nodiscard]] std::vector<SshKeyRow> ssh_keys(std::string_view id) override;

 private:
  PgConnection& db_;
};

class PgMailTable final : public MailTable {
 public:
  explicit PgMailTable(PgConnection& db) : db_(db) {}

  // Creates the tables and the counters' row when missing. False (and
  // *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] std::optional<int64_t> insert(const MailRow& mail) override;
  [[nodiscard]] std::vector<MailRow> for_recipient(std::string_view recipient) override;
  [[nodiscard]] std::optional<MailRow> find(int64_t id, std::string_view recipient) override;
  [[nodiscard]] bool mark_read(int64_t id) override;
  [[nodiscard]] bool remove(int64_t id, std::string_view recipient) override;
  [[nodiscard]] int64_t unread(std::string_view recipient) override;
  [[nodiscard]] bool remove_all(std::string_view recipient) override;
  [[nodiscard]] std::optional<MailCounterRow> counters() override;
  [[nodiscard]] bool set_counters(const MailCounterRow& counters) override;
  [[nodiscard]] bool shared_numbers() const override { return true; }
  [[nodiscard]] std::optional<int64_t> reserve_numbers() override;

 private:
  PgConnection& db_;
};

class PgPresenceTable final : public PresenceTable {
 public:
  explicit PgPresenceTable(PgConnection& db) : db_(db) {}

  // Creates the tables when missing. False (and *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] bool clear() override;
  [[nodiscard]] bool logged_on(const OnLineRow& row) override;
  [[nodiscard]] bool logged_off(std::string_view id) override;
  [[nodiscard]] std::vector<OnLineRow> on_line() override;
  [[nodiscard]] bool is_on_line(std::string_view id) override;
  [[nodiscard]] std::optional<int64_t> last_logon(std::string_view id) override;
  [[nodiscard]] bool forget(std::string_view id) override;
  [[nodiscard]] bool post_broadcast(std::string_view text) override;
  [[nodiscard]] std::vector<std::string> take_broadcasts() override;

 private:
  PgConnection& db_;
};

// Every write adds to `changes`, the store's count of rows changed. While
// `*call` is not 0 (the number of a call's transaction, see PgStore), the
// sizes it read or wrote are kept for that transaction alone.
class PgTextTable final : public TextTable {
 public:
  PgTextTable(PgConnection& db, int64_t& changes, const uint64_t* call = nullptr)
      : db_(db), changes_(changes), call_(call) {}

  // Creates the table when missing. False (and *error) when it cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] std::optional<std::string> read(std::string_view name, size_t max_bytes) override;
  [[nodiscard]] int64_t size(std::string_view name) override;
  [[nodiscard]] bool write(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool append(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool cut(std::string_view name, int64_t size) override;
  [[nodiscard]] bool move(std::string_view from, std::string_view to) override;
  [[nodiscard]] bool remove(std::string_view name) override;
  [[nodiscard]] std::vector<std::string> names(std::string_view prefix) override;

 private:
  // The size kept for `name` in the running call, if any.
  std::optional<int64_t> kept_size(std::string_view name);
  // Keeps `size` (-1: no such file) for `name`, or forgets it (nullopt).
  void keep_size(std::string_view name, std::optional<int64_t> size);

  PgConnection& db_;
  int64_t& changes_;
  const uint64_t* call_;
  std::unordered_map<std::string, int64_t> sizes_;
  uint64_t sizes_of_ = 0;
};

}  // namespace quindora::store
