// The host over real sockets: sign-up, log-in, the host menu, the command
// line's errors, caps, the idle timeout and shutdown.
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "runtime/background_workers.h"
#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

TEST_F(E2E, SignUpLogInAndWrongPasswordRefused) {
  write_config("[host]\nlogin_delay_seconds = 0\n");
  start_server();
  TelnetClient& c = connect();
  expect(c, "User id (or NEW to sign up): ");
  EXPECT_NE(c.commands().find("\xfb\x01"), std::string::npos) << "WILL ECHO offered";
  say(c, "new", "Choose a user id");
  say(c, "has blank", "without blanks");
  say(c, "dora", "Choose a password");
  say(c, "tiny", "too short");
  say(c, "first-secret", "again: ");
  say(c, "other-secret", "differ");
  say(c, "first-secret", "again: ");
  say(c, "first-secret", "Full name: ");
  EXPECT_NE(say(c, "", "Full name: ").find("A full name is needed"), std::string::npos);
  say(c, "Dora Explorer", "Company");
  say(c, "", "Street address: ");
  say(c, "1 Map Road", "City");
  say(c, "Springfield", "Phone: ");
  say(c, "555-0199", "Sex");
  EXPECT_NE(say(c, "Q", "Sex").find("Please type M, F"), std::string::npos);
  say(c, "f", "Colour (Y, N, or Enter");
  EXPECT_NE(say(c, "maybe", "Colour (Y, N, or Enter").find("Please type Y, N"), std::string::npos);
  std::string menu = say(c, "y", "Your choice: ");
  EXPECT_NE(menu.find("\x1b["), std::string::npos) << "colour chosen at sign-up";
  EXPECT_NE(menu.find("Welcome, Dora Explorer."), std::string::npos) << menu;
  std::string bye = say(c, "G", "Goodbye.");
  c.read_to_close();
  EXPECT_TRUE(c.closed());

  RunResult list = cli({"user", "list"});
  EXPECT_NE(list.out.find("dora\tDora Explorer"), std::string::npos) << list.out;

  // The same id in other letters is taken.
  TelnetClient& again = connect();
  expect(again, "User id");
  say(again, "NEW", "Choose a user id");
  say(again, "DORA", "taken");
  say(again, "", "User id (or NEW to sign up): ");
  say(again, "Dora", "Password: ");
  std::string refused = say(again, "wrong-secret", "User id (or NEW to sign up): ");
  EXPECT_NE(refused.find("Login failed."), std::string::npos) << refused;
  say(again, "dora", "Password: ");
  std::string in = say(again, "first-secret", "Your choice: ");
  EXPECT_NE(in.find("Welcome, Dora Explorer."), std::string::npos);
  // Echo: the typed id came back, the passwords never did.
  EXPECT_EQ(in.find("first-secret"), std::string::npos);
  EXPECT_EQ(refused.find("wrong-secret"), std::string::npos);

  std::string log = audit_log();
  EXPECT_NE(log.find("login failed from 127.0.0.1 for user \"Dora\""), std::string::npos) << log;
  for (const char* secret : {"first-secret", "wrong-secret", "other-secret", "argon2"}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(E2E, ColourChosenAtTheHostMenuShowsEscapesAndIsKeptForTheNextLogOn) {
  add_user("cora", "cora-password");
  start_server();
  // A terminal that named no type starts plain.
  TelnetClient& c = connect();
  expect(c, "User id");
  // The steps of login() are spelled out because it drops the text that comes before the menu, and
  // that text is checked here.
  c.send_line("cora");
  expect(c, "Password: ");
  std::string first = say(c, "cora-password", "Your choice: ");
  EXPECT_EQ(first.find('\x1b'), std::string::npos) << first;
  std::string on = say(c, "c", "Your choice: ");
  // The choice works at once: the answer to this very line already carries escapes.
  EXPECT_NE(on.find("\x1b["), std::string::npos) << on;
  EXPECT_NE(on.find("colour: on"), std::string::npos) << on;
  say(c, "G", "Goodbye.");
  // Waits for the first session to end before the same user logs on again.
  c.read_to_close();

  TelnetClient& again = connect();
  expect(again, "User id");
  again.send_line("cora");
  expect(again, "Password: ");
  std::string kept = say(again, "cora-password", "Your choice: ");
  EXPECT_NE(kept.find("\x1b["), std::string::npos) << kept;
  std::string off = say(again, "C", "Your choice: ");
  // The whole answer must be plain, so colour has to be off before the menu is drawn again.
  EXPECT_EQ(off.find('\x1b'), std::string::npos) << off;
  EXPECT_NE(off.find("colour: off"), std::string::npos) << off;
}

TEST_F(E2E, ATerminalTypeToldAfterTheLogOnStillGuessesColourUnlessTheUserChose) {
  add_user("tess", "tess-password");
  start_server();
  // The answer to the server's question comes only once the user is in.
  using namespace std::string_literals;
  const std::string late_type = "\xff\xfb\x18\xff\xfa\x18\x00xterm\xff\xf0"s;
  TelnetClient& c = connect();
  expect(c, "User id");
  c.send_line("tess");
  expect(c, "Password: ");
  std::string first = say(c, "tess-password", "Your choice: ");
  EXPECT_EQ(first.find('\x1b'), std::string::npos) << "no type known yet: " << first;
  c.send_raw(late_type);
  ASSERT_TRUE(c.sync());
  std::string guessed = say(c, "W", "Your choice: ");
  EXPECT_NE(guessed.find("\x1b["), std::string::npos) << guessed;
  // Chosen plain, in this session and for the next: a late type changes nothing.
  std::string off = say(c, "C", "Your choice: ");
  EXPECT_NE(off.find("colour: off"), std::string::npos) << off;
  c.send_raw(late_type);
  ASSERT_TRUE(c.sync());
  EXPECT_EQ(say(c, "W", "Your choice: ").find('\x1b'), std::string::npos);
  say(c, "G", "Goodbye.");
  c.read_to_close();

  TelnetClient& again = connect();
  expect(again, "User id");
  again.send_line("tess");
  expect(again, "Password: ");
  say(again, "tess-password", "Your choice: ");
  again.send_raw(late_type);
  ASSERT_TRUE(again.sync());
  std::string kept = say(again, "W", "Your choice: ");
  EXPECT_EQ(kept.find('\x1b'), std::string::npos) << kept;
}

// The nice value of each of this process's threads with the given name.
std::vector<int> nice_of_threads_named(const std::string& name) {
  std::vector<int> found;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream stat_file(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // After the name in parentheses: state is the 3rd field, nice the 19th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    found.push_back(std::stoi(field));
  }
  return found;
}

TEST_F(E2E, ALogInStormQueuesForTheWorkersWhileTheUsersOnLineAreAnswered) {
  write_config("[server]\nper_address = 32\n");
  add_user("olga", "olga-password");
  start_server_here();
  TelnetClient& olga = login("olga", "olga-password");
  // Every worker busy: the checks of the callers below can only wait.
  std::function<void()> release = here_->hold_background();
  std::vector<TelnetClient*> storm;
  // Each from an address of its own: tries from one address wait in turn.
  for (int i = 0; i < 12; ++i) {
    TelnetClient& c = connect(24, "127.0.3." + std::to_string(i + 1));
    expect(c, "User id");
    c.send_line("caller" + std::to_string(i));
    expect(c, "Password: ");
    c.send_line("caller-password");
    storm.push_back(&c);
  }
  for (TelnetClient* c : storm) ASSERT_TRUE(c->sync());
  EXPECT_NE(say(olga, "W", "Your choice: ").find("olga"), std::string::npos);
  for (TelnetClient* c : storm) EXPECT_EQ(c->pending().find("Login failed"), std::string::npos);
  release();
  for (TelnetClient* c : storm) expect(*c, "Login failed.");

  // One worker for each core the process may use but the loop's, below
  // the loop's priority.
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  EXPECT_EQ(here_->background_workers(), server::BackgroundWorkers::count_for(CPU_COUNT(&cpus)));
  std::vector<int> nice = nice_of_threads_named("bg-worker");
  EXPECT_EQ(static_cast<int>(nice.size()), here_->background_workers());
  errno = 0;
  int loop_nice = getpriority(PRIO_PROCESS, 0);
  for (int n : nice)
    EXPECT_EQ(n, std::min(19, loop_nice + server::BackgroundWorkers::kNiceAboveLoop));
  EXPECT_LT(loop_nice, 19);
}

TEST(BackgroundWorkers, LeaveTheLoopACoreAndKeepAtLeastOneAndAtMostTheCap) {
  const std::pair<int, int> cases[] = {{1, 1}, {2, 1}, {3, 2}, {15, 14}, {17, 16}, {256, 16}};
  for (auto [cpus, workers] : cases) {
    EXPECT_EQ(server::BackgroundWorkers::count_for(cpus), workers) << cpus;
  }
}

TEST_F(E2E, ThreeFailuresEndTheConnectionAndEachIsSlowedDown) {
  write_config("[host]\nlogin_delay_seconds = 1\n");
  add_user("erin", "right-password");
  start_server_here();
  TelnetClient& c = connect();
  expect(c, "User id (or NEW to sign up): ");
  // The waits go by the server's clock, moved on a tenth of a second at a
  // time until the text comes.
  auto seconds_until = [&](TelnetClient& client, std::string_view marker) {
    Ms moved = advance_until(client, marker, Ms(100));
    expect(client, marker);
    return std::chrono::duration<double>(moved).count();
  };
  std::vector<double> waits;
  for (int attempt = 0; attempt < 2; ++attempt) {
    say(c, "erin", "Password: ");
    c.send_line("wrong");
    expect(c, "Login failed.");
    c.send_line("typed while waiting");  // dropped, not taken as a user id
    waits.push_back(seconds_until(c, "User id (or NEW to sign up): "));
  }
  EXPECT_GE(waits[0], 0.9);
  EXPECT_GE(waits[1], 1.9) << "the second failure for the id waits twice as long";
  EXPECT_LE(waits[0], 1.0) << "and no longer";
  EXPECT_LE(waits[1], 2.0);
  say(c, "erin", "Password: ");
  c.send_line("wrong");
  std::string end = c.read_to_close();
  EXPECT_NE(end.find("Too many failures"), std::string::npos) << end;
  EXPECT_TRUE(c.closed());
  EXPECT_EQ(audit_log().find("typed while waiting"), std::string::npos);
  // Calling again does not skip the wait: the third failure doubles it,
  // and the answer to erin's password waits for it.
  TelnetClient& next = connect();
  expect(next, "User id (or NEW to sign up): ");
  say(next, "erin", "Password: ");
  next.send_line("right-password");
  double held = seconds_until(next, "Your choice: ");
  EXPECT_GE(held, 3.9);
  EXPECT_LE(held, 4.0) << "and no longer";
  next.send_line("G");
  next.read_to_close();
  // A good log-in forgets the failures; the server goes on serving.
  TelnetClient& last = login("erin", "right-password");
  last.send_line("G");
  last.read_to_close();
  // An id that tries to pass for another address in the log.
  TelnetClient& posing = connect();
  expect(posing, "User id (or NEW to sign up): ");
  say(posing, "erin from 10.9.9.9", "Password: ");
  posing.send_line("wrong");
  advance_until(posing, "Login failed.", Ms(100));
  expect(posing, "Login failed.");
  // A card number typed at the id prompt: an id that names no account is
  // logged as its length and a hash, never as the text.
  TelnetClient& card = connect();
  expect(card, "User id (or NEW to sign up): ");
  say(card, "4111111111111111", "Password: ");
  card.send_line("wrong");
  advance_until(card, "Login failed.", Ms(100));
  expect(card, "Login failed.");
  std::string log = audit_log();
  EXPECT_EQ(log.find("from 10.9.9.9"), std::string::npos) << log;
  EXPECT_EQ(log.find("4111111111111111"), std::string::npos) << log;
  const std::string unknown = "login failed from 127.0.0.1 for user #";
  std::vector<std::string> hashed;
  for (size_t at = log.find(unknown); at != std::string::npos; at = log.find(unknown, at + 1))
    hashed.push_back(log.substr(at, log.find('\n', at) - at));
  ASSERT_EQ(hashed.size(), 2u) << log;
  EXPECT_NE(hashed[0].find("(no such account, 18 characters)"), std::string::npos) << hashed[0];
  EXPECT_NE(hashed[1].find("(no such account, 16 characters)"), std::string::npos) << hashed[1];
}

// Tries at a password, and the clock moved to when each is answered.
class BackOffE2E : public E2E {
 protected:
  // A new caller from `address` tries the password; its line is handled.
  TelnetClient& try_password(const std::string& address, const std::string& id,
                             const std::string& password) {
    TelnetClient& t = connect(24, address);
    expect(t, "User id (or NEW to sign up): ");
    say(t, id, "Password: ");
    t.send_line(password);
    t.sync();
    return t;
  }
  // Moves the clock on by `wait`: a tenth of a second before it the answer
  // has not come, and at it, it comes.
  void answered_after(TelnetClient& t, Ms wait, std::string_view answer, const char* what) {
    if (wait > Ms(0)) {
      advance(wait - Ms(100));
      t.sync();
      EXPECT_EQ(t.pending().find(answer), std::string::npos)
          << what << ": answered before " << wait.count() << " ms";
      advance(Ms(100));
    } else {
      advance(Ms(0));
    }
    expect(t, answer);
  }
};

// Addresses of the loopback range stand for callers on other machines:
// the back-off knows an address only by its text.
TEST_F(BackOffE2E, DoublesPerAddressAndPerIdWhicheverChanges) {
  write_config("[host]\nlogin_delay_seconds = 1\n");
  add_user("gail", "gail-password");
  add_user("hank", "hank-password");
  add_user("Zo\xc3\xab", "zoe-password");
  start_server_here();
  // Five wrong tries, each on a new connection: a spray of ids from one
  // address and one id from five addresses, however its case and accents
  // are typed, wait as five tries at one id.
  // Then the longer wait applies to a right password: hank's from the
  // sprayed address waits the address's turn, and gail's from a fresh
  // address hers.
  struct Case {
    const char* what;
    std::function<std::string(int)> address, id;
    const char *then_address, *then_id;
  };
  const Case cases[] = {
      {"many ids from one address", [](int) { return std::string("127.0.0.3"); },
       [](int i) { return "spray" + std::to_string(i); }, "127.0.0.3", "hank"},
      {"one id from many addresses", [](int i) { return "127.0.1." + std::to_string(i + 1); },
       [](int) { return std::string("gail"); }, "127.0.2.1", "gail"},
      {"one id spelled five ways", [](int i) { return "127.0.3." + std::to_string(i + 1); },
       [](int i) {
         const char* spellings[] = {"zoe", "ZOE", "Zo\xc3\xab", "ZO\xc3\x8b", "Zoe\xcc\x88"};
         return std::string(spellings[i]);
       },
       "127.0.4.1", "zoe"},
  };
  for (const Case& c : cases) {
    const Ms waits[] = {Ms(0), Ms(1000), Ms(2000), Ms(4000), Ms(8000)};
    for (int i = 0; i < 5; ++i) {
      TelnetClient& t = try_password(c.address(i), c.id(i), "wrong");
      answered_after(t, waits[i], "Login failed.", c.what);
    }
    TelnetClient& t = try_password(c.then_address, c.then_id, std::string(c.then_id) + "-password");
    answered_after(t, Ms(16000), "Your choice: ", c.what);
  }
}

TEST_F(BackOffE2E, TriesInParallelWaitInTurn) {
  write_config("[host]\nlogin_delay_seconds = 1\n");
  add_user("gail", "gail-password");
  start_server_here();
  std::vector<TelnetClient*> tries;
  for (int i = 0; i < 4; ++i) tries.push_back(&try_password("127.0.0.4", "gail", "wrong"));
  // Answered one after another, each turn twice as long as the one before:
  // at 0, 1, 3 and 7 seconds.
  const Ms turns[] = {Ms(0), Ms(1000), Ms(2000), Ms(4000)};
  for (int i = 0; i < 4; ++i) answered_after(*tries[i], turns[i], "Login failed.", "in turn");
}

TEST_F(E2E, CommandLineErrorsAreOneLineAndNonZero) {
  start_server();
  struct Case {
    std::vector<std::string> args;
    std::string config;  // written first when not empty
    const char* says;
  };
  const Case cases[] = {
      {{"serve", "--port", std::to_string(server_->port())}, "", "another server is serving"},
      {{"serve", "--port", "x"}, "", "--port"},
      {{"user", "add", "x y", "--name", "N", "--password-stdin"}, "", "user id"},
      {{"user", "delete", "nobody"}, "", "no such user"},
      {{"user", "key", "nobody", "--add", "K"}, "", "no such user"},
      {{"frobnicate"}, "", "quindora:"},
  };
  for (const auto& c : cases) {
    RunResult r = cli(c.args, "password1\n");
    EXPECT_NE(r.exit_code, 0) << c.args[0];
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // From another folder, the listener is what refuses.
  const std::pair<std::vector<std::string>, const char*> elsewhere[] = {
      {{"--port", std::to_string(server_->port())}, "cannot listen"},
      {{"--port", "0", "--bind", "nowhere"}, "not an address"},
  };
  for (const auto& [args, says] : elsewhere) {
    std::vector<std::string> argv = {QUINDORA_BINARY, "serve", "--data",
                                     (root_ / "other").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult r = run_program(argv, {});
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // A broken settings file and a missing message file stop every command.
  server_->stop(SIGTERM);
  const std::pair<const char*, const char*> configs[] = {
      {"[server\nport = 1\n", "quindora.toml:1:"},
      {"[server]\nport = 1\nport = 2\n", "quindora.toml:3:"},
      {"[mall]\nmessage_file = \"nowhere.mcv\"\n", "nowhere.mcv"},
  };
  for (const auto& [text, says] : configs) {
    write_config(text);
    for (const char* command : {"serve", "user"}) {
      RunResult r =
          command == std::string("serve") ? cli({"serve", "--port", "0"}) : cli({"user", "list"});
      EXPECT_EQ(r.exit_code, 1) << text;
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}

TEST_F(E2E, ConnectionsAreCappedPerAddressAndByChannels) {
  write_config("[server]\nchannels = 3\nper_address = 2\n");
  start_server();
  TelnetClient& a = connect();
  expect(a, "User id");
  TelnetClient& b = connect();
  expect(b, "User id");
  TelnetClient& refused = connect();
  EXPECT_NE(refused.read_to_close().find("Too many connections from your address"),
            std::string::npos);
  server_->stop(SIGTERM);
  clients_.clear();

  // Users on line take channels; a caller finding them all taken learns so
  // only once logged in, and a channel freed is taken again.
  write_config("[server]\nchannels = 2\nper_address = 8\n");
  for (const char* id : {"ann", "bob", "cy"}) add_user(id, std::string(id) + "-password");
  start_server();
  TelnetClient& first = login("ann", "ann-password");
  login("bob", "bob-password");
  TelnetClient& busy = connect();
  expect(busy, "User id");
  say(busy, "cy", "Password: ");
  busy.send_line("cy-password");
  EXPECT_NE(busy.read_to_close().find("All lines are busy"), std::string::npos);
  first.hang_up();
  login("cy", "cy-password");
}

// Connections still logging in are held apart from the users: as many
// strangers as there are channels and a hundred more, each within its
// address's cap, leave a user's log-in and channel alone; past the start
// of the cap on them a stranger may be refused, past its full figure every
// one is, while users still log in.
TEST_F(E2E, StrangersLoggingInNeverCrowdOutAUser) {
  add_user("una", "una-password");
  add_user("vic", "vic-password");
  start_server();
  for (int i = 0; i < 64 + 100; ++i) {
    TelnetClient& stranger = connect(24, "127.0.1." + std::to_string(1 + i / 8));
    expect(stranger, "User id");
  }
  TelnetClient& una = login("una", "una-password");
  EXPECT_NE(say(una, "W", "Your choice: ").find("una"), std::string::npos);
  server_->stop(SIGTERM);
  clients_.clear();

  // A rate of 100 refuses every one from the start figure on; an SSH caller
  // short of its log-in counts the same.
  write_config("[server]\nstartups = \"3:100:5\"\n");
  start_server();
  for (int i = 0; i < 2; ++i) expect(connect(24, "127.0.2." + std::to_string(1 + i)), "User id");
  TelnetClient ssh;
  ssh.set_negotiate(false);
  ASSERT_TRUE(ssh.connect(server_->port_of("ssh"), Ms(20000), "127.0.2.3"));
  EXPECT_NE(ssh.expect("SSH-2.0-").find("SSH-2.0-"), std::string::npos);
  TelnetClient& refused = connect(24, "127.0.2.9");
  EXPECT_NE(refused.read_to_close().find("Too many callers are logging in"), std::string::npos);
  clients_.front()->send_line("vic");
  expect(*clients_.front(), "Password: ");
  clients_.front()->send_line("vic-password");
  expect(*clients_.front(), "Your choice: ");
  // Logged in, vic no longer counts among them: one more may log in.
  TelnetClient& next = connect(24, "127.0.2.10");
  expect(next, "User id");
  say(next, "una", "Password: ");
  say(next, "una-password", "Your choice: ");
}

TEST_F(E2E, IdleUsersAreLoggedOffAndOnlyTypingCounts) {
  write_config("[server]\nidle_minutes = 0.03\n");  // 1.8 seconds
  add_user("ivy", "ivy-password");
  start_server_here();
  TelnetClient& typing = login("ivy", "ivy-password");
  TelnetClient& quiet = connect();
  expect(quiet, "User id");
  // Window-size reports and NULs keep coming, but they are not typing. The
  // server's clock moves on only once both have been handled.
  for (Ms moved(0); moved < Ms(2600); moved += Ms(200)) {
    quiet.set_window(80, 30);
    // Built from a count and a character because the literal "\0" would convert to an empty string
    // and send nothing.
    quiet.send_raw(std::string(1, '\0'));
    typing.send_line("W");
    expect(typing, "Your choice: ");
    quiet.sync();  // false once logged off and closed
    advance(Ms(200));
  }
  // This client stayed at the user id prompt, so the limit also covers callers who have not logged
  // in.
  EXPECT_NE(quiet.read_to_close().find("Logged off"), std::string::npos);
  EXPECT_TRUE(quiet.closed());
  EXPECT_FALSE(typing.closed());
  say(typing, "W", "ivy");
}

TEST_F(E2E, StartInMallAndBackToTheHostMenuOnLeaving) {
  write_config("[host]\nstart_in_mall = true\n");
  add_user("mo", "mo-password");
  start_server();
  TelnetClient& c = connect();
  expect(c, "User id");
  say(c, "mo", "Password: ");
  std::string in = say(c, "mo-password", "Your choice: ");
  // Both menus end with "Your choice: ", so the prompt alone does not tell them apart and the
  // headings are checked.
  EXPECT_NE(in.find("MALL MAIN MENU"), std::string::npos) << in;
  EXPECT_EQ(in.find("Host menu"), std::string::npos) << in;
  // Leaving the mall leads to the host menu and does not end the call, although the host menu was
  // skipped on the way in.
  std::string out = say(c, "X", "Your choice: ");
  EXPECT_NE(out.find("Host menu"), std::string::npos) << out;
}

TEST_F(E2E, UserCommandsGrantAndRemoveKeysAndDelete) {
  add_user("kim", "kim-password", {"--company", "Kim Co", "--sex", "F", "--screen-length", "40"});
  EXPECT_EQ(cli({"user", "key", "kim", "--add", "MALLMGR"}).exit_code, 0);
  EXPECT_NE(cli({"user", "list"}).out.find("kim\tName of kim\tkeys: MALLMGR"), std::string::npos);
  EXPECT_NE(cli({"user", "key", "kim", "--add", "A", "--remove", "B"}).exit_code, 0);
  EXPECT_EQ(cli({"user", "key", "kim", "--remove", "MALLMGR"}).exit_code, 0);
  EXPECT_NE(cli({"user", "key", "kim", "--remove", "MALLMGR"}).exit_code, 0) << "not held";
  EXPECT_EQ(cli({"user", "list"}).out.find("keys:"), std::string::npos);
  RunResult short_password = cli({"user", "passwd", "kim", "--password-stdin"}, "abc\n");
  EXPECT_NE(short_password.exit_code, 0);
  EXPECT_EQ(cli({"user", "delete", "kim"}).exit_code, 0);
  EXPECT_EQ(cli({"user", "list"}).out.find("kim"), std::string::npos);
  EXPECT_EQ(cli({"user", "list"}).out, "no accounts\n") << "an empty list says so";
  start_server();
  TelnetClient& c = connect();
  expect(c, "User id");
  say(c, "kim", "Password: ");
  EXPECT_NE(say(c, "kim-password", "User id").find("Login failed."), std::string::npos);
}

TEST_F(E2E, SigintAndSigtermTellUsersAndStopCleanly) {
  add_user("sam", "sam-password");
  for (int signal : {SIGTERM, SIGINT}) {
    start_server();
    TelnetClient& c = login("sam", "sam-password");
    say(c, "M", "Your choice: ");  // in the mall
    EXPECT_EQ(server_->stop(signal), 0) << signal;
    std::string last = c.read_to_close();
    EXPECT_NE(last.find("The mall is closing now. Goodbye."), std::string::npos) << last;
    EXPECT_TRUE(c.closed());
    // Standard output holds one line per listener and nothing else.
    std::istringstream later(server_->later_output());
    for (std::string line; std::getline(later, line);) {
      EXPECT_EQ(line.rfind("listening on ", 0), 0u) << line;
      EXPECT_EQ(line.back(), ')') << line;
    }
    clients_.clear();
  }
  std::string log = audit_log();
  // Which store it served from is in the log, with no password.
  if (test_store_conninfo(data_).empty()) {
    EXPECT_NE(log.find("store: SQLite " + (data_ / "quindora.db").string()), std::string::npos)
        << log;
  } else {
    EXPECT_NE(log.find("store: PostgreSQL host="), std::string::npos) << log;
    EXPECT_NE(log.find(", host 1\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("password"), std::string::npos) << log;
  }
  size_t first = log.find("stopped");
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(log.find("stopped", first + 1), std::string::npos) << "both signals stop cleanly";
}

// A link put in place of the audit log or the server's lock is never
// followed: the log's lines do not reach what it names, and a server will
// not start on a lock that is a link.
TEST_F(E2E, TheAuditLogAndTheServerLockAreNeverReachedThroughALink) {
  add_user("dora", "dora-password");
  const std::filesystem::path target = root_ / "elsewhere";
  std::ofstream(target) << "kept\n";
  auto kept = [&] {
    std::ifstream in(target);
    std::stringstream text;
    text << in.rdbuf();
    return text.str() == "kept\n";
  };
  std::filesystem::remove(data_ / "audit.log");
  std::filesystem::create_symlink(target, data_ / "audit.log");
  add_user("eve", "eve-password");
  EXPECT_TRUE(kept()) << "the log wrote through the link";

  std::filesystem::remove(data_ / "audit.log");
  std::filesystem::remove(data_ / "server.lock");
  std::filesystem::create_symlink(target, data_ / "server.lock");
  RunResult serve = cli({"serve", "--port", "0", "--ssh-port", "0", "--web-port", "0"});
  EXPECT_NE(serve.exit_code, 0);
  EXPECT_NE(serve.err.find("server.lock: it is a symbolic link"), std::string::npos) << serve.err;
  EXPECT_TRUE(kept());
  EXPECT_TRUE(std::filesystem::is_symlink(data_ / "server.lock"));
}

}  // namespace
}  // namespace quindora::testing
