#include "runtime/core_gate.h"

#include <sys/epoll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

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

namespace ctx = boost::context::detail;

namespace {
// As deep as the loop's own stack may grow by default: the module's calls
// were written for it.
constexpr size_t kStackSize = size_t{8} << 20;
}  // namespace

CoreGate::CoreGate(asio::io_context& io, bool suspendable)
    : suspendable_(suspendable), ready_(io) {}

CoreGate::~CoreGate() {
  if (!started_ || busy_) {
    // Work still waiting on its stack (the loop ended under it) can neither
    // finish nor be unwound: its stack stays mapped.
    return;
  }
  // Parked between two pieces of work, the fiber holds nothing to destroy
  // (and may be on another thread's loop than the one ending it).
#if defined(QUINDORA_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(stack_, stack_size_);
#endif
  munmap(map_, map_size_);
}

bool CoreGate::start_fiber() {
  auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  map_size_ = kStackSize + page;
  map_ = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE,
              MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (map_ == MAP_FAILED) {
    map_ = nullptr;
    return false;
  }
  // A guard page below the stack: running off it faults rather than
  // writing over whatever lies there.
  if (mprotect(map_, page, PROT_NONE) != 0) {
    munmap(map_, map_size_);
    map_ = nullptr;
    return false;
  }
  stack_ = static_cast<char*>(map_) + page;
  stack_size_ = kStackSize;
  // The stack grows down from its top.
  fiber_ =
      ctx::make_fcontext(static_cast<char*>(stack_) + stack_size_, stack_size_, &CoreGate::entry);
  started_ = true;
  return true;
}

void CoreGate::entry(ctx::transfer_t from) {
  auto* self = static_cast<CoreGate*>(from.data);
  self->loop_ = from.fctx;
  self->fiber_main();  // never returns: the fiber is dropped parked
}

void CoreGate::fiber_main() {
#if defined(QUINDORA_ASAN)
  __sanitizer_finish_switch_fiber(nullptr, &loop_bottom_, &loop_size_);
#endif
  for (;;) {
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

void CoreGate::switch_in() {
  if (!started_) return;
  on_fiber_ = true;
  store::set_current_io_wait(this);
#if defined(QUINDORA_ASAN)
  __sanitizer_start_switch_fiber(&loop_fake_, stack_, stack_size_);
#endif
  fiber_ = ctx::jump_fcontext(fiber_, this).fctx;
#if defined(QUINDORA_ASAN)
  __sanitizer_finish_switch_fiber(loop_fake_, nullptr, nullptr);
#endif
  store::set_current_io_wait(nullptr);
  on_fiber_ = false;
}

void CoreGate::switch_out() {
#if defined(QUINDORA_ASAN)
  __sanitizer_start_switch_fiber(&fiber_fake_, loop_bottom_, loop_size_);
#endif
  loop_ = ctx::jump_fcontext(loop_, nullptr).fctx;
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
