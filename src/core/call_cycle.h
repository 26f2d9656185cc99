// The call cycle: every call into the module (a typed line, a status event,
// an editor completion, a hang-up, an account deletion) runs as one
// transaction of the store, and what it showed and sent waits until that
// transaction is committed and on disk.
//
// A call: a snapshot of what it may change in memory (the channel's record,
// session and text entry), begin, the body, commit. A call the store undid
// because of another host runs again from its snapshot, unseen. A call that
// does not commit is put back to its snapshot, its output and notices are
// dropped, its caller is told, and the failure is logged.
//
// Group commit: the calls of one pass of the owner's loop form a batch that
// shares one transaction (each call still undone alone) and one sync; the
// batch's output and notices are released, in batch order, once its sync is
// done. A batch that does not commit puts every channel it touched back to
// its first snapshot. Without group commit each call is its own batch,
// synced at once.
//
// Whether a call is kept is decided in attempt() alone, and what a failed sync
// means for held output in sync_now() alone, for the syncs the core makes
// itself (an owner with group commit calls batch_durable only for a sync
// that succeeded, and decides on a failed one itself).
//
// Single-threaded, except sync_durable().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel_marks.h"
#include "core/channels.h"
#include "core/text_streams.h"
#include "host/channel_services.h"

namespace quindora::store {
class Store;
}
namespace quindora::mail {
class MailStore;
}

namespace quindora::core {

class AuditLog;

// `end_pass` is asked once when a batch opens, to have end_batch() run at
// the end of the owner's pass; `sync(batch)` is asked for each committed
// batch that wrote, to make the store's log durable (sync_durable(), on any
// thread) and then call batch_durable(batch) from the owner's thread.
struct GroupCommit {
  std::function<void()> end_pass;
  std::function<void(uint64_t batch)> sync;
};

class CallCycle {
 public:
  // What the rest of the host does as calls end and their batch goes out.
  class Listener {
   public:
    // A call's transaction has begun: its body runs next (again, when the
    // call runs again).
    virtual void call_began() = 0;
    // The call asked to leave the module; the channel is valid.
    virtual void left_module(int ch) = 0;
    // A notice a committed call sent to the user still on channel ch.
    virtual void notice_released(int ch, std::string text) = 0;
    // A notice a committed call sent to a user on line at another host.
    virtual void notice_for_other_host(std::string_view user_id, std::string_view text) = 0;
    // The output of a call on channel ch, still held by the same user, has
    // gone to the terminal.
    virtual void call_released(int ch) = 0;
    // Whether status 5 follows channel ch's drained output, and setting it
    // back: a call that does not commit asked for it in vain.
    virtual bool notifies_drained(int ch) const = 0;
    virtual void notify_drained_again(int ch, bool on) = 0;
    // Channel ch's pages, and putting them back: a call that does not commit
    // showed them nothing.
    virtual std::optional<TextStreams::Pager> pager_of(int ch) const = 0;
    virtual void put_back_pager(int ch, std::optional<TextStreams::Pager> pager) = 0;

   protected:
    ~Listener() = default;
  };

  CallCycle(store::Store& store, mail::MailStore& mail, Channels& channels, AuditLog& log,
            Listener& listener);
  ~CallCycle();
  CallCycle(const CallCycle&) = delete;
  CallCycle& operator=(const CallCycle&) = delete;

  // Runs `body` as one call for channel ch (-1: no channel), as above,
  // with `status` as its status code. Refuses (and logs) a nested call.
  // True when the call was kept (committed). `released`, when given, learns
  // the call's fate: true once its batch is on disk (when its output would
  // go out), false as soon as the call or its batch is undone or the call is
  // refused.
  bool run(int ch, int status, const std::function<void()>& body,
           std::function<void(bool kept)> released = {});
  bool in_call() const { return in_call_; }
  // The channel of the call running; -1 outside a call or in one for no
  // channel.
  int current() const { return current_; }
  int status() const { return status_; }

