// Letters outside ASCII end to end over telnet: a shopper whose name holds
// accents and an emoji signs up (correcting typing with backspace), orders,
// and reads the same on the owner's form, her receipt and the export; the
// audit log names a typed id as typed; an id typed without its accents is
// the same account; a CP437 terminal is served in its own bytes.
#include "host/utf8.h"
#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

const std::string kName = "Zo\xc3\xab \xc3\x9cnal \xf0\x9f\x9b\x92";  // "Zoë Ünal 🛒"
const std::string kId = "zo\xc3\xab";                                 // "zoë"
const std::string kPassword = "p\xc3\xa4ssw\xc3\xb6rd1";              // "pässwörd1"

class Utf8E2E : public E2E {
 protected:
  void demo_mall() {
    RunResult demo = cli({"demo"});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
    RunResult r = cli({"user", "passwd", "trail", "--password-stdin"}, "trail-pass\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
};

TEST_F(Utf8E2E, ANameWithAccentsAndAnEmojiReadsTheSameOnFormReceiptAndExport) {
  demo_mall();
  start_server();
  TelnetClient& c = connect();
  c.set_utf8(true);
  expect(c, "User id (or NEW to sign up): ");
  say(c, "NEW", "Choose a user id");
  say(c, kId, "Choose a password");
  say(c, kPassword, "again: ");
  say(c, kPassword, "Full name: ");
  EXPECT_TRUE(c.charset_agreed()) << "the server asked for UTF-8 by CHARSET";
  // A doubled diaeresis and a doubled emoji, each taken back with DEL.
  c.send_raw("Zo\xc3\xab\xc3\xab\x7f \xc3\x9cnal \xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\x7f\r\n");
  std::string echoed = expect(c, "Company");
  EXPECT_NE(echoed.find("\xf0\x9f\x9b\x92\b \b\b \b"), std::string::npos)
      << "the emoji's two columns go back";
  walk(c, {"", "2 Rue de la For\xc3\xaat",
           "Montr\xc3\xa9"
           "al",
           "555 0100", ""});
  std::string welcome = say(c, "N", "Your choice: ");
  EXPECT_NE(welcome.find("Welcome, " + kName + "."), std::string::npos) << welcome;

  order_trail_gear(c, true, true,
                   {kName, "2 Rue de la For\xc3\xaat",
                    "Montr\xc3\xa9"
                    "al",
                    "IL", "62701"});

  RunResult form = cli({"mail", "show", "trail", "1"});
  ASSERT_EQ(form.exit_code, 0) << form.err;
  RunResult receipt = cli({"mail", "show", kId, "1"});
  ASSERT_EQ(receipt.exit_code, 0) << receipt.err;
  // The ship-to column lines up on the screen, whatever the bytes.
  size_t bill = form.out.find("BILL TO"), ship = form.out.find("SHIP TO", bill);
  size_t names = form.out.find(kName, bill), second = form.out.find(kName, names + 1);
  ASSERT_NE(second, std::string::npos) << form.out;
  EXPECT_EQ(host::utf8::width(form.out.substr(names, second - names)),
            host::utf8::width(form.out.substr(bill, ship - bill)))
      << form.out;
  RunResult csv = cli({"orders", "export", "--shop", "trail", "--format", "csv"});
  RunResult json = cli({"orders", "export", "--shop", "trail", "--format", "json"});
  struct Seen {
    const char* where;
    const std::string& out;
    std::string part;
  };
  const Seen seen[] = {
      {"owner's form", form.out, kName},          {"owner's form", form.out, "For\xc3\xaat"},
      {"receipt", receipt.out, "From:    trail"}, {"receipt", receipt.out, "To:      " + kId},
      {"csv export", csv.out, "," + kId + ","},   {"json export", json.out, "\"" + kId + "\""},
  };
  for (const Seen& s : seen)
    EXPECT_NE(s.out.find(s.part), std::string::npos) << s.where << "\n" << s.out;
  RunResult who = cli({"who"});
  EXPECT_NE(who.out.find(kId + "\tchannel 0\tfrom 127.0.0.1 via telnet\t"), std::string::npos)
      << who.out;

  // A wrong password for the id is logged with the id as typed.
  TelnetClient& again = connect();
  expect(again, "User id (or NEW to sign up): ");
  say(again, "Zo\xc3\xab", "Password: ");
  say(again, "wrong-password", "Login failed.");
  EXPECT_NE(audit_log().find("login failed from 127.0.0.1 for user \"Zo\xc3\xab\" via telnet"),
            std::string::npos)
      << audit_log();
  EXPECT_NE(audit_log().find("new account " + kId + " from 127.0.0.1 via telnet"),
            std::string::npos);
}

TEST_F(Utf8E2E, ACp437TerminalSeesBoxLinesAndAccentsConvertedAndTypesInItsOwnBytes) {
  RunResult added =
      cli({"user", "add", "rene", "--name", "Ren\xc3\xa9 \xc3\x9cnal", "--password-stdin"},
          "rene-pass\n");
  ASSERT_EQ(added.exit_code, 0) << added.err;
  start_server();
  auto log_in = [&] {
    TelnetClient& c = connect();
    c.set_terminal_type("ANSI");
    expect(c, "User id (or NEW to sign up): ");
    say(c, "rene", "Password: ");
    return std::make_pair(&c, say(c, "rene-pass", "Your choice: "));
  };
  auto [c, menu] = log_in();
  EXPECT_NE(menu.find("Welcome, Ren\x82 \x9anal."), std::string::npos) << menu;
  EXPECT_NE(menu.find("characters: CP437"), std::string::npos) << menu;
  cli({"broadcast", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 Zo\xc3\xab \xe2\x98\x95"});
  expect(*c, "From the sysop: \xda\xc4\xbf Zo\x89 ?");
  // The choice in the host menu is kept for the next log-on.
  say(*c, "K", "characters: Latin-1");
  expect(*c, "Your choice: ");
  say(*c, "G", "Goodbye.");
  auto [again, next] = log_in();
  EXPECT_NE(next.find("Welcome, Ren\xe9 \xdcnal."), std::string::npos) << next;
  EXPECT_NE(next.find("characters: Latin-1"), std::string::npos) << next;

  // What a CP437 terminal types is kept as UTF-8.
  TelnetClient& s = connect();
  s.set_terminal_type("ansi");
  expect(s, "User id (or NEW to sign up): ");
  walk(s, {"NEW", "andre", "andre-pass", "andre-pass"});
  s.send_line("Andr\x82 \xc4\xc4");
  expect(s, "Company");
  walk(s, {"", "1 Main St", "Springfield", "555", ""});
  say(s, "N", "Your choice: ");
  RunResult users = cli({"user", "list"});
  EXPECT_NE(users.out.find("andre\tAndr\xc3\xa9 \xe2\x94\x80\xe2\x94\x80"), std::string::npos)
      << users.out;
}

// Ids are keys that fold case and accents: "Zoë" logs in as "zoe", mail
// sent to "ZOE" reaches her under her own spelling, who shows it, and
// "Zoe" is taken at sign-up over telnet and on the command line alike.
TEST_F(Utf8E2E, AnIdTypedWithoutItsAccentsIsTheSameAccount) {
  add_user("Zo\xc3\xab", "zoe-password");
  add_user("alice", "alice-password");
  RunResult twin = cli({"user", "add", "Zoe", "--name", "Zoe Two", "--password-stdin"}, "pw\n");
  EXPECT_NE(twin.exit_code, 0);
  EXPECT_NE(twin.err.find("taken"), std::string::npos) << twin.err;
  start_server();

  TelnetClient& zoe = login("zoe", "zoe-password");
  RunResult who = cli({"who"});
  EXPECT_NE(who.out.find("Zo\xc3\xab\tchannel"), std::string::npos) << who.out;

  TelnetClient& alice = login("alice", "alice-password");
  say(alice, "S", "Send to user id");
  say(alice, "ZOE", "Topic: ");
  say(alice, "Tea", "1> ");
  say(alice, "At four?", "2> ");
  EXPECT_NE(say(alice, "/S", "Your choice: ").find("Mail sent to Zo\xc3\xab."), std::string::npos);
  expect(zoe, "New mail from alice: Tea");
  RunResult mail = cli({"mail", "list", "zoe"});
  EXPECT_NE(mail.out.find("Tea"), std::string::npos) << mail.out;

  TelnetClient& c = connect();
  expect(c, "User id (or NEW to sign up): ");
  say(c, "NEW", "Choose a user id");
  EXPECT_NE(say(c, "Zoe", "Choose a user id").find("That user id is taken"), std::string::npos);
}

}  // namespace
}  // namespace quindora::testing
