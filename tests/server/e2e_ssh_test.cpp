// The host over SSH with a real OpenSSH client on a terminal: log-in by
// password and by key, sign-up as NEW, refused requests, the window size
// as the page length; and the hardening every listener shares.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/e2e_fixture.h"
#include "support/pty_session.h"
#include "support/web_client.h"

namespace quindora::testing {
namespace {

// Builds OpenSSH command lines and drives them on a pseudo-terminal, while other helpers change
// accounts and keys through the program's own command line and read the audit log. Both
// with_password() and with_key() go through ssh(), which asks server_ for its port, so a server
// must be running before either is called. PtySession runs the log-ins that need a terminal,
// run_program the calls whose output and exit status are enough. The tests share server_, and the
// folders root_ and data_, through the fixture. Accounts, keys and configuration are mostly
// written before the server starts; changes made later check that a running server takes them up.
class SshE2E : public E2E {
 protected:
  // OpenSSH to the server's SSH port as `user`, asking for a terminal; no
  // user or system settings, no host key checks (the key is new each run).
  std::vector<std::string> ssh(const std::string& user, std::vector<std::string> more) {
    // Settings come before what the caller adds, and OpenSSH keeps the first value it is given for
    // an option. A caller can therefore add new settings through `more` but can't override the
    // ones listed here, such as LogLevel.
    std::vector<std::string> args = {"ssh",
                                     "-F",
                                     "/dev/null",
                                     "-o",
                                     "StrictHostKeyChecking=no",
                                     "-o",
                                     "UserKnownHostsFile=/dev/null",
                                     "-o",
                                     "LogLevel=ERROR",
                                     "-o",
                                     "ConnectTimeout=20",
                                     "-p",
                                     std::to_string(server_->port_of("ssh"))};
    // The target goes last, so `more` can hold options but not a remote command. A command needs
    // the target moved in front of it, as the refusal test does.
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(user + "@127.0.0.1");
    return args;
  }
  // sshpass types the password at ssh's prompt. Password is the one method tried and keys are
  // switched off, so a log-in that works can't have come from a key. "-tt" asks for a terminal
  // even where ssh would not choose one.
  std::vector<std::string> with_password(const std::string& user, const std::string& password) {
    std::vector<std::string> args = {"sshpass", "-p", password};
    for (const std::string& a : ssh(user, {"-tt", "-o", "PreferredAuthentications=password", "-o",
                                           "PubkeyAuthentication=no"})) {
      args.push_back(a);
    }
    return args;
  }
  // IdentitiesOnly keeps an agent on the test machine from offering its own keys, so the result
  // depends on `key`. BatchMode makes a refused key end in an error instead of a password prompt
  // that nobody answers. Passing `more` replaces the default "-tt", so such a caller gets no
  // forced terminal.
  std::vector<std::string> with_key(const std::string& user, const std::filesystem::path& key,
                                    std::vector<std::string> more = {"-tt"}) {
    std::vector<std::string> args = {"-o", "BatchMode=yes", "-o", "IdentitiesOnly=yes",
                                     "-i", key.string()};
    args.insert(args.end(), more.begin(), more.end());
    return ssh(user, args);
  }
  // A new ed25519 key pair; returns the private key's path (".pub" beside).
  std::filesystem::path make_key(const std::string& name) {
    std::filesystem::path key = root_ / name;
    RunResult r = run_program({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C",
                               name + "@test", "-f", key.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return key;
  }
  // Waits for the marker on the terminal, failing the test without it.
  std::string expect(PtySession& t, std::string_view marker) {
    // The check is not fatal: the test goes on and the text read so far is returned, so callers
    // can still search it.
    std::string got = t.expect(marker);
    EXPECT_NE(got.find(marker), std::string::npos)
        << "waited for \"" << marker << "\" and got:\n"
        << got << (t.closed() ? "\n[closed]" : "") << (t.timed_out() ? "\n[timed out]" : "");
    return got;
  }
  // Enter on a terminal sends a carriage return, hence "\r" and not "\n". Declaring say() and
  // expect() here hides the telnet versions of the base class; the using lines below bring those
  // back for tests that mix both kinds of client.
  std::string say(PtySession& t, std::string_view line, std::string_view marker) {
    t.send(std::string(line) + "\r");
    return expect(t, marker);
  }
  using E2E::expect;
  using E2E::say;
};

TEST_F(SshE2E, LogsInByPasswordAndByKeySignsUpAsNewAndRefusesTheRest) {
  write_config("[host]\nlogin_delay_seconds = 0\n");
  add_user("dora", "dora-password");
  std::filesystem::path key = make_key("dora_key");
  std::filesystem::path stranger = make_key("stranger_key");
  RunResult added = cli({"user", "ssh-key", "add", "dora", key.string() + ".pub"});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  // The same key a second time must be reported as a duplicate. The list further down still starts
  // at number 1, which is the number the removal uses.
  RunResult again = cli({"user", "ssh-key", "add", "dora", key.string() + ".pub"});
  EXPECT_NE(again.err.find("already holds"), std::string::npos) << again.err;
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next command reads it.
  std::ofstream(root_ / "not_a_key.pub") << "ssh-ed25519 AAAAnotbase64 x\n";
  RunResult bad = cli({"user", "ssh-key", "add", "dora", (root_ / "not_a_key.pub").string()});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("no SSH public key"), std::string::npos) << bad.err;
  RunResult listed = cli({"user", "ssh-key", "list", "dora"});
  // rfind with position 0 tests for a prefix: the output must begin with this row.
  EXPECT_EQ(listed.out.rfind("1\tssh-ed25519\tSHA256:", 0), 0u) << listed.out;
  EXPECT_NE(listed.out.find("dora_key@test"), std::string::npos) << listed.out;
  start_server();

  {
    PtySession t;
    ASSERT_TRUE(t.start(with_password("dora", "dora-password"), 80, 24));
    expect(t, "Welcome, Name of dora.");
    say(t, "W", "dora");
    say(t, "G", "Goodbye.");
    EXPECT_EQ(t.wait(), 0) << "a goodbye ends the session cleanly: " << t.read_to_close(Ms(2000));
  }
  {
    PtySession t;  // sshpass gives up when asked a second time
    ASSERT_TRUE(t.start(with_password("dora", "wrong-password"), 80, 24));
    EXPECT_NE(t.wait(), 0);
  }
  {
    PtySession t;
    // No password is given and ssh can't ask for one, so reaching the menu shows that the key
    // alone was enough.
    ASSERT_TRUE(t.start(with_key("dora", key), 80, 24));
    expect(t, "Your choice: ");
    say(t, "G", "Goodbye.");
    EXPECT_EQ(t.wait(), 0) << t.read_to_close(Ms(2000));
  }
  {
    PtySession t;
    ASSERT_TRUE(t.start(with_key("dora", stranger), 80, 24));
    EXPECT_NE(t.read_to_close().find("Permission denied"), std::string::npos);
    // ssh exits with 255 for its own errors, a failed log-in among them, and otherwise passes on
    // the remote exit status.
    EXPECT_EQ(t.wait(), 255);
  }
  // A command, a subsystem and a forwarded port are refused: nothing runs.
  const std::vector<std::string> refused[] = {
      {"echo", "hi"}, {"-s", "sftp"}, {"-W", "127.0.0.1:" + std::to_string(server_->port())}};
  for (const auto& request : refused) {
    std::vector<std::string> args = with_key("dora", key, request);
    // The target comes before a command; -s and -W want it last too.
    std::rotate(args.end() - static_cast<long>(request.size()) - 1, args.end() - 1, args.end());
    args[0] = "/usr/bin/ssh";
    RunResult r = run_program(args, "");
    EXPECT_NE(r.exit_code, 0) << request[0];
    // A non-zero exit alone would not show that the session stayed shut; the greeting must be
    // missing from the output too.
    EXPECT_EQ(r.out.find("Welcome"), std::string::npos) << request[0] << r.out;
  }
  {
    PtySession t;
    // Keys are off and BatchMode forbids a password prompt, so the sign-up questions can appear
    // only if the server lets NEW in without either.
    ASSERT_TRUE(t.start(ssh("NEW", {"-tt", "-o", "BatchMode=yes", "-o", "PubkeyAuthentication=no"}),
                        80, 24));
    expect(t, "Choose a user id");
    // The answers follow the order of the sign-up questions, and each waits for the ": " that ends
    // the next one. The ninth brings up the last question, which say() answers below.
    for (const char* answer : {"nina", "nina-password", "nina-password", "Nina Nerd", "", "1 Road",
                               "Town", "555 0100", ""}) {
      t.send(std::string(answer) + "\r");
      expect(t, ": ");
    }
    say(t, "", "Welcome, Nina Nerd.");
    say(t, "G", "Goodbye.");
    EXPECT_EQ(t.wait(), 0) << t.read_to_close(Ms(2000));
  }
  // A removed key no longer logs in.
  RunResult removed = cli({"user", "ssh-key", "remove", "dora", "1"});
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
  EXPECT_EQ(cli({"user", "ssh-key", "list", "dora"}).out, "no SSH keys for dora\n");
  {
    PtySession t;
    ASSERT_TRUE(t.start(with_key("dora", key), 80, 24));
    // The server has run without a restart since it accepted this key, so the removal must reach a
    // running server.
    EXPECT_EQ(t.wait(), 255);
  }
  std::string log = audit_log();
  EXPECT_NE(log.find("login dora from 127.0.0.1"), std::string::npos) << log;
  EXPECT_NE(log.find("login failed from 127.0.0.1 for user \"dora\""), std::string::npos) << log;
  EXPECT_NE(log.find("new account nina from 127.0.0.1"), std::string::npos) << log;
  // The failed attempt is logged with its user id, but the password that was tried must not end up
  // in the log.
  EXPECT_EQ(log.find("wrong-password"), std::string::npos);
}

// Accented letters have two spellings in Unicode, and keyboards and systems differ in which they
// send. The password is 11 bytes composed and 13 decomposed, so comparing or hashing raw bytes
// would refuse one of them. Each step below sets or enters it in one spelling, and the account
// must open whichever was used.
TEST_F(SshE2E, APasswordWithAccentsIsTheSameOnEveryTransport) {
  const std::string id = "j\xc3\xbcrgen";                      // "jürgen"
  const std::string composed = "p\xc3\xa4ssw\xc3\xb6rd1";      // "pässwörd1"
  const std::string decomposed = "pa\xcc\x88sswo\xcc\x88rd1";  // the same, as a + U+0308
  start_server();
  {
    WebClient web;  // sign-up on the web page
    ASSERT_TRUE(web.connect(server_->port_of("web")));
    web.expect("User id (or NEW to sign up): ");
    // All eleven lines are sent without waiting for the questions between them, so their order
    // must match the dialogue. The street is split into two literals because a hex escape takes in
    // every hex digit after it: "\x9f" followed directly by "e" would be read as one longer
    // number.
    for (const std::string& line :
         {std::string("NEW"), id, composed, composed, std::string("J\xc3\xbcrgen M\xc3\xbcller"),
          std::string(),
          std::string("1 Hauptstra\xc3\x9f"
                      "e"),
          std::string("Z\xc3\xbcrich"), std::string("555"), std::string(), std::string("N")}) {
      ASSERT_TRUE(web.send_line(line));
    }
    std::string shown = web.expect("Your choice: ");
    ASSERT_NE(shown.find("Welcome, J\xc3\xbcrgen M\xc3\xbcller."), std::string::npos) << shown;
    web.send_line("G");
    web.expect("Goodbye.");
  }
  {
    PtySession t;
    ASSERT_TRUE(t.start(with_password(id, composed), 80, 24));
    expect(t, "Welcome, J\xc3\xbcrgen M\xc3\xbcller.");
    expect(t, "Your choice: ");
    // This has to run before the goodbye, while the SSH session is still on line.
    RunResult who = cli({"who"});
    EXPECT_EQ(who.out.rfind(id + "\tchannel ", 0), 0u) << who.out;
    EXPECT_NE(who.out.find("\tfrom 127.0.0.1 via ssh\t"), std::string::npos) << who.out;
    say(t, "G", "Goodbye.");
    EXPECT_EQ(t.wait(), 0) << t.read_to_close(Ms(2000));
  }
  login(id, decomposed).send_line("G");  // by telnet, typed decomposed

  // Set on the command line (decomposed), it logs in on the web page.
  RunResult r =
      cli({"user", "passwd", id, "--password-stdin"}, "\xc3\x9cnicode-" + decomposed + "\n");
  // Without the new password the web log-in below would fail for an unrelated reason, so the test
  // stops here.
  ASSERT_EQ(r.exit_code, 0) << r.err;
  WebClient web;
  ASSERT_TRUE(web.connect(server_->port_of("web")));
  web.expect("User id (or NEW to sign up): ");
  web.send_line(id);
  web.expect("Password: ");
  // Every accent is spelled the opposite way from when it was set: the first letter was composed
  // and is now decomposed, and the rest was decomposed and is now composed.
  web.send_line("U\xcc\x88nicode-" + composed);
  std::string shown = web.expect("Your choice: ");
  EXPECT_NE(shown.find("Welcome, J\xc3\xbcrgen M\xc3\xbcller."), std::string::npos) << shown;
  std::string log = audit_log();
  for (const std::string& line :
       {"new account " + id + " from 127.0.0.1 via web", "login " + id + " from 127.0.0.1 via ssh",
        "login " + id + " from 127.0.0.1 via telnet", "login " + id + " from 127.0.0.1 via web"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

TEST_F(SshE2E, TheWindowSetsThePageLengthAndAResizeRepagesAListing) {
  // No account is added by hand here: the manager and shopper used below are expected from the
  // demo data.
  RunResult demo = cli({"demo"});
  ASSERT_EQ(demo.exit_code, 0) << demo.err;
  ASSERT_EQ(cli({"user", "passwd", "manager", "--password-stdin"}, "manager-pass\n").exit_code, 0);
  std::filesystem::path key = make_key("shopper_key");
  ASSERT_EQ(cli({"user", "ssh-key", "add", "shopper", key.string() + ".pub"}).exit_code, 0);
  start_server();
  TelnetClient& manager = login("manager", "manager-pass");
  say(manager, "M", "Your choice: ");
  say(manager, "O", "Your choice: ");
  say(manager, "C", "Mall department code");
  // Adds D10 to D29, twenty departments. With the one already there the list has 21 entries, which
  // fit on a 60-line page but not on a 16-line one.
  for (int i = 0; i < 20; ++i) {
    walk(manager, {"D" + std::to_string(10 + i), "Y", "Department " + std::to_string(10 + i)});
  }
  say(manager, "X", "Manager's menu");

  PtySession t;
  ASSERT_TRUE(t.start(with_key("shopper", key), 80, 60));
  expect(t, "Your choice: ");
  // The terminal may show colour: the mall's prompts end their colour
  // before the blank, so the markers stop at the colon.
  say(t, "M", "Your choice:");
  std::string tall = say(t, "L", "department number");
  EXPECT_NE(tall.find(" 21. "), std::string::npos) << "all 21 on one 60-line page:\n" << tall;
  say(t, "X", "):");
  t.resize(80, 16);
  // The client sends the window change no later than the next key it
  // passes on: once that key's echo is back, the server has the new size.
  t.send("x");
  expect(t, "x");
  // Deletes the "x" again, so that the next line is "L" and not "xL". The erase sequence coming
  // back shows that the server has dropped the letter.
  t.send("\x7f");
  expect(t, "\b \b");
  std::string short_page = say(t, "L", "number (1-");
  EXPECT_NE(short_page.find("More departments follow"), std::string::npos) << short_page;
  // The first page must stop before entry 11 and the next must hold it, so the listing was cut by
  // the new height and no entry was lost at the break.
  EXPECT_EQ(short_page.find(" 11. "), std::string::npos) << "a 16-line page:\n" << short_page;
  std::string next = say(t, "", "number (1-");
  EXPECT_NE(next.find(" 11. "), std::string::npos) << next;
}

TEST_F(SshE2E, ALogInDeadlineThatBytesDoNotExtend) {
  add_user("ivy", "ivy-password");
  start_server_here();  // the default minute, by a clock moved here
  TelnetClient& user = login("ivy", "ivy-password");
  TelnetClient& noisy = connect();
  expect(noisy, "User id");
  TelnetClient raw;  // an SSH caller that never goes past the greeting
  // This client speaks to the SSH port, where telnet option bytes would not belong.
  raw.set_negotiate(false);
  ASSERT_TRUE(raw.connect(here_->ssh_port()));
  EXPECT_NE(raw.expect("SSH-2.0-").find("SSH-2.0-"), std::string::npos);
  // NULs and a half-typed id keep coming; the deadline comes all the same.
  noisy.send_raw("iv");
  // The clock moves 5 seconds a round, with a byte sent before each move. A deadline of 60 seconds
  // is reached after twelve rounds, and 65000 allows one more before the notice is seen. If bytes
  // extended the deadline, the loop would run on to 120000 and break the upper bound.
  Ms moved(0);
  while (moved < Ms(120000) && noisy.pending().find("Time to log in") == std::string::npos) {
    noisy.send_raw(std::string(1, '\0'));
    if (!noisy.sync()) break;
    advance(Ms(5000));
    moved += Ms(5000);
  }
  EXPECT_NE(noisy.read_to_close().find("Time to log in is up"), std::string::npos);
  EXPECT_TRUE(noisy.closed());
  EXPECT_GE(moved, Ms(60000));
  EXPECT_LE(moved, Ms(65000));
  // Nothing was sent on this connection after the greeting, so it must be closed by the same moved
  // clock.
  raw.read_to_close();
  EXPECT_TRUE(raw.closed());
  // The user who logged in goes on.
  say(user, "W", "ivy");
}

TEST_F(SshE2E, EachListenerPrintsItsLineInOrderAndCanBeSwitchedOff) {
  start_server();
  EXPECT_NE(server_->listening_line().find("(telnet)"), std::string::npos);
  EXPECT_GT(server_->port_of("ssh"), 0);
  server_->stop(SIGTERM);
  // Each pair holds a configuration that switches one listener off and the name of the one whose
  // line must then come first. A port of 0 stands for a listener that is not running.
  const std::pair<const char*, const char*> cases[] = {{"[server]\ntelnet = false\n", "ssh"},
                                                       {"[ssh]\nenabled = false\n", "telnet"}};
  for (const auto& [config, only] : cases) {
    write_config(config);
    start_server();
    EXPECT_NE(server_->listening_line().find(std::string("(") + only + ")"), std::string::npos)
        << config;
    EXPECT_EQ(server_->port_of(std::string(only) == "ssh" ? "telnet" : "ssh"), 0) << config;
    server_->stop(SIGTERM);
  }
  write_config("[server]\ntelnet = false\n[ssh]\nenabled = false\n[web]\nenabled = false\n");
  // Run as a plain command because it is expected to exit by itself with an error.
  RunResult none = cli({"serve"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no listener"), std::string::npos) << none.err;
}

// Modes of everything in the folder, by name, that let anyone but the owner in.
std::vector<std::string> open_to_others(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  // The mask 077 covers the group and other bits: mode 0640 leaves 040 and is reported, 0600
  // leaves 0 and is not. The folder is listed by its full path, the entries by file name.
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0) out.push_back(dir.string());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename() == "serve.stderr") continue;  // the test's own file
    // lstat looks at a link itself instead of its target. An entry that is gone by the time it is
    // looked at is passed over.
    if (::lstat(entry.path().c_str(), &st) == 0 && (st.st_mode & 077) != 0) {
      out.push_back(entry.path().filename().string());
    }
  }
  return out;
}

// A file that can't be opened gives an empty string, not an error, so a caller should check for
// expected content before comparing two results.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SshE2E, TheHostKeyFingerprintIsTheOneAClientSees) {
  start_server();
  RunResult mine = cli({"ssh", "fingerprint"});
  ASSERT_EQ(mine.exit_code, 0) << mine.err;
  ASSERT_EQ(mine.out.rfind("SHA256:", 0), 0u) << mine.out;
  RunResult scan =
      run_program({"/usr/bin/ssh-keyscan", "-p", std::to_string(server_->port_of("ssh")), "-t",
                   "ed25519", "127.0.0.1"},
                  {});
  ASSERT_EQ(scan.exit_code, 0) << scan.err;
  std::filesystem::path seen = root_ / "seen.pub";
  std::ofstream(seen) << scan.out;
  RunResult listed = run_program({"/usr/bin/ssh-keygen", "-lf", seen.string()}, {});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  // Cuts the newline at the end of the output. The prefix check above has already ruled out an
  // empty string, so the length can't wrap below zero.
  std::string fingerprint = mine.out.substr(0, mine.out.size() - 1);
  // The blanks on both sides make the whole fingerprint match as one field, not as part of a
  // longer one.
  EXPECT_NE(listed.out.find(" " + fingerprint + " "), std::string::npos) << listed.out << mine.out;
  EXPECT_NE(audit_log().find("ssh host key " + fingerprint + "\n"), std::string::npos)
      << audit_log();
}

TEST_F(SshE2E, TheDataFolderIsOwnerOnlyTheHostKeyKeptAndCoreDumpsOff) {
  // This folder is made by an account command alone, with no server involved, so the modes must be
  // right whichever way a data folder comes about.
  std::filesystem::path fresh = root_ / "fresh";
  RunResult r = run_program({QUINDORA_BINARY, "user", "add", "ann", "--name", "Ann",
                             "--password-stdin", "--data", fresh.string()},
                            "ann-password\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(open_to_others(fresh), std::vector<std::string>{});

  add_user("ann", "ann-password");
  start_server();
  TelnetClient& c = login("ann", "ann-password");
  say(c, "G", "Goodbye.");
  std::ifstream limits("/proc/" + std::to_string(server_->pid()) + "/limits");
  std::string line;
  bool seen = false;
  while (std::getline(limits, line)) {
    if (line.rfind("Max core file size", 0) != 0) continue;
    // The label is 18 characters long; after it come the soft and the hard limit. Both must be 0,
    // since a process may raise its soft limit as far as the hard one.
    std::istringstream words(line.substr(18));
    std::string soft, hard;
    words >> soft >> hard;
    EXPECT_EQ(soft + " " + hard, "0 0") << line;
    seen = true;
  }
  // Without this the test would pass if the line were not found at all.
  EXPECT_TRUE(seen);
  std::string host_key = file_text(data_ / "ssh_host_ed25519_key");
  // An unreadable file would give equal empty texts before and after the restart; this rules that
  // out.
  EXPECT_NE(host_key.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(open_to_others(data_), std::vector<std::string>{});
  server_->stop(SIGTERM);
  start_server();
  EXPECT_EQ(file_text(data_ / "ssh_host_ed25519_key"), host_key) << "the host key is kept";
}

// What a client is offered passes the auditor: no finding but those it
// makes of algorithms it does not know yet; a banner naming neither the
// library nor a version; and no list with an empty name in it, as a
// client sees the lists.
TEST_F(SshE2E, TheOfferPassesTheAuditorAndHoldsNoEmptyName) {
  const char* const auditor = "/usr/bin/ssh-audit";
  if (!std::filesystem::exists(auditor)) GTEST_SKIP() << "ssh-audit is not installed";
  start_server();
  const std::string port = std::to_string(server_->port_of("ssh"));
  RunResult audit = run_program({auditor, "-n", "-p", port, "127.0.0.1"});
  // The checks below mostly look for things that must be absent, and would pass on empty output,
  // so the report has to be there first.
  ASSERT_NE(audit.out.find("# key exchange algorithms"), std::string::npos)
      << audit.out << audit.err;
  EXPECT_NE(audit.out.find("(gen) banner: SSH-2.0-Quindora\n"), std::string::npos) << audit.out;
  EXPECT_EQ(audit.out.find("compression: enabled"), std::string::npos) << audit.out;
  std::istringstream lines(audit.out);
  for (std::string line; std::getline(lines, line);) {
    bool finding = line.find("[fail]") != std::string::npos ||
                   line.find("[warn]") != std::string::npos || line.rfind("(cve)", 0) == 0;
    if (finding && line.find("[warn] unknown algorithm") == std::string::npos)
      ADD_FAILURE() << line;
  }

  // OpenSSH shows the server's lists one a line (the first LogLevel given
  // counts, so not ssh()'s).
  RunResult client =
      run_program({"/usr/bin/ssh", "-F", "/dev/null", "-vvv", "-o", "BatchMode=yes", "-o",
                   "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-p", port,
                   "nobody@127.0.0.1", "true"});
  // The client also prints its own proposal, so the text is cut at the server's. The cut falls
  // inside a line, which then lacks its "debug2: " prefix and is skipped by the loop.
  size_t from = client.err.find("peer server KEXINIT proposal");
  ASSERT_NE(from, std::string::npos) << client.err;
  std::istringstream proposal(client.err.substr(from));
  int lists = 0;
  for (std::string line;
       std::getline(proposal, line) && line.find("first_kex_follows") == std::string::npos;) {
    // The search starts past the 8 characters of "debug2: ", whose own ": " would otherwise match.
    // In "debug2: ciphers ctos: a,b" it finds the one after "ctos", leaving "a,b". On a line
    // without the prefix the sum wraps to a small number, which does no harm because the next line
    // skips it.
    size_t colon = line.find(": ", line.find("debug2: ") + 8);
    if (line.rfind("debug2: ", 0) != 0 || colon == std::string::npos) continue;
    std::string list = line.substr(colon + 2);
    // The client may end its debug lines with "\r\n"; a leftover "\r" would hide an empty list or
    // a comma at the end.
    if (!list.empty() && list.back() == '\r') list.pop_back();
    if (line.find("languages") != std::string::npos && list.empty()) continue;  // none offered
    ++lists;
    EXPECT_FALSE(list.empty() || list.front() == ',' || list.back() == ',' ||
                 list.find(",,") != std::string::npos)
        << line;
  }
  // Key exchange and host key make two lists; ciphers, MACs and compression have one for each
  // direction, which makes six more. The count also fails if the parsing above matched nothing.
  EXPECT_EQ(lists, 8) << client.err;
}

}  // namespace
}  // namespace quindora::testing
