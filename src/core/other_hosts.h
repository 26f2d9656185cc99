// What this host is told of, and tells, the hosts that share its database.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::core {

// A channel as another host sees it: who is on it, whether they are in the
// module or its text entry, and then their session record.
struct SharedSession {
  int channel = -1;
  std::string user_id;
  bool in_module = false;
  bool in_editor = false;
  // Only the stretch the module declared shared: never the whole record,
  // which holds card data during checkout.
  std::string bytes;
};

// `on_line(id)` says whether the user is on line at another host,
// `notice(id, text)` passes a notice on to them; it is asked only once the
// call that sent it has committed.
//
// `publish(changed)` is asked, once a batch has committed, with the
// channels here whose session record in the module (or its text entry)
// changed or that left it (no bytes); `sessions()` gives those the other
// hosts published, which a module call that asks for the channel count
// then finds beyond this host's own channels.
//
// Empty hooks: this host is the only one.
struct OtherHosts {
  std::function<bool(std::string_view user_id)> on_line;
  std::function<void(std::string_view user_id, std::string_view text)> notice;
  std::function<void(const std::vector<SharedSession>& changed)> publish;
  std::function<std::vector<SharedSession>()> sessions;
};

}  // namespace quindora::core
