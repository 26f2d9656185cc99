// The host's tables over the SQLite connection, as the SQLite store keeps
// them beside its record files.
#pragma once

#include "store/account_table.h"
#include "store/mail_table.h"
#include "store/presence_table.h"
#include "store/text_table.h"

namespace quindora::store {

// A forward declaration is enough because the tables hold only a reference; a source file that
// calls through it has to include connection.h itself.
class Connection;

// The one data member is a borrowed connection, so the table must not outlive it. SqliteStore
// declares its connection before its tables, and as members are destroyed in reverse order the
// tables go first.
class SqliteAccountTable final : public AccountTable {
 public:
  explicit SqliteAccountTable(Connection& db) : db_(db) {}

  // Creates the tables when missing. False (and *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] bool insert(std::string_view id, std::span<const uint8_t> record) override;
  // Hands back an owned vector, not a span, since the bytes of a column last only until its
  // statement steps or is reset.
  [[nodiscard]] std::optional<std::vector<uint8_t>> record(std::string_view id) override;
  [[nodiscard]] bool update(std::string_view id, std::span<const uint8_t> record) override;
  [[nodiscard]] bool remove(std::string_view id) override;
  [[nodiscard]] std::vector<std::string> ids(std::string_view prefix, size_t limit) override;
  [[nodiscard]] std::optional<std::string> password_hash(std::string_view id) override;
  [[nodiscard]] bool set_password_hash(std::string_view id, std::string_view hash) override;
  // Two answers in one: the optional says whether there is a value, the bool inside what it is. An
  // if on the bare result asks only the first, so a stored false would pass as true.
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
  Connection& db_;
};

class SqliteMailTable final : public MailTable {
 public:
  explicit SqliteMailTable(Connection& db) : db_(db) {}

  // Creates the tables when missing. False (and *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] std::optional<int64_t> insert(const MailRow& mail) override;
  [[nodiscard]] std::vector<MailRow> for_recipient(std::string_view recipient) override;
  [[nodiscard]] std::optional<MailRow> find(int64_t id, std::string_view recipient) override;
  // Takes the id alone, where find() and remove() also take the recipient, so a caller that has to
  // know whose message it is asks find() first.
  [[nodiscard]] bool mark_read(int64_t id) override;
  [[nodiscard]] bool remove(int64_t id, std::string_view recipient) override;
  [[nodiscard]] int64_t unread(std::string_view recipient) override;
  [[nodiscard]] bool remove_all(std::string_view recipient) override;
  [[nodiscard]] std::optional<MailCounterRow> counters() override;
  [[nodiscard]] bool set_counters(const MailCounterRow& counters) override;

 private:
  Connection& db_;
};

class SqlitePresenceTable final : public PresenceTable {
 public:
  explicit SqlitePresenceTable(Connection& db) : db_(db) {}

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
  Connection& db_;
};

// Each text file is one row, its name and whole content, so changing part of a file is an UPDATE
// of that row. write() makes a missing row, while append(), cut() and move() need one to be there
// and answer false without it.
class SqliteTextTable final : public TextTable {
 public:
  explicit SqliteTextTable(Connection& db) : db_(db) {}

  // Creates the table when missing. False (and *error) when it cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] std::optional<std::string> read(std::string_view name, size_t max_bytes) override;
  // Answers 0 for a file that is there but empty and -1 when no row comes back, so existence is
  // tested with >= 0, as move() does.
  [[nodiscard]] int64_t size(std::string_view name) override;
  [[nodiscard]] bool write(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool append(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool cut(std::string_view name, int64_t size) override;
  [[nodiscard]] bool move(std::string_view from, std::string_view to) override;
  // True whenever the DELETE completes, even if no row had the name, so it does not tell whether
  // the file existed.
  [[nodiscard]] bool remove(std::string_view name) override;
  [[nodiscard]] std::vector<std::string> names(std::string_view prefix) override;

 private:
  Connection& db_;
};

}  // namespace quindora::store
