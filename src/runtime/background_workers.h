// The threads that do the host's slow work away from the loop (password
// hashing above all): one fewer than the cores the process may run on, at
// least one, and each below the loop's scheduling priority, so that a storm
// of log-ins queues here and never takes the loop's core from the users
// already on line.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quindora::server {

class BackgroundWorkers {
 public:
  // Hashing wants this much memory each; more threads than this would only
  // use more of it.
  static constexpr int kMaxWorkers = 16;
  // How much the workers' nice value is above the loop's.
  static constexpr int kNiceAboveLoop = 10;

  // Starts count() threads, named "bg-worker".
  BackgroundWorkers();
  // Waits for the work under way; work still queued is dropped.
  ~BackgroundWorkers();
  BackgroundWorkers(const BackgroundWorkers&) = delete;
  BackgroundWorkers& operator=(const BackgroundWorkers&) = delete;

  // Runs `work` on a worker, in the order posted; none runs after stop().
  void post(std::function<void()> work);
  // Drops the queued work and joins the threads; posting after it drops.
  void stop();
  int count() const { return static_cast<int>(threads_.size()); }

  // How many workers a process allowed on `cpus` cores gets.
  static int count_for(int cpus);

 private:
  void run(int nice_value);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace quindora::server
