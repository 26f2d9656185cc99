/*
 * Decides when a channel gets a status event or a notice, from flags and held texts kept per
 * channel. Two sets of marks list the channels worth a visit; the flags decide, so a mark may be
 * stale, but a flag raised without a mark would go unseen. A cycle takes the marks, checks and
 * clears each flag before its call, and marks again what is left over. A module call's notice goes
 * through user_online(), prepare() and send(), in that order, and then waits with the call.
 */
#include "core/notices.h"

#include "core/audit_log.h"
#include "core/call_cycle.h"
#include "core/channels.h"
#include "core/text_util.h"

namespace quindora::core {

Notices::Notices(Channels& channels, CallCycle& calls, AuditLog& log)
    : channels_(channels), calls_(calls), log_(log) {
  state_.resize(static_cast<size_t>(channels_.size()));
  due_marks_.resize(state_.size());
  notice_marks_.resize(state_.size());
}

// Marks of the channel may stay behind: with its flags cleared and nothing held, later visits find
// nothing to do.
void Notices::forget(int ch) {
  if (ch >= 0 && static_cast<size_t>(ch) < state_.size()) state_[static_cast<size_t>(ch)] = State();
}

// Held notices are kept, unlike in forget(), since the user is still there to read them.
void Notices::stop_statuses(int ch) {
  if (ch < 0 || static_cast<size_t>(ch) >= state_.size()) return;
  State& s = state_[static_cast<size_t>(ch)];
  s.notify = false;
  s.due5 = s.due240 = s.drain_wait = false;
}

// ---- status events ---------------------------------------------------------

void Notices::notify_output_drained(int ch, bool on) {
  if (channels_.valid(ch) == nullptr) return;
  State& s = state_[static_cast<size_t>(ch)];
  s.notify = on;
  if (!on) s.due5 = s.drain_wait = false;
}

void Notices::inject_status(int ch, int code) {
  if (channels_.valid(ch) == nullptr) return;
  State& s = state_[static_cast<size_t>(ch)];
  if (code == host::kStatusCycle) {
    s.due240 = true;
    due_marks_.add(ch);
  } else if (code == host::kStatusDrained) {
    s.due5 = true;
    due_marks_.add(ch);
  } else {
    log_.line("inject_status: unknown status " + std::to_string(code));
  }
}

void Notices::drained_soon(int ch) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr || c->terminal == nullptr || !c->in_module) return;
  State& s = state_[static_cast<size_t>(ch)];
  // With output still waiting, output_written() raises the flag later; with none, it is raised
  // here.
  if (c->terminal->output_pending()) {
    s.drain_wait = true;
  } else {
    s.due5 = true;
    due_marks_.add(ch);
  }
}

void Notices::output_written(int ch) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr) return;
  State& s = state_[static_cast<size_t>(ch)];
  // Output that no call is waiting on, such as the host's own, must not raise status 5.
  if (!s.drain_wait) return;
  s.drain_wait = false;
  if (s.notify && c->in_module) {
    s.due5 = true;
    due_marks_.add(ch);
  }
}

bool Notices::events_due() const {
  due_marks_.keep_if([this](int ch) {
    const State& s = state_[static_cast<size_t>(ch)];
    return s.due5 || s.due240;
  });
  return !due_marks_.empty();
}

// The flags stay set here, so that still_due() can notice an event cancelled by an earlier call of
// the same cycle. On one channel status 5 comes before 240.
std::vector<Notices::Due> Notices::take_due() {
  std::vector<Due> due;
  for (int ch : due_marks_.take()) {
    const State& s = state_[static_cast<size_t>(ch)];
    if (s.due5) due.push_back({ch, host::kStatusDrained});
    if (s.due240) due.push_back({ch, host::kStatusCycle});
  }
  return due;
}

