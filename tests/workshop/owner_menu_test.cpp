// The owner's menu: the description file, the welcome message, the
// manager's deletion of a shop and the letters it refuses.
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

using OwnerMenu = Workshop;

// "OWNER" sums to 395.
constexpr const char* kFile = "KOV00395.SIF";

// Only OK alone on a line, in either case, ends the text. A line that merely starts with OK is
// stored, and so is one of blanks, while an empty line brings the help instead.
TEST_F(OwnerMenu, DescriptionLinesAreWrittenUntilOk) {
  type("G");
  EXPECT_EQ(host_.state(owner_), number(State::kDescriptionLines));
  // The record holds the name without its extension. The number is the sum of the key's character
  // codes, 79+87+78+69+82 = 395, padded to five digits.
  EXPECT_STREQ(shop().description_file, "KOV00395");  // stored at once
  type("First line");
  type("OK and more words");
  EXPECT_TRUE(Shows(type(""), said(msg::kDescriptionHelp)));  // nothing written
  type("   ");
  std::string out = type("ok");
  EXPECT_TRUE(Shows(out, said(msg::kDescriptionSaved)));
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  EXPECT_EQ(host_.file_text(kFile), "First line\nOK and more words\n   \n");
}

TEST_F(OwnerMenu, LeavingTheDescriptionWithXKeepsTheLinesTyped) {
  type("G");
  type("Kept line");
  type("x");
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  EXPECT_EQ(host_.file_text(kFile), "Kept line\n");
  // G again empties the file: the owner types the whole text again.
  type("G");
  type("New text");
  type("OK");
  EXPECT_EQ(host_.file_text(kFile), "New text\n");
  // The shop's own file does not count as taken: the second G reuses it rather than moving on to
  // 00396.
  EXPECT_STREQ(shop().description_file, "KOV00395");
}

// The search starts at the key's sum and goes up by one past files that exist: 395 and 396 are
// taken, so 397 is used. The files are made before G because that is when the name is chosen.
TEST_F(OwnerMenu, DescriptionFileTakesTheFirstFreeNumber) {
  host_.write_file("KOV00395.SIF", "another shop's text\n");
  host_.write_file("KOV00396.SIF", "another shop's text\n");
  type("G");
  type("Mine");
  type("OK");
  EXPECT_STREQ(shop().description_file, "KOV00397");
  EXPECT_EQ(host_.file_text("KOV00397.SIF"), "Mine\n");
  EXPECT_EQ(host_.file_text("KOV00395.SIF"), "another shop's text\n");
}

TEST_F(OwnerMenu, WelcomeMessageIsStoredUnderTheShopKey) {
  type("W");
  type("Welcome to our shop");
  type("/S");
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  records::WelcomeMessage m;
  // The initializer fills the rest of the buffer with zeros, so the key has no stray bytes after
  // the name.
  char key[30] = "OWNER";
  host_.files().select_file(host_.file(records::kMessages));
  ASSERT_TRUE(host_.files().acquire(&m, key, 0, host::kEqual));
  EXPECT_TRUE(Shows(m.text, "Welcome to our shop"));
}

TEST_F(OwnerMenu, KIsAnUnknownCommandForTheOwner) {
  EXPECT_TRUE(Shows(type("K"), said(msg::kUnknownCommand, "K")));
  // Text after the unknown letter selects the other message, which still names only the letter.
  EXPECT_TRUE(Shows(type("Z more"), said(msg::kUnknownLongCommand, "Z")));
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
}

TEST_F(OwnerMenu, ManagerDeletesTheShopButNotItsDepartments) {
  int boss = manager_in_owner_shop();
  ASSERT_EQ(host_.state(boss), number(State::kManagerOwnerMenu));
  EXPECT_TRUE(Shows(host_.type(boss, "K"), said(State::kDeleteShop, "OWNER")));
  EXPECT_TRUE(Shows(host_.type(boss, "Y"), said(msg::kShopDeleted)));
  EXPECT_EQ(host_.state(boss), number(State::kManagerMenu));
  // Called for its side effect: it sets found_, and the returned record is not used.
  shop();
  EXPECT_FALSE(found_);
  EXPECT_TRUE(has_department("MAIN"));
}

TEST_F(OwnerMenu, NoAtTheDeletionGoesBackWithoutDeleting) {
  int boss = manager_in_owner_shop();
  host_.type(boss, "K");
  host_.type(boss, "N");
  // The manager is back in the owner's shop here, while a completed deletion leads to
  // kManagerMenu.
  EXPECT_EQ(host_.state(boss), number(State::kManagerOwnerMenu));
  shop();
  EXPECT_TRUE(found_);
}

}  // namespace
}  // namespace quindora::workshop_test

namespace quindora::workshop_test {
namespace {

// Neither OK nor x is typed, so the line must reach the file without any closing command.
TEST_F(OwnerMenu, HangingUpInTheDescriptionKeepsTheLinesTyped) {
  type("G");
  type("Typed before the line dropped");
  host_.hang_up(owner_);
  EXPECT_EQ(host_.file_text(kFile), "Typed before the line dropped\n");
}

}  // namespace
}  // namespace quindora::workshop_test
