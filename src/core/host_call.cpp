// The call cycle: one host call (a snapshot of what the call may change,
// commit or rollback, delivery of output and notices) and the status events
// that start calls.
#include "core/escapes.h"
#include "core/host_core_internal.h"
#include "mail/mail_store.h"

namespace quindora::core {

// ---- the call wrapper ------------------------------------------------------

void HostCore::host_call(int ch, int status, const std::function<void()>& body) {
  if (current_ != -1 || in_call_) {
    log_line("host call refused: another call is running");
    return;
  }
  if (!open_batch_) {
    open_batch_ = std::make_unique<Batch>();
    open_batch_->changes_before = store_->change_count();
    if (group_.end_pass) group_.end_pass();
  }
  CallSnapshot before = begin_call(ch, status);
  bool kept = false;
  for (int attempt = 0;; ++attempt) {
    // Without a transaction the call would write outside one: it does not run.
    bool opened = store_->begin_call();
    bool began = opened && mail_->prepare_call();
    if (opened && !began) {
      log_line("no mail numbers could be had for the call");
      (void)store_->end_call(false);
    }
    if (began) {
      if (module_messages_ >= 0) selected_messages_ = module_messages_;
      body();
    }
    if (Channel* c = valid(ch); c != nullptr && !output_.empty()) {
      c->flushed += output_;
      output_marks_.add(ch);
    }
    output_.clear();
    kept = began && store_->end_call(true);
    // Another host's transaction got in the way: the call runs again from
    // the state it started in, and its user never sees the first try.
    if (kept || attempt >= kCallRetries || !store_->retryable()) break;
    call_log_.clear();
    ++reruns_;
    restart_call(ch, before, status);
  }
  current_ = -1;
  in_call_ = false;
  std::vector<std::string> lines;
  lines.swap(call_log_);
  for (const std::string& line : lines) log_line(line);
  if (Channel* c = valid(ch)) {
    // Only the channel's first call in the batch keeps its snapshot; a
    // kept call needs it no more.
    if (kept) {
      open_batch_->first_snapshot.try_emplace(ch, std::move(before));
    } else {
      open_batch_->first_snapshot.try_emplace(ch, before);
    }
    open_batch_->called.push_back({ch, c->attachment, {}});
  }
  if (!kept) {
    undo_call(ch, std::move(before));
  } else {
    spare_session(std::move(before.session));
  }
  keep_call_output(kept);
  after_call(ch);
  if (!group_.end_pass) end_batch();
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
  elsewhere_.reset();
  CallSnapshot before;
  if (const Channel* c = valid(ch)) {
    before.record = c->record;
    // A buffer of an earlier call's snapshot: a session is a few KB, and
    // every call takes one.
    if (!spare_sessions_.empty()) {
      before.session = std::move(spare_sessions_.back());
      spare_sessions_.pop_back();
    }
    before.session.assign(c->session.begin(), c->session.end());
    before.editor = c->editor.has_value();
  }
  return before;
}

void HostCore::spare_session(std::vector<uint8_t> buffer) {
  // As many as the calls of a batch may hold, and no more.
  if (buffer.capacity() == 0 || spare_sessions_.size() >= channels_.size() + 1) return;
  buffer.clear();
  spare_sessions_.push_back(std::move(buffer));
}

void HostCore::clear_flushed() {
  for (int ch : output_marks_.take()) channels_[static_cast<size_t>(ch)].flushed.clear();
}

void HostCore::restart_call(int ch, const CallSnapshot& before, int status) {
  clear_flushed();
  if (!mail_->reload_counters()) log_line("the mail counters could not be read back");
  if (Channel* c = valid(ch)) {
    c->record = before.record;
    c->session = before.session;
    if (!before.editor) c->editor.reset();
  }
  (void)begin_call(ch, status);
}

// The call's output and notices go unseen, the channel is as before the
// call, and its user is told.
void HostCore::undo_call(int ch, CallSnapshot before) {
  clear_flushed();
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
    output_marks_.add(ch);
  }
}

