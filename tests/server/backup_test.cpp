// `quindora backup` while shoppers order, and `quindora restore` of it into
// a new folder: every order acknowledged before the backup began is there,
// whole, and the restored folder serves.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

class BackupCommand : public E2E {
 protected:
  // The base must be set up first, as the commands work on its folder. A skip or a failed
  // assertion here keeps the test body from running.
  void SetUp() override {
    E2E::SetUp();
    if (tests_on_postgresql()) GTEST_SKIP() << "a PostgreSQL mall is backed up with pg_dump";
    RunResult demo = cli({"demo"});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
    RunResult r = cli({"user", "passwd", "shopper", "--password-stdin"}, "shopper-pass\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  // One order by a caller of its own, from log-in to "Thank you!".
  void place_order(bool first) {
    TelnetClient c;
    c.set_window(80, 24);
    // A failed assertion leaves only this function, not the test that called it, which is why the
    // loops around place_order also ask HasFailure().
    ASSERT_TRUE(c.connect(port()));
    expect(c, "User id (or NEW to sign up): ");
    say(c, "shopper", "Password: ");
    say(c, "shopper-pass", "Your choice: ");
    order_trail_gear(c, first);
    c.hang_up();
  }

  // Runs the program on a folder other than the fixture's: {"orders", "list"} becomes the binary,
  // orders, list, --data and the folder.
  RunResult cli_at(const std::filesystem::path& data, std::vector<std::string> args) {
    args.insert(args.begin(), QUINDORA_BINARY);
    args.push_back("--data");
    args.push_back(data.string());
    return run_program(args, {});
  }

  // Counts line ends, so a last line without one is not counted.
  static int lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST_F(BackupCommand, ABackupTakenWhileOrdersArePlacedRestoresEveryOrderBeforeIt) {
  start_server();
  place_order(true);
  // Starts at 1 for the order placed just above. The thread adds to it only after place_order has
  // returned, so it never runs ahead of the orders acknowledged.
  std::atomic<int> placed{1};
  std::atomic<bool> stop{false};
  std::thread shoppers([&] {
    while (!stop && !HasFailure()) {
      place_order(false);
      ++placed;
    }
  });
  while (placed < 3 && !HasFailure()) std::this_thread::yield();
  // Read before the backup starts, and so a lower bound: with 3 here the backup must hold orders 1
  // to 3, and may hold later ones that were placed while it ran.
  int acknowledged = placed;
  std::filesystem::path backup = root_ / "mall.backup";
  RunResult b = cli({"backup", "--to", backup.string()});
  stop = true;
  // Joined before the next ASSERT, since an assertion that returned with the thread still joinable
  // would end the whole program. The thread looks at stop only between orders, so the one in
  // progress is finished first.
  shoppers.join();
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_NE(b.out.find("(integrity ok)"), std::string::npos) << b.out;
  EXPECT_NE(b.out.find("attachment key is not in the backup"), std::string::npos) << b.out;
  EXPECT_EQ(std::filesystem::status(backup).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_NE(cli({"backup", "--to", backup.string()}).exit_code, 0) << "an existing file stays";
  EXPECT_NE(cli({"restore", "--from", backup.string(), "--replace"}).exit_code, 0)
      << "refused while served";

  std::filesystem::path restored = root_ / "restored";
  std::filesystem::create_directories(restored);
  // The backup leaves this key out, so it is carried over separately.
  std::filesystem::copy_file(data_ / "attachment.key", restored / "attachment.key");
  RunResult r = cli_at(restored, {"restore", "--from", backup.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string orders = cli_at(restored, {"orders", "list", "--shop", "trail"}).out;
  EXPECT_GE(lines(orders), acknowledged) << orders;
  // Relies on the shop's orders being numbered from 1 without gaps. The mailed form is read as
  // well as the list, to show that the order came back whole.
  for (int n = 1; n <= acknowledged; ++n) {
    EXPECT_NE(orders.find(std::to_string(n) + "\t"), std::string::npos) << n << "\n" << orders;
    RunResult form = cli_at(restored, {"mail", "show", "trail", std::to_string(n)});
    EXPECT_NE(form.out.find("ORDER TOTAL"), std::string::npos) << n << "\n" << form.out;
  }
  // What was not in the backup was not acknowledged before it; the live
  // folder has everything since.
  EXPECT_GE(lines(cli({"orders", "list", "--shop", "trail"}).out), lines(orders));
  // The first restore has put a database in this folder, so the same command must now fail, and
  // pass only with --replace.
  EXPECT_NE(cli_at(restored, {"restore", "--from", backup.string()}).exit_code, 0)
      << "a database there stays without --replace";
  EXPECT_EQ(cli_at(restored, {"restore", "--from", backup.string(), "--replace"}).exit_code, 0);
}

TEST_F(BackupCommand, ADamagedBackupIsRefusedAndNothingIsReplaced) {
  std::filesystem::path bad = root_ / "bad.backup";
  std::ofstream(bad) << "not a database at all";
  // The user list stands for the contents of the database: the same text before and after shows
  // that the refused restore left it in place, even though --replace allowed overwriting.
  std::string before = cli({"user", "list"}).out;
  RunResult r = cli({"restore", "--from", bad.string(), "--replace"});
  EXPECT_NE(r.exit_code, 0);
  // The message must name the file, which ties the refusal to the damaged backup and not to some
  // other failure.
  EXPECT_NE(r.err.find("bad.backup"), std::string::npos) << r.err;
  EXPECT_EQ(cli({"user", "list"}).out, before);
}

}  // namespace
}  // namespace quindora::testing
