// Entry into the mall, the main menus by role and the mall manager's menu.
#include "mall/mall_fixture.h"

namespace quindora::mall {
namespace {

using MenusTest = MallTest;

// Drives the menus as a user would, one typed line at a time, and checks the state number of the
// channel and the numbered messages in the output. Entry picks the menu by role: 30 for a shopper,
// 32 for a shop owner and 34 for a manager. The manager key outweighs owning a shop, so "boss",
// who has both, gets 34.
TEST_F(MenusTest, EntryShowsTheMainMenuOfTheRole) {
  host_.add_user({.id = "boss", .keys = {quindora::testing::kManagerKey}});
  put_shop("alice", "Alice Toys");
  put_shop("boss", "Boss Shop");
  struct Case {
    const char* user;
    int menu;
  } cases[] = {{"carol", 30}, {"alice", 32}, {"manager", 34}, {"boss", 34}};
  for (const Case& c : cases) {
    int ch = host_.enter_mall(c.user);
    EXPECT_EQ(host_.state(ch), c.menu) << c.user;
    host_.hang_up(ch);
  }
  // A manager who owns a shop reaches the manager's menu with O, not the shop.
  int ch = host_.enter_mall("boss");
  EXPECT_THAT(type(ch, "O"), HasSubstr("{36|"));
  EXPECT_EQ(host_.state(ch), 36);
}

TEST_F(MenusTest, MallWelcomeTextComesBeforeTheMenuWhenStored) {
  int ch = host_.enter_mall("carol");
  // enter_mall() returns only the channel, so the text shown on entry is fetched with read(). This
  // first visit shows that the greeting is absent until its record is stored.
  EXPECT_THAT(host_.read(ch), Not(HasSubstr("Hello, shoppers")));
  host_.hang_up(ch);

  put_welcome("/Hello", "Hello, shoppers");
  ch = host_.enter_mall("carol");
  std::string out = host_.read(ch);
  size_t text = out.find("Hello, shoppers\n");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_LT(text, out.find("{30|"));
}

TEST_F(MenusTest, OByRole) {
  put_shop("alice", "Alice Toys");
  int shopper = host_.enter_mall("carol");
  // O is refused for a user without a shop: message 218 repeats the letter and the menu stays. For
  // an owner the same letter opens the shop's own menu, 91.
  EXPECT_THAT(type(shopper, "O"), HasSubstr("{218|O}"));
  EXPECT_EQ(host_.state(shopper), 30);

  int owner = host_.enter_mall("alice");
  EXPECT_THAT(type(owner, "O"), HasSubstr("{91|"));
  EXPECT_EQ(host_.state(owner), 91);
}

TEST_F(MenusTest, InstructionsFileIsShownOrRefused) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "G"), HasSubstr("{217}"));
  EXPECT_EQ(host_.state(ch), 30);

  // The file appears while the shopper is still in the mall, so the next G must find it without a
  // new entry.
  host_.write_file("kovord.ins", "How to shop here.\n");
  std::string out = type(ch, "G more words are dropped");
  // The text may come in several parts, so the output of the command, what is waiting and what
  // arrives after settle() are joined before the checks.
  out += host_.read(ch);
  host_.settle();
  out += host_.read(ch);
  EXPECT_THAT(out, HasSubstr("How to shop here."));
  EXPECT_THAT(out, Not(HasSubstr("{219")));
  EXPECT_EQ(host_.state(ch), 30);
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
    int state;
  } cases[] = {{"C", 75}, {"L", 83}, {"M", 57}};
  for (const Case& c : cases) {
    type(ch, c.command);
    EXPECT_EQ(host_.state(ch), c.state) << c.command;
    // Each prompt must lead back to 36 on X, because the next command in the loop is typed at that
    // menu.
    type(ch, "X");
    EXPECT_EQ(host_.state(ch), 36) << c.command;
  }
  EXPECT_THAT(type(ch, "Q"), HasSubstr("{218|Q}"));
  // One X reaches the main menu, 34, which shows that the unknown letter Q left the manager at
  // menu 36.
  type(ch, "X");
  EXPECT_EQ(host_.state(ch), 34);
}

// W: the mall welcome message in the editor; saved, replaced, abandoned,
// and deleted when saved empty.
TEST_F(MenusTest, ManagerEditsTheMallWelcomeMessage) {
  int ch = manager_at_menu();
  type(ch, "W");
  type(ch, "Welcome to the mall");
  EXPECT_THAT(type(ch, "/S"), HasSubstr("{37|"));
  EXPECT_EQ(host_.state(ch), 36);
  EXPECT_EQ(count(records::kMessages), 1);
  // The welcome is shown on entry, so each change is checked by a shopper who enters anew while
  // the manager's channel stays open.
  int shopper = host_.enter_mall("carol");
  EXPECT_THAT(host_.read(shopper), StartsWith("Welcome to the mall"));
  host_.hang_up(shopper);

  type(ch, "W");
  type(ch, "Closed today");
  // Abandoning drops the typed text and returns to menu 36; the stored message stays as it was.
  type(ch, "/A");
  EXPECT_EQ(host_.state(ch), 36);
  type(ch, "W");
  type(ch, "/C");  // the editor starts from the stored text
  type(ch, "Open again");
  type(ch, "/S");
  // Still one record: saving again replaces the stored message and does not add a second one.
  EXPECT_EQ(count(records::kMessages), 1);
  shopper = host_.enter_mall("carol");
  std::string out = host_.read(shopper);
  EXPECT_THAT(out, StartsWith("Open again"));
  EXPECT_THAT(out, Not(HasSubstr("Closed today")));
  host_.hang_up(shopper);

  type(ch, "W");
  type(ch, "/C");
  // Saving after /C leaves no text, so the record itself is removed, and the next shopper's output
  // starts directly with menu 30.
  type(ch, "/S");
  EXPECT_EQ(count(records::kMessages), 0);
  shopper = host_.enter_mall("carol");
  EXPECT_THAT(host_.read(shopper), StartsWith("{30|"));
}

}  // namespace
}  // namespace quindora::mall
