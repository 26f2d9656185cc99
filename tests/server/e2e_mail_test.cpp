// The mail reader over real sockets: a new mail to a user id, the log-on
// news of it, a reply quoting the topic, help, and an empty mail refused.
#include <algorithm>

#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

TEST_F(E2E, MailIsWrittenAnsweredAndAnnounced) {
  add_user("alice", "alice-password");
  add_user("bob", "bob-password");
  start_server();

  TelnetClient& alice = login("alice", "alice-password");
  say(alice, "S", "Send to user id");
  EXPECT_NE(say(alice, "?", "Send to user id").find("the user id of the one"), std::string::npos);
  EXPECT_NE(say(alice, "nobody", "Send to user id").find("There is no user"), std::string::npos);
  say(alice, "BOB", "Topic: ");
  say(alice, "Lunch", "1> ");
  say(alice, "Noon at the quay?", "2> ");
  EXPECT_NE(say(alice, "/S", "Your choice: ").find("Mail sent to bob."), std::string::npos);

  TelnetClient& bob = connect();
  expect(bob, "User id");
  say(bob, "bob", "Password: ");
  std::string welcome = say(bob, "bob-password", "Your choice: ");
  EXPECT_NE(welcome.find("You have 1 new mail."), std::string::npos) << welcome;
  EXPECT_NE(welcome.find("E  e-mail (1 new)"), std::string::npos) << welcome;
  std::string list = say(bob, "E", "Number to read");
  EXPECT_NE(list.find("* "), std::string::npos) << list;
  EXPECT_NE(list.find("from alice"), std::string::npos) << list;
  EXPECT_NE(list.find("Lunch"), std::string::npos) << list;
  EXPECT_NE(say(bob, "?", "Number to read").find("R and a number"), std::string::npos);
  EXPECT_NE(say(bob, "7", "Number to read").find("There is no such mail"), std::string::npos);
  std::string reply = say(bob, "r 1", "1> ");
  EXPECT_NE(reply.find("To:    alice"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Topic: Re: Lunch"), std::string::npos) << reply;
  say(bob, "Yes, see you there.", "2> ");
  EXPECT_NE(say(bob, "/s", "Number to read").find("Mail sent to alice."), std::string::npos);
  std::string read = say(bob, "1", "Number to read");
  EXPECT_NE(read.find("Noon at the quay?"), std::string::npos) << read;
  say(bob, "X", "Your choice: ");

  // Alice, waiting at the menu, is told; her mail shows the reply.
  expect(alice, "New mail from bob: Re: Lunch");
  say(alice, "E", "Number to read");
  std::string answer = say(alice, "1", "Number to read");
  EXPECT_NE(answer.find("Topic:   Re: Lunch"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Yes, see you there."), std::string::npos) << answer;
  // A reply to a reply keeps one "Re: ".
  EXPECT_NE(say(alice, "R 1", "1> ").find("Topic: Re: Lunch\r\n"), std::string::npos);
  EXPECT_NE(say(alice, "/A", "Number to read").find("The mail was not sent."), std::string::npos);

  // A mail with neither topic nor text is not sent.
  say(alice, "W", "Send to user id");
  say(alice, "bob", "Topic: ");
  say(alice, "", "1> ");
  EXPECT_NE(say(alice, "/S", "1> ").find("Nothing to send"), std::string::npos);
  say(alice, "/A", "Number to read");
  say(alice, "X", "Your choice: ");
  RunResult bobs = cli({"mail", "list", "bob"});
  EXPECT_EQ(std::count(bobs.out.begin(), bobs.out.end(), '\n'), 1) << bobs.out;
}

// The editor breaks a long line at a blank within the writer's window, as
// the window's size came over telnet.
TEST_F(E2E, AMailLineIsWrappedToTheWritersWindow) {
  add_user("alice", "alice-password");
  add_user("bob", "bob-password");
  start_server();
  TelnetClient& alice = connect();
  expect(alice, "User id");
  alice.set_window(41, 24);
  say(alice, "alice", "Password: ");
  say(alice, "alice-password", "Your choice: ");
  say(alice, "S", "Send to user id");
  say(alice, "bob", "Topic: ");
  say(alice, "Stock", "1> ");
  // 52 characters: a 40-column line takes the words up to "before".
  say(alice, "Count the maps in the back room before the sale ends", "3> ");
  say(alice, "/S", "Your choice: ");
  RunResult shown = cli({"mail", "show", "bob", "1"});
  EXPECT_NE(shown.out.find("Count the maps in the back room before\nthe sale ends\n"),
            std::string::npos)
      << shown.out;
}

}  // namespace
}  // namespace quindora::testing
