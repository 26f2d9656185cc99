// The way into the host core from the loop. On a store whose statements
// wait on the network, the work runs on a stack of its own on the loop's
// thread: a statement waiting for the database suspends it, and the loop
// goes on with sockets, timers and output already released. Work that
// arrives meanwhile queues and runs, in order, once it is done, so that the
// core and the store never see two pieces at once. On any other store the
// work runs at once, as a plain call.
#pragma once

#include <boost/context/fiber.hpp>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <unordered_map>
#include <utility>

#include "runtime/asio.h"
#include "store/io_wait.h"

namespace quindora::server {

class CoreGate final : public store::IoWait {
 public:
  CoreGate(asio::io_context& io, bool suspendable);
  ~CoreGate() override;
  CoreGate(const CoreGate&) = delete;
  CoreGate& operator=(const CoreGate&) = delete;

  // Runs `work` now, or after the suspended work and what queued before.
  // Inside work already running it is a plain call.
  template <typename Work>
  void enter(Work&& work) {
    if (!suspendable_ || on_fiber_) {
      work();
      return;
    }
    queue_.emplace_back(std::forward<Work>(work));
    if (!busy_) run_queue();
  }
  // Work is suspended: from the loop, the core must not be entered now.
  bool held() const { return busy_ && !on_fiber_; }

  // store::IoWait: suspends the running work until the socket is ready.
  bool wait(int fd, uint64_t socket, bool for_write) override;

 private:
  class Stack;
  boost::context::fiber fiber_main(boost::context::fiber&& loop);
  bool start_fiber();
  void run_queue();
  // Loop -> work, and back; each returns when the other side switches.
  void switch_in();
  void switch_out();
  void resume();
  void rethrow_work_error();

  bool suspendable_;
  // The sockets waited on, in an epoll set of their own that the loop
  // watches (registering each with the loop for every wait and dropping it
  // after cost a fifth of the loop's time). Each is added once, for
  // reading and level-triggered: every byte that arrives wakes the loop
  // however long what came before has waited unread. A socket closed leaves
  // the set by itself.
  asio::posix::stream_descriptor ready_;
  std::unordered_map<int, uint64_t> in_set_;  // fd -> socket
  std::deque<std::function<void()>> queue_;
  std::function<void()> work_;
  std::exception_ptr error_;
  bool started_ = false;
  bool busy_ = false;  // work was handed to the fiber and has not ended
  bool on_fiber_ = false;
  bool stopping_ = false;  // the gate ends: the parked fiber returns
  // Each side holds the other while it runs; the one not running is empty.
  // The fiber is a variant member so that the gate decides when it is
  // destroyed: work still waiting on it can neither finish nor be unwound.
  union {
    boost::context::fiber fiber_{};
  };
  boost::context::fiber loop_;
  // The work's stack as allocated (its guard page included), and the
  // sanitizer's view of each side's stack across switches.
  void* stack_ = nullptr;
  size_t stack_size_ = 0;
  void* loop_fake_ = nullptr;
  void* fiber_fake_ = nullptr;
  const void* loop_bottom_ = nullptr;
  size_t loop_size_ = 0;
};

}  // namespace quindora::server
