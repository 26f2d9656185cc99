// The sysop's command line beside a running server: who is on line, a
// broadcast, deleting a user who is on line refused, mail shown without
// marking it read, last log-on, and log-on and log-off in the audit log.
#include <grp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "control/control_socket.h"
#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

TEST_F(E2E, SysopCommandsSeeTheRunningServer) {
  add_user("alice", "alice-password");
  add_user("bob", "bob-password");
  EXPECT_EQ(cli({"who"}).out, "nobody is on line\n");
  EXPECT_EQ(cli({"mail", "list", "bob"}).out, "no mail for bob\n");
  EXPECT_NE(cli({"broadcast", "hello"}).exit_code, 0) << "no server to show it";
  start_server();
  RunResult second = cli({"serve", "--port", "0", "--ssh-port", "0", "--web-port", "0"});
  EXPECT_NE(second.exit_code, 0) << "one server per data folder";
  EXPECT_NE(second.err.find("another server"), std::string::npos) << second.err;
  EXPECT_EQ(cli({"broadcast", "hello"}).out, "nobody is on line\n");

  TelnetClient& alice = login("alice", "alice-password");
  RunResult who = cli({"who"});
  EXPECT_NE(who.out.find("alice\tchannel 0\tfrom 127.0.0.1"), std::string::npos) << who.out;

  RunResult sent = cli({"broadcast", "Closing at five\x1b[2J"});
  EXPECT_EQ(sent.out, "sent to 1 user on line\n") << sent.err;
  std::string shown = expect(alice, "From the sysop: Closing at five");
  EXPECT_EQ(shown.find('\x1b'), std::string::npos) << "control bytes are not passed on";
  // Nor C1 controls or bidi overrides, in a text whose letters pass whole.
  cli({"broadcast",
       "Merci, Zo\xc3\xab \xc2\x9b"
       "2J\xe2\x80\xae"
       "!"});
  shown = expect(alice, "From the sysop: Merci, Zo\xc3\xab ");
  shown += expect(alice, "!");
  EXPECT_NE(shown.find("Zo\xc3\xab  2J !"), std::string::npos) << shown;

  RunResult refused = cli({"user", "delete", "ALICE"});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find("on line"), std::string::npos) << refused.err;
  RunResult users = cli({"user", "list"});
  EXPECT_NE(users.out.find("alice\tName of alice\tlast log-on: 2"), std::string::npos) << users.out;
  EXPECT_NE(users.out.find("bob\tName of bob\tlast log-on: never"), std::string::npos) << users.out;

  // Alice mails bob and herself; the sysop reads bob's without marking it.
  for (const char* to : {"bob", "alice"}) {
    say(alice, "S", "Send to user id");
    say(alice, to, "Topic: ");
    say(alice, "Stock", "1> ");
    say(alice, "Count the maps.", "2> ");
    say(alice, "/S", "Your choice: ");
  }
  EXPECT_NE(cli({"mail", "list", "bob"}).out.find("   1* "), std::string::npos);
  RunResult show = cli({"mail", "show", "bob", "1"});
  EXPECT_NE(show.out.find("Count the maps."), std::string::npos) << show.out;
  EXPECT_NE(cli({"mail", "list", "bob"}).out.find("   1* "), std::string::npos) << "still new";
  EXPECT_EQ(cli({"mail", "show", "bob", "1", "--mark-read"}).exit_code, 0);
  EXPECT_NE(cli({"mail", "list", "bob"}).out.find("   1  "), std::string::npos) << "now read";

  say(alice, "G", "Goodbye.");
  alice.read_to_close();
  // The server has forgotten alice once it takes the next connection.
  expect(connect(), "User id");
  EXPECT_EQ(cli({"who"}).out, "nobody is on line\n");
  RunResult deleted = cli({"user", "delete", "alice"});
  EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
  // The same id made again starts with no mail and no last log-on.
  add_user("alice", "new-password");
  EXPECT_EQ(cli({"mail", "list", "alice"}).out, "no mail for alice\n");
  EXPECT_NE(cli({"user", "list"}).out.find("alice\tName of alice\tlast log-on: never"),
            std::string::npos);

  std::string log = audit_log();
  size_t on = log.find("login alice from 127.0.0.1");
  size_t off = log.find("logoff alice");
  EXPECT_NE(on, std::string::npos) << log;
  EXPECT_NE(off, std::string::npos) << log;
  EXPECT_LT(on, off);
}

