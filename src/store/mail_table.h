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
  virtual ~MailTable() = default;
  MailTable(const MailTable&) = delete;
  MailTable& operator=(const MailTable&) = delete;

  // Files the mail (its id and read flag are not read); its new id, or
  // nothing when the write failed.
  [[nodiscard]] virtual std::optional<int64_t> insert(const MailRow& mail) = 0;
  // The recipient's mail, oldest first.
  [[nodiscard]] virtual std::vector<MailRow> for_recipient(std::string_view recipient) = 0;
  // The mail `id` when `recipient` is its recipient.
  [[nodiscard]] virtual std::optional<MailRow> find(int64_t id, std::string_view recipient) = 0;
  // Marks the mail read; false when the write failed.
  [[nodiscard]] virtual bool mark_read(int64_t id) = 0;
  // Deletes the mail `id` of `recipient`; false when there is none or the
  // write failed.
  [[nodiscard]] virtual bool remove(int64_t id, std::string_view recipient) = 0;
  // How many of the recipient's mails are not read (0 when that cannot be
  // read).
  [[nodiscard]] virtual int64_t unread(std::string_view recipient) = 0;
  // Deletes every mail of the recipient; false when the write failed.
  [[nodiscard]] virtual bool remove_all(std::string_view recipient) = 0;

  // The stored counters; nothing when they cannot be read.
  [[nodiscard]] virtual std::optional<MailCounterRow> counters() = 0;
  // Stores the counters; false when the write failed.
  [[nodiscard]] virtual bool set_counters(const MailCounterRow& counters) = 0;

  // Mail numbers shared by several hosts come in blocks of kNumberBlock
  // that each host takes for itself, so that numbering a mail never waits
  // for, or meets, another host's transaction. The counters row then only
  // holds the numbers' base and is not written. One host numbers from the
  // row.
  static constexpr int32_t kNumberBlock = 64;
  [[nodiscard]] virtual bool shared_numbers() const { return false; }
  // The first number of a block no other host will use, whatever becomes
  // of the transaction it is taken in; nothing when none can be had.
  [[nodiscard]] virtual std::optional<int64_t> reserve_numbers() { return std::nullopt; }

 protected:
  MailTable() = default;
};

}  // namespace quindora::store
