// The gate into the core: work that waits on a socket lets the loop go on,
// what arrives meanwhile runs after it in order, and work entered from
// inside running work is a plain call.
#include "runtime/core_gate.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quindora::server {
namespace {

class CoreGateTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  // Makes the waiting end readable.
  void answer() { ASSERT_EQ(write(fds_[1], "x", 1), 1); }
  // Runs the loop's ready handlers until `log` has `n` entries.
  void run_until(size_t n) {
    while (log_.size() < n && io_.run_one() > 0) {
    }
  }
  asio::io_context io_;
  int fds_[2] = {-1, -1};
  std::vector<std::string> log_;
};

TEST_F(CoreGateTest, WorkWaitingOnASocketHoldsLaterWorkNotTheLoop) {
  CoreGate gate(io_, true);
  gate.enter([&] {
    log_.push_back("a starts");
    gate.enter([&] { log_.push_back("inside a, at once"); });
    ASSERT_TRUE(store::current_io_wait() == &gate);
    EXPECT_TRUE(store::current_io_wait()->wait(fds_[0], store::new_socket_id(), false));
    char c = 0;
    EXPECT_EQ(read(fds_[0], &c, 1), 1);
    log_.push_back("a ends");
  });
  EXPECT_TRUE(gate.held());
  EXPECT_EQ(store::current_io_wait(), nullptr) << "the loop's own code blocks in place";
  gate.enter([&] { log_.push_back("b"); });
  gate.enter([&] { log_.push_back("c"); });
  // The loop is free meanwhile.
  bool posted = false;
  asio::post(io_, [&] { posted = true; });
  io_.poll();
  EXPECT_TRUE(posted);
  EXPECT_EQ(log_, (std::vector<std::string>{"a starts", "inside a, at once"}));

  answer();
  run_until(5);
  EXPECT_EQ(log_, (std::vector<std::string>{"a starts", "inside a, at once", "a ends", "b", "c"}));
  EXPECT_FALSE(gate.held());
  // Again on the same stack, and work that never waits runs at once.
  gate.enter([&] { log_.push_back("d"); });
  EXPECT_EQ(log_.back(), "d");
}

// The loop ends under work that waits: the work can neither finish nor be
// unwound through code that never expected it, so the gate leaves it be.
TEST_F(CoreGateTest, EndingUnderWaitingWorkLeavesItWhereItIs) {
  {
    CoreGate gate(io_, true);
    gate.enter([&] {
      log_.push_back("a starts");
      EXPECT_TRUE(store::current_io_wait()->wait(fds_[0], store::new_socket_id(), false));
      log_.push_back("a ends");
    });
    EXPECT_TRUE(gate.held());
  }
  EXPECT_EQ(log_, (std::vector<std::string>{"a starts"}));
  EXPECT_EQ(store::current_io_wait(), nullptr);
}

TEST_F(CoreGateTest, WithoutSuspendingEveryPieceIsAPlainCall) {
  CoreGate gate(io_, false);
  gate.enter([&] {
    EXPECT_EQ(store::current_io_wait(), nullptr);
    log_.push_back("a");
  });
  EXPECT_FALSE(gate.held());
  EXPECT_EQ(log_, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace quindora::server