// A dead server's socket is replaced by the next server's; anything else
// in its place (a link, a plain file) is left alone and the server refuses
// to start.
TEST_F(E2E, AStaleControlSocketIsReplacedAndNothingElseIs) {
  if (tests_on_postgresql()) GTEST_SKIP() << "a shared database has no control socket";
  add_user("alice", "alice-password");
  std::filesystem::path path = data_ / control::kSocketName;
  for (const char* in_the_way : {"file", "link"}) {
    if (std::string(in_the_way) == "file") {
      std::ofstream(path) << "keep me\n";
    } else {
      std::filesystem::create_symlink(data_ / "server.lock", path);
    }
    RunResult refused = cli({"serve", "--port", "0", "--ssh-port", "0", "--web-port", "0"});
    EXPECT_NE(refused.exit_code, 0) << in_the_way;
    EXPECT_NE(refused.err.find("control.sock is in the way"), std::string::npos) << refused.err;
    EXPECT_FALSE(std::filesystem::is_socket(std::filesystem::symlink_status(path))) << in_the_way;
    std::filesystem::remove(path);
  }
  // As a server that was killed leaves it: bound, and nobody listening.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  EXPECT_EQ(cli({"user", "key", "alice", "--add", "OLD"}).out, "granted OLD to alice\n")
      << "no server: on the folder, past the dead socket";
  start_server();
  EXPECT_EQ(cli({"user", "key", "alice", "--add", "NEW"}).out, "granted NEW to alice\n");
  control::Reply reply;
  std::string error;
  EXPECT_EQ(control::ask_server(data_, control::Request{"user.list", {}}, &reply, &error),
            control::Asked::kAnswered)
      << error;
  EXPECT_NE(reply.out.find("keys: NEW OLD"), std::string::npos) << reply.out;
}

// The control socket answers only the server's own user and root: a peer
// of any other uid is told so and logged, and what it asked is not done,
// even where the socket's mode would let it in.
TEST_F(E2E, AControlSocketPeerOfAnotherUserIsRefused) {
  if (tests_on_postgresql()) GTEST_SKIP() << "a shared database has no control socket";
  if (::geteuid() != 0) GTEST_SKIP() << "only root can connect as another user";
  add_user("alice", "alice-password");
  start_server();
  std::filesystem::path socket_path = data_ / control::kSocketName;
  for (const auto& [path, mode] : {std::pair{root_, 0711}, {data_, 0711}, {socket_path, 0666}}) {
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;
  }
  // Everything the child needs is made before it starts: it only makes
  // system calls.
  std::string frame = control::encode(control::Request{"user.delete", {}}.set("id", "alice"));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.native().size());
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(out[0]);
    constexpr uid_t kOther = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOther, kOther, kOther) != 0 ||
        ::setresuid(kOther, kOther, kOther) != 0)
      ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      ::_exit(3);
    if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) ::_exit(4);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
      if (::write(out[1], buffer, static_cast<size_t>(n)) != n) ::_exit(5);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_GE(got.size(), control::kFrameHeader);
  std::optional<control::Reply> reply = control::decode_reply(got.substr(control::kFrameHeader));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->exit_code, 1);
  EXPECT_NE(reply->err.find("only from its own user"), std::string::npos) << reply->err;
  EXPECT_NE(cli({"user", "list"}).out.find("alice\t"), std::string::npos) << "not deleted";
  EXPECT_NE(audit_log().find("control socket: a command from user 65534 was refused"),
            std::string::npos);
  // The server's own user is answered on the same socket.
  EXPECT_EQ(cli({"user", "delete", "alice"}).out, "deleted alice\n");
}

}  // namespace
}  // namespace quindora::testing
