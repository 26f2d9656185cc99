// A second host made in one command: its folder reads back with the
// source's store and settings but the ports, holds the same attachment key
// owner-only, and serves beside the first, each seeing the other's users.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "server/config.h"
#include "server/e2e_fixture.h"
#include "support/pg_cluster.h"

namespace quindora::testing {
namespace {

// A path that can't be opened gives an empty string, not a failure.
std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sample's settings, with `store` as the [store] line when not empty.
std::string settings_with(const std::string& store) {
  // The header searched for is 9 characters with its line breaks, so the new line lands directly
  // below it. The sample must hold that header, and `store` goes in unescaped, so it can't contain
  // quotes or backslashes.
  std::string text =
      bytes_of(std::filesystem::path(QUINDORA_SOURCE_DIR) / "share" / "quindora.toml");
  if (store.empty()) return text;
  return text.insert(text.find("\n[store]\n") + 9, "postgresql = \"" + store + "\"\n");
}

server::Config read_settings(const std::filesystem::path& path) {
  server::Config c;
  std::string error;
  EXPECT_TRUE(server::parse_config(bytes_of(path), path.string(), &c, &error)) << error;
  return c;
}

// Three refusals from one source folder, each set up to get past the check before it. The first
// must come before the target folder is made.
TEST_F(E2E, HostAddRefusesASqliteSourceAndAFolderInUse) {
  std::filesystem::create_directories(data_);
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // program reads it.
  std::ofstream(data_ / "quindora.toml") << settings_with("");
  RunResult r = run_program(
      {QUINDORA_BINARY, "host", "add", (root_ / "b").string(), "--from", data_.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("copy the store to PostgreSQL first: quindora store copy --to CONNINFO"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(root_ / "b"));

  // A PostgreSQL store gets past the first refusal. Its server can't be reached, so the complaint
  // about the folder has to come without a working connection.
  std::ofstream(data_ / "quindora.toml") << settings_with("host=/nowhere dbname=mall");
  std::filesystem::create_directories(root_ / "b");
  std::ofstream(root_ / "b" / "left") << "x";
  r = run_program(
      {QUINDORA_BINARY, "host", "add", (root_ / "b").string(), "--from", data_.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("exists and is not an empty folder"), std::string::npos) << r.err;
  // A key that is a link is never read through.
  std::filesystem::create_symlink(root_ / "elsewhere.key", data_ / "attachment.key");
  // With the target in place the link doesn't dangle, so the refusal is about the link itself.
  // Folder c is new, which keeps the folder check out of the way.
  std::ofstream(root_ / "elsewhere.key") << "not the key";
  r = run_program(
      {QUINDORA_BINARY, "host", "add", (root_ / "c").string(), "--from", data_.string()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(root_ / "c" / "attachment.key"));
}

TEST_F(E2E, HostAddMakesASecondHostThatSeesTheFirstsUsers) {
  ASSERT_TRUE(PgCluster::shared().ok()) << PgCluster::shared().error();
  std::string conninfo = PgCluster::shared().new_database("host_add");
  ASSERT_FALSE(conninfo.empty()) << PgCluster::shared().error();
  std::filesystem::create_directories(data_);
  std::string settings = settings_with(conninfo);
  // Every test client comes from the loopback address.
  settings.replace(settings.find("per_address = 8"), 15, "per_address = 64");
  // Written before the host is added, since the second host's limit of 64 is expected to come from
  // this file.
  std::ofstream(data_ / "quindora.toml") << settings;
  add_user("alice", "alice-password");  // makes the attachment key too
  add_user("bob", "bob-password");

  std::filesystem::path b = root_ / "data-b";
  RunResult made = run_program(
      {QUINDORA_BINARY, "host", "add", b.string(), "--from", data_.string(), "--web-port", "8181"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // The ports are the source's plus 10, except the web port, which the command line sets. The
  // metrics port moves by 10 as well, though it is off.
  EXPECT_NE(made.out.find("ports: telnet 2333, ssh 2232, web 8181, metrics off ("),
            std::string::npos)
      << made.out;
  server::Config a_settings = read_settings(data_ / "quindora.toml");
  server::Config b_settings = read_settings(b / "quindora.toml");
  EXPECT_EQ(b_settings.postgresql, a_settings.postgresql);
  EXPECT_EQ(b_settings.port, a_settings.port + 10);
  EXPECT_EQ(b_settings.ssh_port, a_settings.ssh_port + 10);
  EXPECT_EQ(b_settings.web_port, 8181);
  EXPECT_EQ(b_settings.metrics_port, a_settings.metrics_port + 10);
  EXPECT_EQ(b_settings.per_address, 64);
  EXPECT_EQ(bytes_of(b / "attachment.key"), bytes_of(data_ / "attachment.key"));
  // lstat looks at the name itself, so a link to an owner-only file wouldn't pass for a copy. The
  // mask keeps the setuid, setgid and sticky bits, which must be clear too.
  struct stat st {};
  ASSERT_EQ(lstat((b / "attachment.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  start_server();
  ServerProcess second;
  ASSERT_TRUE(second.start(QUINDORA_BINARY, b)) << second.error();
  TelnetClient& alice = login("alice", "alice-password");
  // Bob is logged in step by step because he must reach the second host's port. The vector owns
  // his client through a pointer, so the reference holds until the vector is cleared.
  clients_.push_back(std::make_unique<TelnetClient>());
  TelnetClient& bob = *clients_.back();
  ASSERT_TRUE(bob.connect(second.port(), Ms(20000)));
  expect(bob, "User id (or NEW to sign up): ");
  say(bob, "bob", "Password: ");
  say(bob, "bob-password", "Your choice: ");
  // Each host numbers its own channels, so both users are on channel 0 and only the host column
  // tells them apart. Either folder must list both.
  for (const std::filesystem::path& dir : {data_, b}) {
    RunResult who = run_program({QUINDORA_BINARY, "who", "--data", dir.string()});
    EXPECT_NE(who.out.find("alice\tchannel 0\tfrom 127.0.0.1"), std::string::npos) << who.out;
    EXPECT_NE(who.out.find("bob\tchannel 0\tfrom 127.0.0.1"), std::string::npos) << who.out;
    EXPECT_NE(who.out.find("\thost 1\n"), std::string::npos) << who.out;
    EXPECT_NE(who.out.find("\thost 2\n"), std::string::npos) << who.out;
  }
  // What one host files, the other's folder reads.
  say(alice, "S", "Send to user id");
  say(alice, "bob", "Topic: ");
  say(alice, "Maps", "1> ");
  say(alice, "Count them.", "2> ");
  // The menu prompt returns once the message is done, so the mail is read only after that. The
  // database is new, which makes this bob's message 1.
  say(alice, "/S", "Your choice: ");
  RunResult mail = run_program({QUINDORA_BINARY, "mail", "show", "bob", "1", "--data", b.string()});
  EXPECT_NE(mail.out.find("Count them."), std::string::npos) << mail.out << mail.err;
  // Drops the connections before the second host is stopped; `bob` must not be used after this.
  // The log and the error output are read once that host has ended.
  clients_.clear();
  EXPECT_EQ(second.stop(SIGTERM), 0);
  EXPECT_NE(bytes_of(b / "audit.log").find("store: PostgreSQL host="), std::string::npos);
  EXPECT_EQ(bytes_of(b / "serve.stderr"), "");
}

}  // namespace
}  // namespace quindora::testing
