#include "net/socket_writer.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

namespace quindora::server {

SocketWriter::SocketWriter(std::function<void(std::function<void()>)> post)
    : post_(std::move(post)), thread_([this] { run(); }) {}

SocketWriter::~SocketWriter() {
  alive_.reset();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void SocketWriter::write(std::shared_ptr<Owner> owner, int fd, std::string_view bytes) {
  pending_.push_back({std::move(owner), fd, bytes});
  if (flush_posted_) return;
  // Should nothing later in the pass flush, this does.
  flush_posted_ = true;
  post_([this, alive = alive_weak_] {
    if (!alive.lock()) return;
    flush_posted_ = false;
    flush();
  });
}

void SocketWriter::flush() {
  if (pending_.empty()) return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) {
      queue_.swap(pending_);
    } else {
      for (Job& job : pending_) queue_.push_back(std::move(job));
      pending_.clear();
    }
    wake = idle_;
  }
  if (wake) wake_.notify_one();
}

void SocketWriter::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    idle_ = true;
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    idle_ = false;
    if (stop_) return;
    std::vector<Job> jobs;
    jobs.swap(queue_);
    lock.unlock();
    for (Job& job : jobs) {
      while (job.written < job.bytes.size()) {
        ssize_t n = ::send(job.fd, job.bytes.data() + job.written, job.bytes.size() - job.written,
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          job.written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
          continue;
        } else {
          job.error = n < 0 ? errno : EPIPE;
          break;
        }
      }
    }
    post_([this, alive = alive_weak_, jobs = std::move(jobs)] {
      for (const Job& job : jobs) job.owner->written(job.written, job.error);
      // What the owners wrote next goes over at once, not a pass later.
      if (alive.lock()) flush();
    });
    lock.lock();
  }
}

}  // namespace quindora::server
