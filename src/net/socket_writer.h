// A thread that makes the loop's socket writes. On a busy host the kernel's
// share of a write (and, over loopback, of the peer's receive) is a fifth
// of the loop's time per line; here it runs beside the loop. The writes of
// one pass of the loop go over in one hand-off, and their results come back
// to the loop in one.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace quindora::server {

class SocketWriter {
 public:
  // Whose bytes a write takes; told on the loop how it went.
  class Owner {
   public:
    virtual ~Owner() = default;
    // The socket took the first `n` bytes; `error` is errno when it took
    // fewer than all (EAGAIN: its buffer is full for now), else 0.
    virtual void written(size_t n, int error) = 0;
  };

  // `post` hands a function to the loop's thread.
  explicit SocketWriter(std::function<void(std::function<void()>)> post);
  // Waits for the writes under way; those not yet begun are dropped and
  // their owners never told.
  ~SocketWriter();
  SocketWriter(const SocketWriter&) = delete;
  SocketWriter& operator=(const SocketWriter&) = delete;

  // On the loop: writes `bytes` to the non-blocking socket `fd` once the
  // pass hands its writes over (flush(), or a handler posted for it). The
  // owner keeps the bytes and the socket open until written() is told.
  void write(std::shared_ptr<Owner> owner, int fd, std::string_view bytes);
  // On the loop: hands over the writes asked for so far.
  void flush();

 private:
  struct Job {
    std::shared_ptr<Owner> owner;
    int fd;
    std::string_view bytes;
    size_t written = 0;
    int error = 0;
  };
  void run();

  std::function<void(std::function<void()>)> post_;
  // The loop's own, until flushed.
  std::vector<Job> pending_;
  bool flush_posted_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Never changed once made, so the thread may copy it while alive_ goes.
  const std::weak_ptr<int> alive_weak_ = alive_;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Job> queue_;
  bool idle_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace quindora::server
