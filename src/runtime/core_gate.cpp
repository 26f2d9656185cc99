#include "runtime/core_gate.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <boost/context/protected_fixedsize_stack.hpp>
#include <cerrno>
#include <new>

// The library tells the sanitizer of its switches only in its ucontext
// variant (whose swapcontext the sanitizer warns about); on the default one
// the gate says itself where each side's stack lies.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINDORA_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUINDORA_ASAN 1
#endif
#if defined(QUINDORA_ASAN)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace quindora::server {

namespace ctx = boost::context;

namespace {
// As deep as the loop's own stack may grow by default: the module's calls
// were written for it.
constexpr size_t kStackSize = size_t{8} << 20;
}  // namespace

// A stack with a guard page below it (running off it faults rather than
// writing over whatever lies there), which tells the gate where it lies for
// the sanitizer's switches.
class CoreGate::Stack {
 public:
  explicit Stack(CoreGate* gate) : gate_(gate), pages_(kStackSize) {}

  ctx::stack_context allocate() {
    ctx::stack_context sctx = pages_.allocate();
    gate_->stack_ = static_cast<char*>(sctx.sp) - sctx.size;
    gate_->stack_size_ = sctx.size;
    return sctx;
  }
  void deallocate(ctx::stack_context& sctx) noexcept {
#if defined(QUINDORA_ASAN)
    // Frames left on it stay poisoned in the shadow, which would outlive
    // the mapping and fault whatever is mapped there next.
    ASAN_UNPOISON_MEMORY_REGION(static_cast<char*>(sctx.sp) - sctx.size, sctx.size);
#endif
    pages_.deallocate(sctx);
  }

 private:
  CoreGate* gate_;
  ctx::protected_fixedsize_stack pages_;
};

CoreGate::CoreGate(asio::io_context& io, bool suspendable)
    : suspendable_(suspendable), ready_(io) {}

CoreGate::~CoreGate() {
  if (busy_) {
    // Work still waiting on its stack (the loop ended under it) can neither
    // finish nor be unwound: the fiber is left as it is, its stack mapped.
    return;
  }
  if (started_) {
    // Parked between two pieces of work, the fiber holds nothing but its
    // stack: it returns at once and the stack is freed (this may be
    // another thread than the one whose loop ran it).
    stopping_ = true;
#if defined(QUINDORA_ASAN)
    __sanitizer_start_switch_fiber(&loop_fake_, stack_, stack_size_);
#endif
    fiber_ = std::move(fiber_).resume();
#if defined(QUINDORA_ASAN)
    __sanitizer_finish_switch_fiber(loop_fake_, nullptr, nullptr);
#endif
  }
  fiber_.~fiber();
}

bool CoreGate::start_fiber() {
  try {
    fiber_ = ctx::fiber(std::allocator_arg, Stack(this),
                        [this](ctx::fiber&& loop) { return fiber_main(std::move(loop)); });
  } catch (const std::bad_alloc&) {
    return false;
  }
  started_ = true;
  return true;
}

ctx::fiber CoreGate::fiber_main(ctx::fiber&& loop) {
  loop_ = std::move(loop);
#if defined(QUINDORA_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &loop_bottom_, &loop_size_);
#endif
  while (!stopping_) {
    {
      std::function<void()> work = std::move(work_);
      work_ = nullptr;
      try {
        if (work) work();
      } catch (...) {
        error_ = std::current_exception();
      }
    }
    busy_ = false;
    switch_out();
  }
#if defined(QUINDORA_ASAN)
  // This stack ends: nothing of it is kept.
  __sanitizer_start_switch_fiber(nullptr, loop_bottom_, loop_size_);
#endif
  return std::move(loop_);
}

void CoreGate::run_queue() {
  while (!busy_ && !queue_.empty()) {
    std::function<void()> next = std::move(queue_.front());
    queue_.pop_front();
    if (!started_ && !start_fiber()) {
      // No stack for it: the work runs as a plain call, as on any store.
      next();
      continue;
    }
    work_ = std::move(next);
    busy_ = true;
    switch_in();
    rethrow_work_error();
  }
}

// What the work threw goes on from the loop, as from a plain call.
void CoreGate::rethrow_work_error() {
  if (!error_) return;
  std::exception_ptr e = error_;
  error_ = nullptr;
  std::rethrow_exception(e);
}

// Both are inlined into their callers: a switch returns into the other
// side's frame, and every call level more is another mispredicted return
// (a fifth more time per piece of work that never waits).
inline void CoreGate::switch_in() {
  if (!started_) return;
  on_fiber_ = true;
  store::set_current_io_wait(this);
#if defined(QUINDORA_ASAN)
  __sanitizer_start_switch_fiber(&loop_fake_, stack_, stack_size_);
#endif
  fiber_ = std::move(fiber_).resume();
#if defined(QUINDORA_ASAN)
  __sanitizer_finish_switch_fiber(loop_fake_, nullptr, nullptr);
#endif
  store::set_current_io_wait(nullptr);
  on_fiber_ = false;
}

inline void CoreGate::switch_out() {
#if defined(QUINDORA_ASAN)
  __sanitizer_start_switch_fiber(&fiber_fake_, loop_bottom_, loop_size_);
#endif
  loop_ = std::move(loop_).resume();
#if defined(QUINDORA_ASAN)
  __sanitizer_finish_switch_fiber(fiber_fake_, &loop_bottom_, &loop_size_);
#endif
}

bool CoreGate::wait(int fd, uint64_t socket, bool for_write) {
  if (!on_fiber_ || !busy_) return false;
  if (!ready_.is_open()) {
    int set = epoll_create1(EPOLL_CLOEXEC);
    error_code ec;
    if (set < 0) return false;
    ready_.assign(set, ec);
    if (ec) {
      close(set);
      return false;
    }
  }
  int set = ready_.native_handle();
  auto known = in_set_.find(fd);
  if (known == in_set_.end() || known->second != socket) {
    epoll_event want{};
    want.events = EPOLLIN;
    want.data.fd = fd;
    if (epoll_ctl(set, EPOLL_CTL_ADD, fd, &want) != 0 &&
        (errno != EEXIST || epoll_ctl(set, EPOLL_CTL_MOD, fd, &want) != 0)) {
      return false;
    }
    in_set_[fd] = socket;
  }
  // Writing waits are rare (a statement larger than the socket takes at
  // once): asked for alone, and dropped again after.
  if (for_write) {
    epoll_event want{};
    want.events = EPOLLIN | EPOLLOUT;
    want.data.fd = fd;
    if (epoll_ctl(set, EPOLL_CTL_MOD, fd, &want) != 0) return false;
  }
  ready_.async_wait(asio::posix::stream_descriptor::wait_read, [this](error_code) { resume(); });
  switch_out();
  if (for_write) {
    epoll_event want{};
    want.events = EPOLLIN;
    want.data.fd = fd;
    (void)epoll_ctl(set, EPOLL_CTL_MOD, fd, &want);
  }
  return true;
}

void CoreGate::resume() {
  switch_in();
  rethrow_work_error();
  run_queue();
}

}  // namespace quindora::server