// Every channel's output and the notices of the call join the batch.
void HostCore::keep_call_output(bool kept) {
  Batch& b = *open_batch_;
  for (int i : output_marks_.take()) {
    Channel& other = channels_[static_cast<size_t>(i)];
    if (other.flushed.empty()) continue;
    hold(b, i, std::move(other.flushed));
    other.flushed.clear();
  }
  if (kept) {
    for (auto& [target, text] : call_notices_) {
      if (target == kOtherHost) {
        b.notices.push_back({kOtherHost, 0, text});
      } else if (const Channel* t = valid(target)) {
        b.notices.push_back({target, t->attachment, text});
      }
    }
  }
  call_notices_.clear();
}

void HostCore::hold(Batch& b, int ch, std::string text) {
  Channel& c = channels_[static_cast<size_t>(ch)];
  bool first = std::none_of(b.output.begin(), b.output.end(), [&](const Batch::Held& h) {
    return h.ch == ch && h.attachment == c.attachment;
  });
  if (first) ++c.held_batches;
  b.output.push_back({ch, c.attachment, std::move(text)});
}

void HostCore::end_batch() {
  if (!open_batch_) return;
  std::unique_ptr<Batch> b = std::move(open_batch_);
  bool wrote = store_->change_count() != b->changes_before;
  if (!store_->commit_batch()) undo_batch(*b);
  publish_sessions(*b);
  for (auto& [ch, before] : b->first_snapshot) spare_session(std::move(before.session));
  b->first_snapshot.clear();
  b->id = next_batch_++;
  b->needs_sync = wrote && deferred_;
  uint64_t id = b->id;
  bool sync = b->needs_sync;
  unsynced_.push_back(std::move(b));
  if (sync && group_.sync) {
    group_.sync(id);
    return;
  }
  if (sync) {
    if (!sync_durable()) log_line("the store's log could not be synced");
    durable_through_ = id;
  }
  release_durable();
}

// The whole batch was rolled back: every channel it touched is as before
// its first call in it, and each caller is told.
void HostCore::undo_batch(Batch& b) {
  log_line("a batch of host calls did not commit; their changes and output were dropped");
  if (!mail_->reload_counters()) log_line("the mail counters could not be read back");
  b.notices.clear();
  for (auto& h : b.output) h.text.clear();
  for (auto& [ch, before] : b.first_snapshot) {
    Channel* c = valid(ch);
    if (c == nullptr) continue;
    c->record = before.record;
    c->session = before.session;
    if (!before.editor) c->editor.reset();
    hold(b, ch, "\r(That could not be done just now; please try again.)\r");
  }
}

// Before the batch's output goes out: a user who sees the answer is seen
// where they are by the other hosts.
void HostCore::publish_sessions(const Batch& b) {
  if (!others_.publish) return;
  if (published_.size() < channels_.size()) published_.resize(channels_.size());
  std::vector<SharedSession> changed;
  for (const Batch::Held& h : b.called) {
    if (h.ch < 0 || h.ch >= static_cast<int>(channels_.size())) continue;
    const Channel& c = channels_[static_cast<size_t>(h.ch)];
    SharedSession now;
    now.channel = h.ch;
    bool shown = c.logged_on() && c.in_module && !c.session.empty();
    now.in_module = shown && c.record.module == module_number_;
    now.in_editor = shown && c.editor.has_value();
    if (now.in_module || now.in_editor) {
      now.user_id = c.user_id;
      now.bytes.assign(c.session.begin(), c.session.end());
    }
    SharedSession& was = published_[static_cast<size_t>(h.ch)];
    if (was.in_module == now.in_module && was.in_editor == now.in_editor &&
        was.user_id == now.user_id && was.bytes == now.bytes) {
      continue;
    }
    was = now;
    changed.push_back(std::move(now));
  }
  if (!changed.empty()) others_.publish(changed);
}

void HostCore::batch_durable(uint64_t batch) {
  durable_through_ = std::max(durable_through_, batch);
  release_durable();
}

void HostCore::release_durable() {
  while (!unsynced_.empty() &&
         (!unsynced_.front()->needs_sync || unsynced_.front()->id <= durable_through_)) {
    std::unique_ptr<Batch> b = std::move(unsynced_.front());
    unsynced_.pop_front();
    release(*b);
  }
}

