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

// One user on line.
struct OnLineRow {
  std::string id;
  int channel = -1;
  std::string address;  // where from, as who shows it: "127.0.0.1 via ssh"
  int64_t since = 0;    // seconds since the epoch
};

class PresenceTable {
 public:
  virtual ~PresenceTable() = default;
  PresenceTable(const PresenceTable&) = delete;
  PresenceTable& operator=(const PresenceTable&) = delete;

  // Nobody is on line (a server starts).
  [[nodiscard]] virtual bool clear() = 0;
  // The user logged on (which is also their last log-on); false when the
  // write failed.
  [[nodiscard]] virtual bool logged_on(const OnLineRow& row) = 0;
  // The user has gone.
  [[nodiscard]] virtual bool logged_off(std::string_view id) = 0;
  // Everyone on line, by channel.
  [[nodiscard]] virtual std::vector<OnLineRow> on_line() = 0;
  [[nodiscard]] virtual bool is_on_line(std::string_view id) = 0;
  // When the user last logged on; nothing when never.
  [[nodiscard]] virtual std::optional<int64_t> last_logon(std::string_view id) = 0;
  // The account is gone: its rows too.
  [[nodiscard]] virtual bool forget(std::string_view id) = 0;

  // Queues a broadcast; false when the write failed.
  [[nodiscard]] virtual bool post_broadcast(std::string_view text) = 0;
  // The queued broadcasts, oldest first, taken off the queue (none when
  // they could not be taken off: better unseen than shown twice).
  [[nodiscard]] virtual std::vector<std::string> take_broadcasts() = 0;

 protected:
  PresenceTable() = default;
};

}  // namespace quindora::store
