// A served mall whose disk fills: the shopper is told the mall cannot save
// anything, nothing half done is kept, and once space returns the same
// order goes through; the audit log names the reason.
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

class DiskFullE2E : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    if (tests_on_postgresql()) GTEST_SKIP() << "the disk is the database server's";
    small_ = root_ / "small";
    std::filesystem::create_directories(small_);
    // A disk of its own to fill; only root may mount one, elsewhere skipped.
    if (::mount("tmpfs", small_.c_str(), "tmpfs", 0, "size=8m,mode=0700") != 0) {
      GTEST_SKIP() << "no small tmpfs can be mounted here: " << std::strerror(errno);
    }
    mounted_ = true;
    data_ = small_ / "data";
  }
  void TearDown() override {
    E2E::TearDown();
    if (mounted_) ::umount2(small_.c_str(), MNT_DETACH);
  }

  // Fills the disk but for nothing, with one file that can be removed.
  void fill() {
    std::ofstream filler(small_ / "filler", std::ios::binary);
    std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

  std::filesystem::path small_;
  bool mounted_ = false;
};

TEST_F(DiskFullE2E, AFullDiskIsNamedNothingHalfDoneIsKeptAndTheOrderGoesThroughAfter) {
  ASSERT_EQ(cli({"demo"}).exit_code, 0);
  ASSERT_EQ(cli({"user", "passwd", "shopper", "--password-stdin"}, "shopper-pass\n").exit_code, 0);
  start_server();
  TelnetClient& first = login("shopper", "shopper-pass");
  order_trail_gear(first, true);
  first.hang_up();
  // A second order, by the shopper calling again, to its last question;
  // then the disk fills.
  TelnetClient& again = login("shopper", "shopper-pass");
  order_trail_gear(again, false, false);
  fill();
  std::string refused = say(again, "N", "The mall cannot save anything just now");
  EXPECT_EQ(refused.find("Thank you!"), std::string::npos) << refused;

  std::filesystem::remove(small_ / "filler");
  // Where it was refused, the order is placed once space is back.
  say(again, "N", "Thank you!");
  EXPECT_EQ(server_->stop(SIGTERM), 0);
  clients_.clear();
  std::string orders = cli({"orders", "list", "--shop", "trail"}).out;
  EXPECT_EQ(std::count(orders.begin(), orders.end(), '\n'), 2) << orders;
  std::string log = audit_log();
  // The log names the reason (when the disk left it room to).
  EXPECT_NE(log.find("disk is full"), std::string::npos) << log;
}

}  // namespace
}  // namespace quindora::testing
