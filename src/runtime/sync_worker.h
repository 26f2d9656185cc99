// A thread that puts the store's log on disk for the loop, so that the
// loop goes on reading and running calls while a batch syncs. Requests
// made during a sync are served together by the next one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quindora::server {

class SyncWorker {
 public:
  // `sync` runs on the worker's thread and says whether the disk took
  // everything; `done(batch, ok)` follows it there for the highest batch
  // asked for before that sync began.
  SyncWorker(std::function<bool()> sync, std::function<void(uint64_t, bool)> done);
  // Waits for a sync under way; asks no more.
  ~SyncWorker();
  SyncWorker(const SyncWorker&) = delete;
  SyncWorker& operator=(const SyncWorker&) = delete;

  // Asks for everything up to `batch` to be synced.
  void request(uint64_t batch);

 private:
  void run();

  std::function<bool()> sync_;
  std::function<void(uint64_t, bool)> done_;
  std::mutex mutex_;
  std::condition_variable wake_;
  uint64_t wanted_ = 0;
  uint64_t synced_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quindora::server
