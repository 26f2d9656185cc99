/*
 * Runs syncs on one thread, driven by two batch numbers: request() raises wanted_, and run() works
 * until synced_ has caught up.
 */
#include "runtime/sync_worker.h"

#include <utility>

namespace quindora::server {

SyncWorker::SyncWorker(std::function<bool()> sync, std::function<void(uint64_t, bool)> done)
    : sync_(std::move(sync)), done_(std::move(done)), thread_([this] { run(); }) {}

SyncWorker::~SyncWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SyncWorker::request(uint64_t batch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (batch <= wanted_) return;
    wanted_ = batch;
  }
  wake_.notify_one();
}

void SyncWorker::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || wanted_ > synced_; });
    if (stop_) return;
    // Fixed before the lock is let go: if 6 and 7 are asked for while 5 syncs, wanted_ is 7 and
    // one more round serves both.
    uint64_t target = wanted_;
    lock.unlock();
    bool ok = sync_();
    done_(target, ok);
    lock.lock();
    synced_ = target;
  }
}

}  // namespace quindora::server