  // ---- the running call's output ----
  std::string& output() { return output_; }
  // Appends unless the call has left for the host menu.
  void append_output(std::string_view text) {
    if (!muted_) output_.append(text);
  }
  void discard_output() { output_.clear(); }
  // Hands the output so far to channel ch (in a call), to go out with the
  // call's batch; outside a call it is dropped.
  void flush_output(int ch) {
    if (current_ != -1 && channels_.valid(ch) != nullptr && !output_.empty()) {
      pending_[static_cast<size_t>(ch)].flushed += output_;
      output_marks_.add(ch);
    }
    output_.clear();
  }
  // Drops what the call has handed to channel ch so far.
  void discard_channel_output(int ch);
  // The call ends by leaving the module; muted, it shows nothing more.
  void leave_module(bool mute);
  // A notice of the running call for the user on channel ch, or for a user
  // on line at another host; delivered once the call's batch is out.
  void add_notice(int ch, std::string text);
  void add_notice_for_other_host(std::string_view user_id, std::string_view text);

  // ---- outside calls ----
  // The host's own output for channel ch: at once, or behind the call
  // output held for it.
  void deliver(int ch, std::string_view text);
  // Whether output of the channel's calls waits for its batch's sync.
  bool output_held(int ch) const;
  // The channel was freed: nothing of it is pending here any more.
  void forget(int ch);

  // ---- batches ----
  // Releases everything held (on disk, under the old rules), then takes
  // the hooks. Empty hooks: every call is its own batch. False when the
  // store cannot defer its syncs.
  bool set_group_commit(GroupCommit hooks);
  // Commits the open batch and asks for its sync; a batch that wrote
  // nothing goes out as soon as the batches before it have.
  void end_batch();
  // Every batch up to `batch` is on disk: their output and notices go out,
  // in order.
  void batch_durable(uint64_t batch);
  // Puts the store's log on disk; safe from another thread. False when the
  // disk refused any of it.
  [[nodiscard]] bool sync_durable();
  // Ends the batch, syncs here and releases everything held.
  void release_all();
  // Forgets the owner's hooks without asking them again (the owner may be
  // gone): from now on every batch is synced here.
  void drop_hooks() { group_ = {}; }

 private:
  struct Snapshot;
  struct Batch;
  // Per channel: output of the running call handed to it, and how many
  // batches hold output for it (the host's own output then queues behind).
  struct Pending {
    std::string flushed;
    int held_batches = 0;
  };

  Snapshot begin_call(int ch, int status);
  // Runs the body in the store's call until it is kept or may not run
  // again; whether the call is kept.
  bool attempt(int ch, int status, const Snapshot& before, const std::function<void()>& body);
  // The call is over: kept, its output and notices join the batch; not
  // kept, it is undone. Then the leaving it asked for.
  void end_call(int ch, bool kept, Snapshot before);
  void undo_call(int ch, Snapshot before);
  // The store undid the call because of another host: everything it did
  // is dropped and the channel is as before it, ready to run it again.
  void restart_call(int ch, const Snapshot& before, int status);
  void put_back(int ch, const Snapshot& before);
  void spare_session(std::vector<uint8_t> buffer);
  void clear_flushed();
  void keep_call_output(bool kept);
  void hold(Batch& batch, int ch, std::string text);
  void undo_batch(Batch& batch);
  void release_durable();
  void release(Batch& batch);
  // Syncs the store's log here; what a failed sync does to what the
  // batches hold is decided here and nowhere else.
  void sync_now();

  // Runs of one call beyond the first when the store says it may succeed.
  static constexpr int kCallRetries = 4;
  // The target of a notice for a user on line at another host; its text
  // is then prefixed with the user id and a NUL.
  static constexpr int kOtherHost = -2;

  store::Store& store_;
  mail::MailStore& mail_;
  Channels& channels_;
  AuditLog& log_;
  Listener& listener_;

  std::vector<Pending> pending_;
  ChannelMarks output_marks_;  // channels handed output in the call

  // State of the call being run.
  bool in_call_ = false;
  int current_ = -1;
  int status_ = 0;
  std::string output_;
  bool muted_ = false;
  bool left_module_ = false;
  std::vector<std::pair<int, std::string>> call_notices_;
  // Buffers of earlier snapshots: a session is a few KB, and every call
  // takes one.
  std::vector<std::vector<uint8_t>> spare_sessions_;

  // The batch of calls being run, and those committed and waiting for
  // their sync, oldest first.
  std::unique_ptr<Batch> open_batch_;
  std::deque<std::unique_ptr<Batch>> unsynced_;
  GroupCommit group_;
  bool deferred_ = false;  // the store syncs only when asked
  uint64_t next_batch_ = 1;
  uint64_t durable_through_ = 0;
};

}  // namespace quindora::core
