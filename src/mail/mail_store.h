// The host's mail: filed e-mail and the shared mail counters, kept in the
// record store's mail tables so that filing shares the host call's
// transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/channel_services.h"
#include "store/store.h"

namespace quindora::mail {

class MailStore {
 public:
  // Works on the store's mail tables, loading the counters. Null (and
  // *error set) when they cannot be read.
  [[nodiscard]] static std::unique_ptr<MailStore> open(store::Store& store, std::string* error);

  MailStore(const MailStore&) = delete;
  MailStore& operator=(const MailStore&) = delete;

  // The counters, shared by every caller; changes last once saved.
  host::MailCounters& counters() { return counters_; }
  // Writes the counters. False when the database refused.
  [[nodiscard]] bool save_counters();
  // Reads the counters back from the tables (after a call that moved them
  // did not commit; with shared numbers, that call's numbers come back).
  // False when they cannot be read; they are then as they were.
  [[nodiscard]] bool reload_counters();
  // Readies the counters for a host call. With numbers shared by several
  // hosts the call numbers its mail from this host's block, a new one
  // when few are left; false when none could be had.
  [[nodiscard]] bool prepare_call();

  // Files the mail whose header (host::MailHeader layout, 1921 bytes) is at
  // `header` for `recipient`. Fields are read up to their NUL and never past
  // their end. Returns the new mail's id, or -1 when it could not be filed.
  [[nodiscard]] int64_t file(const uint8_t* header, std::string_view recipient);

  using Entry = store::MailRow;

  // The user's mail (recipient compared without regard to case), oldest first.
  [[nodiscard]] std::vector<Entry> list(std::string_view user) const;

  // A mail the host itself files (one user to another): typed topic and
  // body, no attachment, no order flags.
  struct Letter {
    std::string from, to, topic, body;
    uint16_t date = 0, time = 0;
  };
  // Files the letter; its new id, or -1 when it could not be filed. Texts
  // are cut to the header's field sizes, as the module's mail is.
  [[nodiscard]] int64_t file(const Letter& letter);

  // How many of the user's mails are not read yet.
  [[nodiscard]] int unread(std::string_view user) const;

  // The mail `id` when `user` is its recipient, which marks it read unless
  // `mark` is false; nothing for anyone else's mail or an unknown id.
  [[nodiscard]] std::optional<Entry> read(int64_t id, std::string_view user, bool mark = true);

  // Deletes every mail of the user; false when the database refused.
  [[nodiscard]] bool remove_all(std::string_view user);

  // Deletes the mail `id` when `user` is its recipient; false otherwise.
  [[nodiscard]] bool remove(int64_t id, std::string_view user);

 private:
  explicit MailStore(store::MailTable& table) : table_(table) {}

  // More than any one call files: a call starts with at least this many
  // numbers of the block left.
  static constexpr int64_t kCallReserve = 8;

  store::MailTable& table_;
  host::MailCounters counters_;
  // Shared numbers: this host's block [next_, end_), the first number of
  // the call prepared last and the count as last saved.
  int64_t next_ = 0, end_ = 0, call_first_ = 0;
  int16_t saved_count_ = 0, call_count_ = 0;
};

}  // namespace quindora::mail
