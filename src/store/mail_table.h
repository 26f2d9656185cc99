// The host's mail tables in the store: filed e-mail by recipient (compared
// without regard to letter case, as user ids are) and the one row of mail
// counters. They share the host call's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::store {

class Connection;

// One filed mail.
struct MailRow {
  int64_t id = 0;  // given by insert
  std::string from, to, topic, body, attachment;
  uint16_t flags = 0;
  uint16_t date = 0, time = 0;
  bool read = false;
  int32_t number = 0;  // the message number the header carried
};

// The lasting mail counters.
struct MailCounterRow {
  int32_t last_number = 0;
  int16_t count = 0;
};

class MailTable {
 public:
  explicit MailTable(Connection& db) : db_(db) {}
  MailTable(const MailTable&) = delete;
  MailTable& operator=(const MailTable&) = delete;

  // Creates the tables and the counters' row when missing. False (and
  // *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  // Files the mail (its id and read flag are not read); its new id, or
  // nothing when the write failed.
  [[nodiscard]] std::optional<int64_t> insert(const MailRow& mail);
  // The recipient's mail, oldest first.
  [[nodiscard]] std::vector<MailRow> for_recipient(std::string_view recipient);
  // The mail `id` when `recipient` is its recipient.
  [[nodiscard]] std::optional<MailRow> find(int64_t id, std::string_view recipient);
  // Marks the mail read; false when the write failed.
  [[nodiscard]] bool mark_read(int64_t id);
  // Deletes the mail `id` of `recipient`; false when there is none or the
  // write failed.
  [[nodiscard]] bool remove(int64_t id, std::string_view recipient);
  // How many of the recipient's mails are not read (0 when that cannot be
  // read).
  [[nodiscard]] int64_t unread(std::string_view recipient);
  // Deletes every mail of the recipient; false when the write failed.
  [[nodiscard]] bool remove_all(std::string_view recipient);

  // The stored counters; nothing when they cannot be read.
  [[nodiscard]] std::optional<MailCounterRow> counters();
  // Stores the counters; false when the write failed.
  [[nodiscard]] bool set_counters(const MailCounterRow& counters);

 private:
  Connection& db_;
};

}  // namespace quindora::store
