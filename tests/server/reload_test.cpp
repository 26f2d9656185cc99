// Reading the settings and the message file again while serving: a new
// text reaches callers, a broken file is refused, and a moved audit log is
// followed by a new one.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void replace_in(const std::filesystem::path& path, const std::string& from, const std::string& to) {
  std::string text = file_text(path);
  size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " in " << path;
  text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class ReloadE2E : public E2E {
 protected:
  // Asks the server to reload and waits until its log says it has one
  // more time than `before` (the log's reloads so far); the log then.
  std::string reload(size_t before) {
    RunResult r = cli({"reload"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string log = audit_log();
      size_t count = 0;
      for (size_t at = log.find("reload done"); at != std::string::npos;
           at = log.find("reload done", at + 1))
        ++count;
      if (count > before) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the server did not say it reloaded";
    return audit_log();
  }
};

TEST_F(ReloadE2E, NewTextsReachCallersABrokenFileIsRefusedAndTheLogReopened) {
  std::filesystem::create_directories(data_);
  std::filesystem::path messages = data_ / "kovord.mcv";
  std::filesystem::copy_file(std::filesystem::path(QUINDORA_SOURCE_DIR) / "share" / "kovord.mcv",
                             messages);
  add_user("sam", "sam-password");
  RunResult none = cli({"reload"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no server is serving"), std::string::npos) << none.err;

  start_server();
  TelnetClient& c = login("sam", "sam-password");
  EXPECT_NE(say(c, "M", "Your choice: ").find("MALL MAIN MENU"), std::string::npos);

  replace_in(messages, "MALL MAIN MENU", "BAZAAR MAIN MENU");
  std::filesystem::path settings = data_ / "quindora.toml";
  replace_in(settings, "idle_minutes = 30", "idle_minutes = 45");
  replace_in(settings, "\nport = 2323", "\nport = 2424");
  std::string log = reload(0);
  EXPECT_NE(log.find("reload: message file " + messages.string() + " read again"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("reload: server.idle_minutes changed, in force now"), std::string::npos);
  EXPECT_NE(log.find("reload: server.port changed; it takes effect at the next start"),
            std::string::npos);
  EXPECT_NE(log.find("reload done: 1 changed now, 1 need a restart"), std::string::npos) << log;
  say(c, "X", "Your choice: ");
  EXPECT_NE(say(c, "M", "Your choice: ").find("BAZAAR MAIN MENU"), std::string::npos);

  // A file that fails its check changes nothing; the log moved away (as
  // logrotate does) is followed by a new one.
  replace_in(messages, "BAZAAR MAIN MENU", "BROKEN MAIN MENU");
  std::ofstream(messages, std::ios::app) << "not an entry\n";
  std::filesystem::rename(data_ / "audit.log", data_ / "audit.log.1");
  log = reload(0);  // in the new log
  EXPECT_NE(log.find("reload: message file refused, the old texts stay: " + messages.string()),
            std::string::npos)
      << log;
  EXPECT_EQ(file_text(data_ / "audit.log.1").find("refused"), std::string::npos);
  say(c, "X", "Your choice: ");
  std::string menu = say(c, "M", "Your choice: ");
  EXPECT_NE(menu.find("BAZAAR MAIN MENU"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("BROKEN"), std::string::npos);

  // A lock file that names another process (this test's, which holds no
  // lock) signals nobody.
  std::ofstream(data_ / "server.lock", std::ios::trunc) << getpid() << "\n";
  RunResult wrong = cli({"reload"});
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_NE(wrong.err.find("does not hold it"), std::string::npos) << wrong.err;
}

}  // namespace
}  // namespace quindora::testing
