#include "runtime/background_workers.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quindora::server {

namespace {

// The cores this process may run on (a taskset narrows them), not all the
// machine has.
int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(std::min<long>(online, 1024)) : 1;
}

}  // namespace

int BackgroundWorkers::count_for(int cpus) {
  return std::clamp(cpus - 1, 1, kMaxWorkers);
}

BackgroundWorkers::BackgroundWorkers() {
  // Read on the constructing thread, the loop's, before any worker starts.
  errno = 0;
  int loop_nice = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) loop_nice = 0;
  int nice_value = std::min(19, loop_nice + kNiceAboveLoop);
  int n = count_for(usable_cpus());
  threads_.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) threads_.emplace_back([this, nice_value] { run(nice_value); });
}

BackgroundWorkers::~BackgroundWorkers() {
  stop();
}

void BackgroundWorkers::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_) return;
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void BackgroundWorkers::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void BackgroundWorkers::run(int nice_value) {
  // On Linux a thread id names one thread here: only this one is lowered.
  // Failing that, the work still runs, at the loop's priority. Not the idle
  // class: it yields to every other process on the machine too, and on a
  // busy one log-ins waited past two minutes.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice_value);
  (void)pthread_setname_np(pthread_self(), "bg-worker");
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    work();
    work = nullptr;  // its captures go here, off the lock
    lock.lock();
  }
}

}  // namespace quindora::server
