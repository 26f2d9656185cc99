#include "core/call_cycle.h"

#include <algorithm>
#include <chrono>

#include "core/audit_log.h"
#include "core/channels.h"
#include "core/metrics.h"
#include "mail/mail_store.h"
#include "store/store.h"

namespace quindora::core {

namespace {
constexpr const char* kCallFailed = "\r(That could not be done just now; please try again.)\r";
constexpr const char* kDiskFull =
    "\r(The mall cannot save anything just now; please try again later.)\r";
}  // namespace

// What a call may change in memory, put back when it does not commit, so
// that the dialogue stays in step with the files.
struct CallCycle::Snapshot {
  host::ChannelRecord record;
  std::vector<uint8_t> session;
  bool editor = false;
  // Status 5 after drained output: left on by a call undone, it would
  // call a dialogue that no longer waits for it after every line.
  bool notifies_drained = false;
  // The pages on the screen: a call undone must not leave its pages (or a
  // watched form's) waiting for an Enter.
  std::optional<TextStreams::Pager> pager;
};

// The calls of one batch: what they showed and sent, held until the batch
// is on disk, and how to put their channels back should it not commit.
struct CallCycle::Batch {
  struct Held {
    int ch;
    uint64_t attachment;
    std::string text;
  };
  uint64_t id = 0;
  bool needs_sync = false;
  int64_t changes_before = 0;
  std::vector<Held> output;
  std::vector<Held> notices;
  std::vector<Held> called;  // channels whose call ended, text unused
  std::map<int, Snapshot> first_snapshot;
  // Told the batch's fate, for calls whose owner waits on it.
  std::vector<std::function<void(bool)>> released;
};

CallCycle::CallCycle(store::Store& store, mail::MailStore& mail, Channels& channels, AuditLog& log,
                     Listener& listener)
    : store_(store), mail_(mail), channels_(channels), log_(log), listener_(listener) {
  pending_.resize(static_cast<size_t>(channels_.size()));
  output_marks_.resize(pending_.size());
}

CallCycle::~CallCycle() = default;

// ---- one call --------------------------------------------------------------

bool CallCycle::run(int ch, int status, const std::function<void()>& body,
                    std::function<void(bool)> released) {
  if (current_ != -1 || in_call_) {
    log_.line("host call refused: another call is running");
    if (released) released(false);
    return false;
  }
  if (!open_batch_) {
    open_batch_ = std::make_unique<Batch>();
    open_batch_->changes_before = store_.change_count();
    if (group_.end_pass) group_.end_pass();
  }
  auto started = std::chrono::steady_clock::now();
  // The call's lines wait for its end: a try run again leaves none.
  log_.hold();
  Snapshot before = begin_call(ch, status);
  bool kept = attempt(ch, status, before, body);
  end_call(ch, kept, std::move(before));
  log_.release_held();
  if (released) {
    if (kept) {
      open_batch_->released.push_back(std::move(released));
    } else {
      released(false);
    }
  }
  Metrics& m = metrics();
  ++m.calls;
  if (!kept) ++m.calls_failed;
  m.call_seconds.observe(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  if (!group_.end_pass) end_batch();
  return kept;
}

bool CallCycle::attempt(int ch, int status, const Snapshot& before,
                        const std::function<void()>& body) {
  for (int attempt = 0;; ++attempt) {
    // Without a transaction the call would write outside one: it does not run.
    store_.clear_call_failure();
    bool opened = store_.begin_call();
    bool began = opened && mail_.prepare_call();
    if (opened && !began) {
      log_.line("no mail numbers could be had for the call");
      (void)store_.end_call(false);
    }
    if (began) {
      listener_.call_began();
      body();
    }
    flush_output(ch);
    // One rule for every call: a write that failed inside it (a record, a
    // text file, a mail) fails the whole call, which is undone as though it
    // never ran, so that trying again is safe.
    bool failed = began && !store_.call_failure().empty();
    if (failed) (void)store_.end_call(false);
    bool kept = began && !failed && store_.end_call(true);
    // Another host's transaction got in the way: the call runs again from
    // the state it started in, and its user never sees the first try.
    if (kept || attempt >= kCallRetries || !store_.retryable()) {
      if (failed) log_.line("a host call failed: " + store_.call_failure());
      return kept;
    }
    log_.drop_held();
    restart_call(ch, before, status);
  }
}

void CallCycle::end_call(int ch, bool kept, Snapshot before) {
  current_ = -1;
  in_call_ = false;
  if (const Channel* c = channels_.valid(ch)) {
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
  if (left_module_ && channels_.valid(ch) != nullptr) {
    left_module_ = false;
    listener_.left_module(ch);
  }
}

CallCycle::Snapshot CallCycle::begin_call(int ch, int status) {
  in_call_ = true;
  current_ = ch;
  status_ = status;
  left_module_ = false;
  muted_ = false;
  output_.clear();
  call_notices_.clear();
  channels_.forget_others();
  Snapshot before;
  if (const Channel* c = channels_.valid(ch)) {
    before.record = c->record;
    if (!spare_sessions_.empty()) {
      before.session = std::move(spare_sessions_.back());
      spare_sessions_.pop_back();
    }
    before.session.assign(c->session.begin(), c->session.end());
    before.editor = c->editor.has_value();
    before.notifies_drained = listener_.notifies_drained(ch);
    before.pager = listener_.pager_of(ch);
  }
  return before;
}

void CallCycle::spare_session(std::vector<uint8_t> buffer) {
  // As many as the calls of a batch may hold, and no more.
  if (buffer.capacity() == 0 || spare_sessions_.size() >= pending_.size() + 1) return;
  buffer.clear();
  spare_sessions_.push_back(std::move(buffer));
}

void CallCycle::clear_flushed() {
  for (int ch : output_marks_.take()) pending_[static_cast<size_t>(ch)].flushed.clear();
}

void CallCycle::put_back(int ch, const Snapshot& before) {
  if (Channel* c = channels_.valid(ch)) {
    c->record = before.record;
    c->session = before.session;
    if (!before.editor) c->editor.reset();
    listener_.notify_drained_again(ch, before.notifies_drained);
    listener_.put_back_pager(ch, before.pager);
  }
}

void CallCycle::restart_call(int ch, const Snapshot& before, int status) {
  ++metrics().call_reruns;
  clear_flushed();
  if (!mail_.reload_counters()) log_.line("the mail counters could not be read back");
  put_back(ch, before);
  (void)begin_call(ch, status);
}

// The call's output and notices go unseen, the channel is as before the
// call, and its user is told.
void CallCycle::undo_call(int ch, Snapshot before) {
  clear_flushed();
  call_notices_.clear();
  // The counters in memory may have moved with the call; read back the
  // ones that last.
  if (!mail_.reload_counters()) log_.line("the mail counters could not be read back");
  log_.line("a host call did not commit; its changes and output were dropped");
  if (Channel* c = channels_.valid(ch)) {
    c->record = before.record;
    c->session = std::move(before.session);
    if (!before.editor) c->editor.reset();
    listener_.notify_drained_again(ch, before.notifies_drained);
    listener_.put_back_pager(ch, std::move(before.pager));
    left_module_ = false;
    pending_[static_cast<size_t>(ch)].flushed = store_.call_disk_full() ? kDiskFull : kCallFailed;
    output_marks_.add(ch);
  }
}

// Every channel's output and the notices of the call join the batch.
void CallCycle::keep_call_output(bool kept) {
  Batch& b = *open_batch_;
  for (int i : output_marks_.take()) {
    Pending& other = pending_[static_cast<size_t>(i)];
    if (other.flushed.empty()) continue;
    hold(b, i, std::move(other.flushed));
    other.flushed.clear();
  }
  if (kept) {
    for (auto& [target, text] : call_notices_) {
      if (target == kOtherHost) {
        b.notices.push_back({kOtherHost, 0, std::move(text)});
      } else if (const Channel* t = channels_.valid(target)) {
        b.notices.push_back({target, t->attachment, std::move(text)});
      }
    }
  }
  call_notices_.clear();
}

void CallCycle::hold(Batch& b, int ch, std::string text) {
  uint64_t attachment = channels_.valid(ch)->attachment;
  bool first = std::none_of(b.output.begin(), b.output.end(), [&](const Batch::Held& h) {
    return h.ch == ch && h.attachment == attachment;
  });
  if (first) ++pending_[static_cast<size_t>(ch)].held_batches;
  b.output.push_back({ch, attachment, std::move(text)});
}

// ---- the running call's output ---------------------------------------------

void CallCycle::discard_channel_output(int ch) {
  if (channels_.valid(ch) != nullptr) pending_[static_cast<size_t>(ch)].flushed.clear();
}

void CallCycle::leave_module(bool mute) {
  left_module_ = true;
  if (mute) muted_ = true;
}

void CallCycle::add_notice(int ch, std::string text) {
  call_notices_.emplace_back(ch, std::move(text));
}

void CallCycle::add_notice_for_other_host(std::string_view user_id, std::string_view text) {
  std::string both(user_id);
  both += '\0';
  both += text;
  call_notices_.emplace_back(kOtherHost, std::move(both));
}

// ---- outside calls ---------------------------------------------------------

void CallCycle::deliver(int ch, std::string_view text) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr || c->terminal == nullptr || text.empty()) return;
  if (pending_[static_cast<size_t>(ch)].held_batches > 0) {
    // Behind the call output still waiting for its sync.
    hold(open_batch_ ? *open_batch_ : *unsynced_.back(), ch, std::string(text));
    return;
  }
  channels_.deliver(ch, text);
}

bool CallCycle::output_held(int ch) const {
  return ch >= 0 && static_cast<size_t>(ch) < pending_.size() &&
         pending_[static_cast<size_t>(ch)].held_batches > 0;
}

void CallCycle::forget(int ch) {
  if (ch >= 0 && static_cast<size_t>(ch) < pending_.size()) {
    pending_[static_cast<size_t>(ch)] = Pending();
  }
}

// ---- batches ---------------------------------------------------------------

void CallCycle::end_batch() {
  if (!open_batch_) return;
  std::unique_ptr<Batch> b = std::move(open_batch_);
  bool wrote = store_.change_count() != b->changes_before;
  if (!store_.commit_batch()) {
    undo_batch(*b);
    metrics().store_ok = false;
  } else {
    ++metrics().batches;
  }
  // Before the batch's output goes out: a user who sees the answer is seen
  // where they are by the other hosts.
  if (channels_.publishes()) {
    std::vector<int> called;
    called.reserve(b->called.size());
    for (const Batch::Held& h : b->called) called.push_back(h.ch);
    channels_.publish(called);
  }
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
    sync_now();
    durable_through_ = id;
  }
  release_durable();
}