// The batch's output, notices and the drained-output statuses it makes
// due, for the channels still held by the same users.
void HostCore::release(Batch& b) {
  auto still = [this](const Batch::Held& h) -> Channel* {
    Channel* c = valid(h.ch);
    return c != nullptr && c->terminal != nullptr && c->attachment == h.attachment ? c : nullptr;
  };
  std::vector<int> seen;
  for (const Batch::Held& h : b.output) {
    Channel* c = still(h);
    if (c == nullptr) continue;
    if (std::find(seen.begin(), seen.end(), h.ch) == seen.end()) {
      seen.push_back(h.ch);
      if (c->held_batches > 0) --c->held_batches;
    }
    if (!h.text.empty()) c->terminal->deliver(terminal_text(*c, h.text));
  }
  for (Batch::Held& h : b.notices) {
    if (h.ch == kOtherHost) {
      size_t nul = h.text.find('\0');
      if (others_.notice && nul != std::string::npos) {
        others_.notice(std::string_view(h.text).substr(0, nul),
                       std::string_view(h.text).substr(nul + 1));
      }
      continue;
    }
    Channel* t = still(h);
    if (t == nullptr || !t->logged_on()) continue;
    if (t->terminal->mid_line()) {
      t->held_notices.push_back(std::move(h.text));
      notice_marks_.add(h.ch);
    } else {
      deliver_notice(h.ch, h.text);
    }
  }
  for (const Batch::Held& h : b.called) {
    Channel* c = still(h);
    if (c == nullptr || !c->notify || !c->in_module) continue;
    if (c->terminal->output_pending()) {
      c->drain_wait = true;
    } else {
      c->due5 = true;
      mark_due(h.ch);
    }
  }
}

void HostCore::release_all() {
  end_batch();
  if (!sync_durable()) log_line("the store's log could not be synced");
  durable_through_ = next_batch_ - 1;
  release_durable();
}

bool HostCore::set_group_commit(GroupCommit hooks) {
  // What is held goes out first, on disk, under the old rules.
  release_all();
  if (!hooks.end_pass || !hooks.sync) {
    group_ = {};
    return true;
  }
  if (!store_->defer_sync()) return false;
  deferred_ = true;
  group_ = std::move(hooks);
  return true;
}

// The status the call's end makes due, and the leaving it asked for.
void HostCore::after_call(int ch) {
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
  if (c->held_batches > 0) {
    // Behind the call output still waiting for its sync.
    hold(open_batch_ ? *open_batch_ : *unsynced_.back(), ch, std::string(text));
    return;
  }
  c->terminal->deliver(terminal_text(*c, text));
}

std::string_view HostCore::terminal_text(const Channel& c, std::string_view text) {
  // Reused buffers: this runs for every piece of output of every call.
  std::string_view plain = text;
  if (!c.colour) {
    plain_.clear();
    strip_escapes_onto(text, &plain_);
    plain = plain_;
  }
  crlf_.clear();
  to_crlf_onto(plain, &crlf_);
  return crlf_;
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
  if (c->notify && c->in_module) {
    c->due5 = true;
    mark_due(ch);
  }
}

bool HostCore::output_held(int ch) const {
  return ch >= 0 && ch < static_cast<int>(channels_.size()) &&
         channels_[static_cast<size_t>(ch)].held_batches > 0;
}

bool HostCore::events_due() const {
  due_marks_.keep_if([this](int ch) {
    const Channel& c = channels_[static_cast<size_t>(ch)];
    return c.due5 || c.due240;
  });
  return !due_marks_.empty();
}

int HostCore::run_cycle(int max_events) {
  if (shut_down_) return 0;
  struct Due {
    int ch;
    int code;
  };
  std::vector<Due> due;
  for (int ch : due_marks_.take()) {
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
  // Those left for a later cycle stay listed.
  for (const Due& d : due) {
    const Channel& c = channels_[static_cast<size_t>(d.ch)];
    if (c.due5 || c.due240) mark_due(d.ch);
  }
  for (int ch : notice_marks_.take()) deliver_held_notices(ch);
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
    mark_due(ch);
  } else if (code == host::kStatusDrained) {
    c->due5 = true;
    mark_due(ch);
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
