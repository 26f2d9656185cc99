// Notices and status events: what reaches a channel between its own lines.
//
// Status events for the module: status 5 after a call's output has been
// written out while the channel asks for it, status 240 when asked for or
// when a pager ended; run_cycle() delivers those due.
//
// Notices for a user: the host's own (new mail, the sysop's broadcast),
// those a module call sent to another user (once that call is out), and
// those passed on from other hosts. A notice never breaks into a line being
// typed: it is held until the line is finished.
//
// Single-threaded, as the host core.
#pragma once

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel_marks.h"
#include "core/other_hosts.h"

namespace quindora::core {

class AuditLog;
class CallCycle;
class Channels;

class Notices {
 public:
  Notices(Channels& channels, CallCycle& calls, AuditLog& log);
  Notices(const Notices&) = delete;
  Notices& operator=(const Notices&) = delete;

  // The channel was freed: nothing is due or held for it any more.
  void forget(int ch);
  // No status is due for the channel, and status 5 is off until asked for
  // again (entering or leaving the module).
  void stop_statuses(int ch);

  // ---- status events ----
  // Status 5 after each call's drained output, from now on (or no more).
  void notify_output_drained(int ch, bool on);
  // Whether status 5 follows the channel's drained output.
  bool notifies_drained(int ch) const {
    return ch >= 0 && static_cast<size_t>(ch) < state_.size() &&
           state_[static_cast<size_t>(ch)].notify;
  }
  // Makes status 240 or 5 due on the channel; any other code is logged.
  void inject_status(int ch, int code);
  // The channel's call output went out; status 5 follows once the
  // terminal has written it, when asked for.
  void call_released(int ch) {
    if (ch >= 0 && static_cast<size_t>(ch) < state_.size() &&
        state_[static_cast<size_t>(ch)].notify) {
      drained_soon(ch);
    }
  }
  // The terminal has written everything delivered.
  void output_written(int ch);
  // Whether a status event is due anywhere.
  bool events_due() const;
  // Runs `call(ch, code)` for the status events due when it was called,
  // channel by channel, at most `max_events`, skipping channels that left
  // the module or are in its text entry; then delivers the notices held
  // for channels no longer mid-line. Returns how many ran.
  template <typename Call>
  int run_cycle(int max_events, Call call);

  // ---- notices for users ----
  // A notice for the logged-on user on the channel: shown now, or held
  // while they type.
  void host_notice(int ch, std::string text);
  // Delivers what is held for the channel unless it is mid-line.
  void deliver_held(int ch);
  // A notice another host passed on: shown to the user when on line here.
  // False when they are not.
  bool from_other_host(std::string_view user_id, std::string text);

  // ---- notices of the running module call ----
  void set_other_hosts(std::function<bool(std::string_view)> on_line,
                       std::function<void(std::string_view, std::string_view)> notice);
  // Whether the user is on line (here or at another host), making them the
  // target of the next notice and their account (here) the other account.
  bool user_online(const char* user_id);
  // The text of the next notice.
  void prepare(std::string text) { notice_ = std::move(text); }
  // Sends the prepared notice with the running call: false outside a call
  // or when its target is no longer on line.
  bool send();
  // Passes a notice of a committed call on to the other hosts.
  void pass_on(std::string_view user_id, std::string_view text);

 private:
  struct Due;
  struct State {
    bool notify = false;      // status 5 after drained output
    bool drain_wait = false;  // delivered, the terminal is still writing
    bool due5 = false;
    bool due240 = false;
    std::vector<std::string> held;
  };
  // Status 5 is due once the terminal has written the channel's output.
  void drained_soon(int ch);
  std::vector<Due> take_due();
  bool still_due(int ch, int code);
  void keep_due(const std::vector<Due>& due);
  void deliver_marked();

  // A target on line at another host.
  static constexpr int kOtherHost = -2;

  Channels& channels_;
  CallCycle& calls_;
  AuditLog& log_;
  std::vector<State> state_;
  mutable ChannelMarks due_marks_;  // events_due() drops the stale ones
  ChannelMarks notice_marks_;       // channels holding notices

  std::function<bool(std::string_view)> on_line_elsewhere_;
  std::function<void(std::string_view, std::string_view)> notice_elsewhere_;
  int notice_target_ = -1;
  std::string notice_user_;
  std::string notice_;
};

struct Notices::Due {
  int ch;
  int code;
};

template <typename Call>
int Notices::run_cycle(int max_events, Call call) {
  std::vector<Due> due = take_due();
  int ran = 0;
  for (const Due& d : due) {
    if (ran >= max_events) break;
    if (!still_due(d.ch, d.code)) continue;
    call(d.ch, d.code);
    ++ran;
  }
  // Those left for a later cycle stay listed.
  keep_due(due);
  deliver_marked();
  return ran;
}

}  // namespace quindora::core