// The whole batch was rolled back: every channel it touched is as before
// its first call in it, and each caller is told.
void CallCycle::undo_batch(Batch& b) {
  bool full = store_.failed_for_disk_full();
  log_.line("a batch of host calls did not commit (" + store_.failure_text() +
            "); their changes and output were dropped");
  if (!mail_.reload_counters()) log_.line("the mail counters could not be read back");
  b.notices.clear();
  for (auto& h : b.output) h.text.clear();
  std::vector<std::function<void(bool)>> waiting;
  waiting.swap(b.released);
  for (auto& fn : waiting) fn(false);
  for (auto& [ch, before] : b.first_snapshot) {
    if (channels_.valid(ch) == nullptr) continue;
    put_back(ch, before);
    hold(b, ch, full ? kDiskFull : kCallFailed);
  }
}

void CallCycle::batch_durable(uint64_t batch) {
  durable_through_ = std::max(durable_through_, batch);
  release_durable();
}

void CallCycle::release_durable() {
  while (!unsynced_.empty() &&
         (!unsynced_.front()->needs_sync || unsynced_.front()->id <= durable_through_)) {
    std::unique_ptr<Batch> b = std::move(unsynced_.front());
    unsynced_.pop_front();
    release(*b);
  }
}

// The batch's output, notices and the ends of its calls, for the channels
// still held by the same users.
void CallCycle::release(Batch& b) {
  auto still = [this](const Batch::Held& h) -> const Channel* {
    const Channel* c = channels_.valid(h.ch);
    return c != nullptr && c->terminal != nullptr && c->attachment == h.attachment ? c : nullptr;
  };
  std::vector<int> seen;
  for (const Batch::Held& h : b.output) {
    if (still(h) == nullptr) continue;
    if (std::find(seen.begin(), seen.end(), h.ch) == seen.end()) {
      seen.push_back(h.ch);
      int& held = pending_[static_cast<size_t>(h.ch)].held_batches;
      if (held > 0) --held;
    }
    channels_.deliver(h.ch, h.text);
  }
  for (Batch::Held& h : b.notices) {
    if (h.ch == kOtherHost) {
      size_t nul = h.text.find('\0');
      if (nul != std::string::npos) {
        listener_.notice_for_other_host(std::string_view(h.text).substr(0, nul),
                                        std::string_view(h.text).substr(nul + 1));
      }
      continue;
    }
    const Channel* t = still(h);
    if (t == nullptr || !t->logged_on()) continue;
    listener_.notice_released(h.ch, std::move(h.text));
  }
  for (const Batch::Held& h : b.called) {
    if (still(h) != nullptr) listener_.call_released(h.ch);
  }
  for (auto& fn : b.released) fn(true);
  b.released.clear();
}

void CallCycle::sync_now() {
  // The core's own syncs (without group commit, and at the end) log a
  // refusal and release what is held all the same.
  if (!sync_durable()) log_.line("the store's log could not be synced");
}

bool CallCycle::sync_durable() {
  auto started = std::chrono::steady_clock::now();
  bool ok = store_.sync_log();
  Metrics& m = metrics();
  ++m.syncs;
  if (!ok) ++m.syncs_failed;
  m.store_ok = ok;
  m.sync_seconds.observe(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return ok;
}

void CallCycle::release_all() {
  end_batch();
  sync_now();
  durable_through_ = next_batch_ - 1;
  release_durable();
}

bool CallCycle::set_group_commit(GroupCommit hooks) {
  // What is held goes out first, on disk, under the old rules.
  release_all();
  if (!hooks.end_pass || !hooks.sync) {
    group_ = {};
    return true;
  }
  if (!store_.defer_sync()) return false;
  deferred_ = true;
  group_ = std::move(hooks);
  return true;
}

}  // namespace quindora::core