bool Notices::still_due(int ch, int code) {
  State& s = state_[static_cast<size_t>(ch)];
  bool& flag = code == host::kStatusDrained ? s.due5 : s.due240;
  if (!flag) return false;  // hung up or left meanwhile
  // Cleared before the call runs, so a status 5 raised by that call's own output survives for the
  // next cycle. An event refused below is used up too, not put off.
  flag = false;
  // The channel went to the editor or left: the module has no business
  // with it until it is back.
  const Channel& c = *channels_.valid(ch);
  return c.in_module && !c.editor;
}

// With three events due and max_events 2, the third still has its flag but lost its mark in
// take_due(); without a new mark it would not be found again.
void Notices::keep_due(const std::vector<Due>& due) {
  for (const Due& d : due) {
    const State& s = state_[static_cast<size_t>(d.ch)];
    if (s.due5 || s.due240) due_marks_.add(d.ch);
  }
}

void Notices::deliver_marked() {
  for (int ch : notice_marks_.take()) deliver_held(ch);
}

// ---- notices for users -----------------------------------------------------

void Notices::host_notice(int ch, std::string text) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr || c->terminal == nullptr || !c->logged_on() || text.empty()) return;
  if (c->terminal->mid_line()) {
    state_[static_cast<size_t>(ch)].held.push_back(std::move(text));
    notice_marks_.add(ch);
  } else {
    channels_.deliver_notice(ch, text);
  }
}

void Notices::deliver_held(int ch) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr) return;
  State& s = state_[static_cast<size_t>(ch)];
  if (s.held.empty()) return;
  if (c->terminal != nullptr && c->terminal->mid_line()) {
    notice_marks_.add(ch);  // for a later cycle, as before
    return;
  }
  // Moved out first, so a notice added during delivery cannot disturb the list being walked.
  std::vector<std::string> notices = std::move(s.held);
  s.held.clear();
  for (const std::string& n : notices) channels_.deliver_notice(ch, n);
}

bool Notices::from_other_host(std::string_view user_id, std::string text) {
  int ch = channels_.channel_of(user_id);
  if (ch < 0) return false;
  host_notice(ch, std::move(text));
  // True means the user was found here, even if the notice is only held for now.
  return true;
}

// ---- notices of the running module call ------------------------------------

void Notices::set_other_hosts(std::function<bool(std::string_view)> on_line,
                              std::function<void(std::string_view, std::string_view)> notice) {
  on_line_elsewhere_ = std::move(on_line);
  notice_elsewhere_ = std::move(notice);
}

// Each look-up replaces the target and clears the text, so prepare() must come after it.
bool Notices::user_online(const char* user_id) {
  int ch = channels_.channel_of(user_id != nullptr ? user_id : "");
  notice_target_ = ch;
  notice_.clear();
  if (ch < 0 && user_id != nullptr && *user_id != '\0' && on_line_elsewhere_ &&
      on_line_elsewhere_(user_id)) {
    // On line at another host: no account of theirs is loaded here.
    notice_target_ = kOtherHost;
    notice_user_ = user_id;
    channels_.set_other_account(nullptr);
    return true;
  }
  if (ch < 0) return false;
  const Channel& c = *channels_.valid(ch);
  channels_.set_other_account(&c.account);
  notice_user_ = c.user_id;
  return true;
}

bool Notices::send() {
  if (notice_target_ == kOtherHost) {
    if (calls_.current() == -1 || !notice_elsewhere_) return false;
    calls_.add_notice_for_other_host(notice_user_, notice_);
    return true;
  }
  const Channel* c = channels_.valid(notice_target_);
  // The channel may have changed hands since user_online(), so the user is compared as well as the
  // number.
  if (c == nullptr || !c->logged_on() || !same_id(c->user_id, notice_user_)) return false;
  if (calls_.current() == -1) return false;
  calls_.add_notice(notice_target_, notice_);
  return true;
}

void Notices::pass_on(std::string_view user_id, std::string_view text) {
  if (notice_elsewhere_) notice_elsewhere_(user_id, text);
}

}  // namespace quindora::core
