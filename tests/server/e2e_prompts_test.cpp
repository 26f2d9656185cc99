// The host's own questions over a real socket: "?" at each log-in and
// sign-up prompt gives a line of help and asks again, and an answer that
// is refused says why before the question comes back.
#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

TEST_F(E2E, EveryHostPromptAnswersHelpAndEveryRepromptSaysWhy) {
  start_server();
  TelnetClient& c = connect();
  expect(c, "User id (or NEW to sign up): ");

  struct Step {
    const char* answer;  // what takes the dialogue to the next question
    const char* next;    // the start of that question
    const char* help;    // part of what "?" shows there
    const char* wrong;   // an answer refused there, when a reason is given
    const char* reason;  // part of what the refusal says
  };
  const Step steps[] = {
      {"", "User id", "NEW to make an account", "", "A user id is needed"},
      {"NEW", "Choose a user id", "no blanks", "two words", "without blanks"},
      {"walt", "Choose a password", "it is not shown", "abc", "too short"},
      {"walt-secret", "The password again", "once more", "", ""},
      {"walt-secret", "Full name", "first and last name", "", "A full name is needed"},
      {"Walt Walker", "Company", "you buy for", "", ""},
      {"", "Street address", "street and number", "", ""},
      {"2 Hill Lane", "City", "zip code", "", ""},
      {"Brookfield", "Phone", "phone number", "", ""},
      {"555-0100", "Sex (M, F", "M or F", "Q", "Please type M, F"},
      {"M", "Colour (Y, N", "plain text", "maybe", "Please type Y, N"},
  };
  // The first row stays at the log-in prompt, where an empty id is refused.
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(s.next);
    if (i > 0) say(c, s.answer, s.next);
    std::string help = say(c, "?", s.next);
    EXPECT_NE(help.find(s.help), std::string::npos) << help;
    if (s.reason[0] == '\0') continue;
    std::string wrong = say(c, s.wrong, s.next);
    EXPECT_NE(wrong.find(s.reason), std::string::npos) << wrong;
  }
  std::string menu = say(c, "N", "Your choice: ");
  EXPECT_NE(menu.find("Welcome, Walt Walker."), std::string::npos) << menu;
  EXPECT_NE(say(c, "?", "Your choice: ").find("M enters the mall"), std::string::npos);
  EXPECT_NE(say(c, "", "Your choice: ").find("Please choose M, E"), std::string::npos);
  say(c, "G", "Goodbye.");
  c.read_to_close();

  // At the password of a log-in, "?" neither logs in nor counts as a failure.
  TelnetClient& back = connect();
  expect(back, "User id");
  say(back, "walt", "Password: ");
  EXPECT_NE(say(back, "?", "Password: ").find("not shown as you type"), std::string::npos);
  EXPECT_NE(say(back, "walt-secret", "Your choice: ").find("Welcome, Walt Walker."),
            std::string::npos);
  EXPECT_EQ(audit_log().find("login failed"), std::string::npos) << audit_log();
}

}  // namespace
}  // namespace quindora::testing
