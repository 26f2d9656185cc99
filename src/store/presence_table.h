// The host's table of who is on line, kept in the store so that the command
// line (a process of its own) sees what the running server knows, with each
// user's last log-on and the sysop's broadcasts waiting to be shown. The
// server writes a row at each log-on, removes it at log-off and empties the
// table when it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::store {

class Connection;

// One user on line.
struct OnLineRow {
  std::string id;
  int channel = -1;
  std::string address;
  int64_t since = 0;  // seconds since the epoch
};

class PresenceTable {
 public:
  explicit PresenceTable(Connection& db) : db_(db) {}
  PresenceTable(const PresenceTable&) = delete;
  PresenceTable& operator=(const PresenceTable&) = delete;

  // Creates the tables when missing. False (and *error) when they cannot be.
  [[nodiscard]] bool create(std::string* error);

  // Nobody is on line (a server starts).
  [[nodiscard]] bool clear();
  // The user logged on (which is also their last log-on); false when the
  // write failed.
  [[nodiscard]] bool logged_on(const OnLineRow& row);
  // The user has gone.
  [[nodiscard]] bool logged_off(std::string_view id);
  // Everyone on line, by channel.
  [[nodiscard]] std::vector<OnLineRow> on_line();
  [[nodiscard]] bool is_on_line(std::string_view id);
  // When the user last logged on; nothing when never.
  [[nodiscard]] std::optional<int64_t> last_logon(std::string_view id);
  // The account is gone: its rows too.
  [[nodiscard]] bool forget(std::string_view id);

  // Queues a broadcast; false when the write failed.
  [[nodiscard]] bool post_broadcast(std::string_view text);
  // The queued broadcasts, oldest first, taken off the queue (none when
  // they could not be taken off: better unseen than shown twice).
  [[nodiscard]] std::vector<std::string> take_broadcasts();

 private:
  Connection& db_;
};

}  // namespace quindora::store
