// The host's mail: filed e-mail and the shared mail counters, kept in the
// record store's database so that filing shares the host call's transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/channel_services.h"

struct sqlite3;

namespace quindora::mail {

class MailStore {
 public:
  // Works on `db` (not owned), creating the mail tables when missing and
  // loading the counters. ok() tells whether that succeeded.
  explicit MailStore(sqlite3* db);

  MailStore(const MailStore&) = delete;
  MailStore& operator=(const MailStore&) = delete;

  // False when the tables could not be created or read.
  bool ok() const { return ok_; }

  // The counters, shared by every caller; changes last once saved.
  host::MailCounters& counters() { return counters_; }
  // Writes the counters. False when the database refused.
  bool save_counters();

  // Files the mail whose header (host::MailHeader layout, 1921 bytes) is at
  // `header` for `recipient`. Fields are read up to their NUL and never past
  // their end. Returns the new mail's id, or -1 when it could not be filed.
  int64_t file(const uint8_t* header, std::string_view recipient);

  struct Entry {
    int64_t id = 0;
    std::string from, to, topic, body, attachment;
    uint16_t flags = 0;
    uint16_t date = 0, time = 0;
    bool read = false;
    int32_t number = 0;  // the message number the header carried
  };

  // The user's mail (recipient compared without regard to case), oldest first.
  std::vector<Entry> list(std::string_view user) const;

  // A mail the host itself files (one user to another): typed topic and
  // body, no attachment, no order flags.
  struct Letter {
    std::string from, to, topic, body;
    uint16_t date = 0, time = 0;
  };
  // Files the letter; its new id, or -1 when it could not be filed. Texts
  // are cut to the header's field sizes, as the module's mail is.
  int64_t file(const Letter& letter);

  // How many of the user's mails are not read yet.
  int unread(std::string_view user) const;

  // The mail `id` when `user` is its recipient, which marks it read unless
  // `mark` is false; nothing for anyone else's mail or an unknown id.
  std::optional<Entry> read(int64_t id, std::string_view user, bool mark = true);

  // Deletes every mail of the user; false when the database refused.
  bool remove_all(std::string_view user);

  // Deletes the mail `id` when `user` is its recipient; false otherwise.
  bool remove(int64_t id, std::string_view user);

 private:
  bool exec(const char* sql);
  bool load_counters();

  sqlite3* db_;
  host::MailCounters counters_;
  bool ok_ = false;
};

}  // namespace quindora::mail
