// Entry into the mall, the main menus by role and the mall manager's menu.
#include "mall/mall_fixture.h"
#include "support/said.h"

namespace quindora::mall {
namespace {

using MenusTest = MallTest;

TEST_F(MenusTest, EntryShowsTheMainMenuOfTheRole) {
  // The boss holds the manager key and also owns a shop, so the last case settles which role wins:
  // the key does, while alice, who has a shop and no key, gets the owner's main menu.
  host_.add_user({.id = "boss", .keys = {quindora::testing::kManagerKey}});
  put_shop("alice", "Alice Toys");
  put_shop("boss", "Boss Shop");
  struct Case {
    const char* user;
    State menu;
  } cases[] = {{"carol", State::kShopperMainMenu},
               {"alice", State::kOwnerMainMenu},
               {"manager", State::kManagerMainMenu},
               {"boss", State::kManagerMainMenu}};
  for (const Case& c : cases) {
    int ch = host_.enter_mall(c.user);
    EXPECT_EQ(host_.state(ch), number(c.menu)) << c.user;
    // Each channel is hung up before the next user enters, so the boss is off the line again when
    // he comes back in below.
    host_.hang_up(ch);
  }
  // A manager who owns a shop reaches the manager's menu with O, not the shop.
  int ch = host_.enter_mall("boss");
  EXPECT_THAT(type(ch, "O"), HasSubstr(said_with_args(State::kManagerMenu)));
  EXPECT_EQ(host_.state(ch), number(State::kManagerMenu));
}

TEST_F(MenusTest, MallWelcomeTextComesBeforeTheMenuWhenStored) {
  int ch = host_.enter_mall("carol");
  // A first visit with nothing stored shows that the text found on the second visit comes from the
  // record put in between.
  EXPECT_THAT(host_.read(ch), Not(HasSubstr("Hello, shoppers")));
  host_.hang_up(ch);

  put_welcome("/Hello", "Hello, shoppers");
  ch = host_.enter_mall("carol");
  std::string out = host_.read(ch);
  // The stored text has no line end of its own, so this match also checks that the mall ends the
  // line before the menu follows.
  size_t text = out.find("Hello, shoppers\n");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_LT(text, out.find(said_with_args(State::kShopperMainMenu)));
}

TEST_F(MenusTest, OByRole) {
  put_shop("alice", "Alice Toys");
  int shopper = host_.enter_mall("carol");
  EXPECT_THAT(type(shopper, "O"), HasSubstr(said(msg::kUnknownCommand, "O")));
  EXPECT_EQ(host_.state(shopper), number(State::kShopperMainMenu));

  int owner = host_.enter_mall("alice");
  EXPECT_THAT(type(owner, "O"), HasSubstr(said_with_args(State::kOwnerMenu)));
  EXPECT_EQ(host_.state(owner), number(State::kOwnerMenu));
}

TEST_F(MenusTest, InstructionsFileIsShownOrRefused) {
  int ch = host_.enter_mall("carol");
  // No instructions file has been written yet: the command is refused with a message and the
  // shopper stays at the menu.
  EXPECT_THAT(type(ch, "G"), HasSubstr(said(msg::kTextUnavailable)));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));

  host_.write_file("kovord.ins", "How to shop here.\n");
  std::string out = type(ch, "G more words are dropped");
  // Part of the text may go out only after the command has returned, so the output is gathered
  // before and after settling. The check for an unknown command then covers all of it.
  out += host_.read(ch);
  host_.settle();
  out += host_.read(ch);
  EXPECT_THAT(out, HasSubstr("How to shop here."));
  EXPECT_THAT(out, Not(HasSubstr(said_any(msg::kUnknownLongCommand))));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
}

TEST_F(MenusTest, XAtTheMainMenuLeavesTheMall) {
  int ch = host_.enter_mall("carol");
  type(ch, "X");
  EXPECT_FALSE(host_.in_mall(ch));
}

TEST_F(MenusTest, ManagerMenuCommandsLeadToTheirPrompts) {
  int ch = manager_at_menu();
  struct Case {
    const char* command;
    State state;
  } cases[] = {{"C", State::kMallDepartmentCode},
               {"L", State::kLinkDepartmentCode},
               {"M", State::kShopUserId}};
  // Each round relies on X having brought the manager back to this menu; otherwise the next letter
  // would be typed at the wrong prompt.
  for (const Case& c : cases) {
    type(ch, c.command);
    EXPECT_EQ(host_.state(ch), number(c.state)) << c.command;
    type(ch, "X");
    EXPECT_EQ(host_.state(ch), number(State::kManagerMenu)) << c.command;
  }
  EXPECT_THAT(type(ch, "Q"), HasSubstr(said(msg::kUnknownCommand, "Q")));
  // The refused Q left the menu in place, so a single X goes up one level, to the main menu and
  // not out of the mall.
  type(ch, "X");
  EXPECT_EQ(host_.state(ch), number(State::kManagerMainMenu));
}

// W: the mall welcome message in the editor; saved, replaced, abandoned,
// and deleted when saved empty.
TEST_F(MenusTest, ManagerEditsTheMallWelcomeMessage) {
  int ch = manager_at_menu();
  type(ch, "W");
  type(ch, "Welcome to the mall");
  EXPECT_THAT(type(ch, "/S"), HasSubstr(said_with_args(msg::kManagerMenuShort)));
  EXPECT_EQ(host_.state(ch), number(State::kManagerMenu));
  EXPECT_EQ(count(records::kMessages), 1);
  int shopper = host_.enter_mall("carol");
  EXPECT_THAT(host_.read(shopper), StartsWith("Welcome to the mall"));
  host_.hang_up(shopper);

  type(ch, "W");
  type(ch, "Closed today");
  type(ch, "/A");
  EXPECT_EQ(host_.state(ch), number(State::kManagerMenu));
  type(ch, "W");
  // Without clearing first, the new line would join the old welcome and the shopper's screen would
  // not start with it.
  type(ch, "/C");  // the editor starts from the stored text
  type(ch, "Open again");
  type(ch, "/S");
  // Still one record: the second save replaced the first message instead of adding another.
  EXPECT_EQ(count(records::kMessages), 1);
  shopper = host_.enter_mall("carol");
  std::string out = host_.read(shopper);
  EXPECT_THAT(out, StartsWith("Open again"));
  EXPECT_THAT(out, Not(HasSubstr("Closed today")));
  host_.hang_up(shopper);

  type(ch, "W");
  type(ch, "/C");
  type(ch, "/S");
  EXPECT_EQ(count(records::kMessages), 0);
  shopper = host_.enter_mall("carol");
  // With the record gone, the menu itself is the first thing a shopper sees.
  EXPECT_THAT(host_.read(shopper), StartsWith(said_with_args(State::kShopperMainMenu)));
}

}  // namespace
}  // namespace quindora::mall
