// The writer thread: each owner's bytes reach its socket whole and in
// order, and each owner hears on the loop how much its socket took.
#include "net/socket_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

namespace quindora::server {
namespace {

// Stands in for the loop: functions posted from any thread, run by the test.
class Loop {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(fn));
    }
    ready_.notify_one();
  }
  // Runs posted functions until `done` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

struct Told : SocketWriter::Owner {
  std::string bytes;
  int times = 0;
  size_t n = 0;
  int error = 0;
  void written(size_t took, int why) override {
    ++times;
    n = took;
    error = why;
  }
};

struct Pair {
  int ours = -1, theirs = -1;
  Pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    ours = fds[0];
    theirs = fds[1];
    ::fcntl(ours, F_SETFL, ::fcntl(ours, F_GETFL) | O_NONBLOCK);
  }
  ~Pair() {
    if (ours >= 0) ::close(ours);
    if (theirs >= 0) ::close(theirs);
  }
  std::string read_all(size_t n) const {
    std::string got(n, '\0');
    size_t at = 0;
    while (at < n) {
      ssize_t r = ::read(theirs, got.data() + at, n - at);
      if (r <= 0) break;
      at += static_cast<size_t>(r);
    }
    got.resize(at);
    return got;
  }
};

TEST(SocketWriterTest, EveryOwnerIsWrittenInOrderAndTold) {
  Loop loop;
  SocketWriter writer([&](std::function<void()> fn) { loop.post(std::move(fn)); });
  Pair a, b;
  ASSERT_GE(a.ours, 0);
  ASSERT_GE(b.ours, 0);
  // Two writes to one socket, one after the other was told (one at a time),
  // and one to another socket in the same pass.
  auto first = std::make_shared<Told>();
  auto other = std::make_shared<Told>();
  auto second = std::make_shared<Told>();
  first->bytes = "Mall main menu\r\n";
  other->bytes = std::string(3000, 'x');
  second->bytes = "Command: ";
  writer.write(first, a.ours, first->bytes);
  writer.write(other, b.ours, other->bytes);
  writer.flush();
  loop.run_until([&] { return first->times == 1 && other->times == 1; });
  writer.write(second, a.ours, second->bytes);
  // No flush: the handler the write posted hands it over.
  loop.run_until([&] { return second->times == 1; });

  EXPECT_EQ(first->n, first->bytes.size());
  EXPECT_EQ(first->error, 0);
  EXPECT_EQ(other->n, other->bytes.size());
  EXPECT_EQ(second->n, second->bytes.size());
  EXPECT_EQ(a.read_all(first->bytes.size() + second->bytes.size()), "Mall main menu\r\nCommand: ");
  EXPECT_EQ(b.read_all(other->bytes.size()), other->bytes);
}

TEST(SocketWriterTest, AFullOrBrokenSocketSaysHowMuchItTook) {
  Loop loop;
  SocketWriter writer([&](std::function<void()> fn) { loop.post(std::move(fn)); });
  {
    // A peer that reads nothing: the socket takes what fits and no more,
    // and the writer does not wait for the rest.
    Pair full;
    ASSERT_GE(full.ours, 0);
    auto owner = std::make_shared<Told>();
    owner->bytes = std::string(8 << 20, 'y');
    writer.write(owner, full.ours, owner->bytes);
    writer.flush();
    loop.run_until([&] { return owner->times == 1; });
    EXPECT_GT(owner->n, 0u);
    EXPECT_LT(owner->n, owner->bytes.size());
    EXPECT_TRUE(owner->error == EAGAIN || owner->error == EWOULDBLOCK) << owner->error;
  }
  {
    Pair gone;
    ASSERT_GE(gone.ours, 0);
    ::close(gone.theirs);
    gone.theirs = -1;
    auto owner = std::make_shared<Told>();
    owner->bytes = "anyone there?";
    writer.write(owner, gone.ours, owner->bytes);
    writer.flush();
    loop.run_until([&] { return owner->times == 1; });
    EXPECT_EQ(owner->n, 0u);
    EXPECT_EQ(owner->error, EPIPE);
  }
}

}  // namespace
}  // namespace quindora::server
