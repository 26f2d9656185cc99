// The call cycle: one host call (a snapshot of what the call may change,
// commit or rollback, delivery of output and notices) and the status events
// that start calls.
#include "core/host_core_internal.h"
#include "mail/mail_store.h"

namespace quindora::core {

// ---- the call wrapper ------------------------------------------------------

// What a call may change in memory, put back when it does not commit, so
// that the dialogue stays in step with the files.
struct HostCore::CallSnapshot {
  host::ChannelRecord record;
  std::vector<uint8_t> session;
  bool editor = false;
};

void HostCore::host_call(int ch, int status, const std::function<void()>& body) {
  if (current_ != -1 || in_call_) {
    log_line("host call refused: another call is running");
    return;
  }
  CallSnapshot before = begin_call(ch, status);
  // Without a transaction the call would write outside one: it does not run.
  bool began = store_->begin();
  if (began) {
    if (module_messages_ >= 0) selected_messages_ = module_messages_;
    body();
  }
  if (Channel* c = valid(ch); c != nullptr && !output_.empty()) c->flushed += output_;
  output_.clear();
  bool committed = began && store_->commit();
  current_ = -1;
  in_call_ = false;
  if (!committed) undo_call(ch, std::move(before));
  deliver_call_output();
  deliver_call_notices();
  after_call(ch);
}

HostCore::CallSnapshot HostCore::begin_call(int ch, int status) {
  in_call_ = true;
  current_ = ch;
  status_ = status;
  left_module_ = false;
  muted_ = false;
  output_.clear();
  call_notices_.clear();
  notice_target_ = -1;
  CallSnapshot before;
  if (const Channel* c = valid(ch)) {
    before.record = c->record;
    before.session = c->session;
    before.editor = c->editor.has_value();
  }
  return before;
}

// The call's output and notices go unseen, the channel is as before the
// call, and its user is told.
void HostCore::undo_call(int ch, CallSnapshot before) {
  for (Channel& other : channels_) other.flushed.clear();
  call_notices_.clear();
  // The counters in memory may have moved with the call; read back the
  // ones that last.
  if (!mail_->reload_counters()) log_line("the mail counters could not be read back");
  log_line("a host call did not commit; its changes and output were dropped");
  if (Channel* c = valid(ch)) {
    c->record = before.record;
    c->session = std::move(before.session);
    if (!before.editor) c->editor.reset();
    left_module_ = false;
    c->flushed = "\r(That could not be done just now; please try again.)\r";
  }
}

// Every channel's output of the call, now that it lasts.
void HostCore::deliver_call_output() {
  for (int i = 0; i < static_cast<int>(channels_.size()); ++i) {
    Channel& other = channels_[static_cast<size_t>(i)];
    if (other.flushed.empty()) continue;
    std::string text = std::move(other.flushed);
    other.flushed.clear();
    deliver(i, text);
  }
}

// The notices the call sent: shown now, or held while their user is typing.
void HostCore::deliver_call_notices() {
  for (auto& [target, text] : call_notices_) {
    Channel* t = valid(target);
    if (t == nullptr || !t->logged_on()) continue;
    if (t->terminal != nullptr && t->terminal->mid_line()) {
      t->held_notices.push_back(std::move(text));
    } else {
      deliver_notice(target, text);
    }
  }
  call_notices_.clear();
}

// The status the call's end makes due, and the leaving it asked for.
void HostCore::after_call(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  if (c->notify && c->in_module) {
    if (c->terminal != nullptr && c->terminal->output_pending()) {
      c->drain_wait = true;
    } else {
      c->due5 = true;
    }
  }
  if (left_module_) after_leave(ch);
}

void HostCore::after_leave(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->in_module = false;
  c->record.module = 0;
  c->notify = false;
  c->due5 = c->due240 = c->drain_wait = false;
  if (c->pager && !c->pager->for_shell) c->pager.reset();
  left_module_ = false;
  if (shell_ != nullptr) shell_->left_module(ch);
}

void HostCore::deliver(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || text.empty()) return;
  c->terminal->deliver(to_crlf(text));
}

void HostCore::call_input(int ch, std::string_view text) {
  host_call(ch, 0, [&] {
    input_.reset(text);
    int stay = module_.input != nullptr ? module_.input(module_.context) : 0;
    if (stay == 0) left_module_ = true;
  });
}

void HostCore::call_status(int ch, int code) {
  host_call(ch, code, [&] {
    input_.reset("");
    if (module_.status != nullptr) module_.status(module_.context);
  });
}

void HostCore::output_written(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->drain_wait) return;
  c->drain_wait = false;
  if (c->notify && c->in_module) c->due5 = true;
}

bool HostCore::events_due() const {
  for (const Channel& c : channels_) {
    if (c.due5 || c.due240) return true;
  }
  return false;
}

int HostCore::run_cycle(int max_events) {
  if (shut_down_) return 0;
  struct Due {
    int ch;
    int code;
  };
  std::vector<Due> due;
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    const Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.due5) due.push_back({ch, host::kStatusDrained});
    if (c.due240) due.push_back({ch, host::kStatusCycle});
  }
  int ran = 0;
  for (const Due& d : due) {
    if (ran >= max_events) break;
    Channel* c = valid(d.ch);
    bool& flag = d.code == host::kStatusDrained ? c->due5 : c->due240;
    if (!flag) continue;  // hung up or left meanwhile
    flag = false;
    // The channel went to the editor or left: the module has no business
    // with it until it is back.
    if (!c->in_module || c->editor) continue;
    call_status(d.ch, d.code);
    ++ran;
  }
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) deliver_held_notices(ch);
  return ran;
}

void HostCore::notify_output_drained(int ch, bool on) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->notify = on;
  if (!on) c->due5 = c->drain_wait = false;
}

void HostCore::inject_status(int ch, int code) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  if (code == host::kStatusCycle) {
    c->due240 = true;
  } else if (code == host::kStatusDrained) {
    c->due5 = true;
  } else {
    log_line("inject_status: unknown status " + std::to_string(code));
  }
}

int HostCore::status_code() const {
  return status_;
}

int HostCore::default_status() {
  return 0;
}

}  // namespace quindora::core
