// The back key (X) and the help key (?) in every kind of state.
#include <cstring>
#include <string>

#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame_fixture.h"
#include "records/shop_department.h"

namespace quindora::frame::test {
namespace {

using Keys = FrameTest;

struct BackCase {
  int from;
  std::string shown;  // the prompt the back key leads to
  int state;
};

// A shopper whose last menu was the main menu 30 (short form 31).
TEST_F(Keys, BackKeyTargetsForAShopper) {
  const BackCase cases[] = {
      {41, "{31|", 30},    {150, "{31|", 30},   {194, "{31|", 30},   {53, "{31|", 30},
      {103, "{102}", 102}, {107, "{102}", 102}, {111, "{102}", 102}, {137, "{136}", 136},
      {142, "{136}", 136}, {79, "{75}", 75},    {81, "{75}", 75},    {85, "{83}", 83},
      {124, "{123}", 123}, {127, "{123}", 123}, {102, "{91|", 91},   {113, "{91|", 91},
      {119, "{91|", 91},   {36, "{31|", 30},    {91, "{31|", 30},    {144, "{31|", 30},
      {146, "{31|", 30},   {161, "{146|", 146}, {116, "{31|", 30},   {121, "{31|", 30},
      {96, "{31|", 30},    {136, "{91|", 91},   {139, "{136}", 136}, {290, "{31|", 30},
      {291, "{31|", 30},
  };
  int ch = enter("ann");
  for (const BackCase& c : cases) {
    SCOPED_TRACE(c.from);
    session(ch).menu_state = 30;
    set_state(ch, c.from);
    EXPECT_HAS(host_.type(ch, "x"), c.shown);
    EXPECT_EQ(host_.state(ch), c.state);
  }
}

TEST_F(Keys, MenusLeadToTheCartMenuWhileTheCartHasLines) {
  add_cart_line("mia", "Kite");
  int ch = enter("mia");
  for (int from : {36, 91, 93, 144, 146}) {
    SCOPED_TRACE(from);
    session(ch).menu_state = 34;
    set_state(ch, from);
    EXPECT_HAS(host_.type(ch, "x"), "{161|");
    EXPECT_EQ(host_.state(ch), 161);
  }
  // A cart line of another user does not count.
  int other = enter("ann");
  set_state(other, 36);
  EXPECT_HAS(host_.type(other, "x"), "{31|");
}

TEST_F(Keys, TheManagersOwnMenuIs93) {
  int ch = enter("mia");
  set_state(ch, 102);
  EXPECT_HAS(host_.type(ch, "x"), "{93|");
  // With no cart line, X at the manager's menu goes to main menu 34.
  set_state(ch, 36);
  EXPECT_HAS(host_.type(ch, "x"), "{34|");
}

TEST_F(Keys, CartMenuGoesBackToTheShopFrontByDepartments) {
  int ch = enter("ann");
  records::Session& s = session(ch);
  s.shop.department_count = 2;
  set_state(ch, 161);
  EXPECT_HAS(host_.type(ch, "x"), "{144|");
  s.shop.department_count = 1;
  set_state(ch, 161);
  EXPECT_HAS(host_.type(ch, "x"), "{146|");
  EXPECT_STREQ(s.department_code, "MAIN");
  EXPECT_STREQ(s.department_name, "Main department");
}

TEST_F(Keys, BackKeyAtTheMainMenuLeavesTheModule) {
  add_shop("owen", "Owen's Oddments");
  for (const char* user : {"ann", "owen", "mia"}) {
    SCOPED_TRACE(user);
    int ch = enter(user);
    host_.type(ch, "x");
    EXPECT_FALSE(host_.in_mall(ch));
    host_.hang_up(ch);
  }
}

TEST_F(Keys, ReloadDropsUnsavedOptionChanges) {
  add_shop("owen", "Owen's Oddments");
  int ch = enter("owen");
  records::Session& s = session(ch);
  std::strcpy(s.shop.shop_key, "owen");
  std::strcpy(s.shop.name, "Changed");
  s.shop.pay_amount[0] = 999;
  s.menu_state = 91;
  set_state(ch, 116);
  host_.type(ch, "x");
  EXPECT_STREQ(s.shop.name, "Owen's Oddments");
  EXPECT_EQ(+s.shop.pay_amount[0], 0);
  EXPECT_STREQ(s.shop_key, "owen");
  EXPECT_EQ(host_.state(ch), 91);
}

records::Shop stored_shop(testing::TestHost& host, const char* owner) {
  records::Shop shop;
  std::memset(&shop, 0, sizeof shop);
  EXPECT_TRUE(testing::read_shop(host, owner, &shop));
  return shop;
}

TEST_F(Keys, SavingTheShopKeepsTheFilesOrderNumberAndDepartmentCount) {
  add_shop("owen", "Owen's Oddments");
  records::ShopDepartment dep;
  for (const char* code : {"MAIN", "TOYS", "BOOKS"}) {
    dep = testing::shop_department_record("owen", code, "");
    insert(records::kShopDepartments, &dep);
  }
  dep = testing::shop_department_record("owena", "MAIN", "");  // another shop's department
  insert(records::kShopDepartments, &dep);

  int ch = enter("owen");
  records::Session& s = session(ch);
  s.shop = stored_shop(host_, "owen");
  // Meanwhile an order advanced the number in the file.
  records::Shop advanced = stored_shop(host_, "owen");
  advanced.last_order_number = 42;
  ASSERT_TRUE(host_.files().update(&advanced));

  std::strcpy(s.shop.name, "Renamed");
  s.shop.department_count = 9;
  s.shop.shop_flags |= records::kShopUnsaved;
  set_state(ch, 102);
  host_.type(ch, "x");

  records::Shop after = stored_shop(host_, "owen");
  EXPECT_STREQ(after.name, "Renamed");
  EXPECT_EQ(+after.last_order_number, 42);
  EXPECT_EQ(+after.department_count, 3);
  EXPECT_EQ(after.shop_flags & records::kShopUnsaved, 0);
}

TEST_F(Keys, SavingAShopAnotherUserDeletedWritesNothingAndSaysSo) {
  int ch = enter("owen");
  records::Session& s = session(ch);
  std::strcpy(s.shop.shop_key, "owen");
  s.shop.shop_flags |= records::kShopUnsaved;
  set_state(ch, 113);
  std::string out = host_.type(ch, "x");
  EXPECT_HAS(out, "{" + std::to_string(kRecordGoneMessage) + "}");
  EXPECT_HAS(out, "{91|");
  EXPECT_EQ(count_key0(records::kShops, "owen"), 0);
}

TEST_F(Keys, HostExitFlagLeavesFromAnyStateButSavesTheShopFirst) {
  add_shop("owen", "Owen's Oddments");
  int ch = enter("owen");
  records::Session& s = session(ch);
  s.shop = stored_shop(host_, "owen");
  std::strcpy(s.shop.name, "Renamed");
  s.shop.shop_flags |= records::kShopUnsaved;
  host_.core().channel_record(ch).flags |= host::kChanHostExit;
  set_state(ch, 104);
  std::string out = host_.type(ch, "x");
  EXPECT_LACKS(out, "{102}");
  EXPECT_FALSE(host_.in_mall(ch));
  EXPECT_STREQ(stored_shop(host_, "owen").name, "Renamed");
}

TEST_F(Keys, HostExitFlagWaitsWhileTheCartHasLines) {
  add_cart_line("ann", "Kite");
  int ch = enter("ann");
  host_.core().channel_record(ch).flags |= host::kChanHostExit;
  set_state(ch, 103);
  EXPECT_HAS(host_.type(ch, "x"), "{102}");
  EXPECT_TRUE(host_.in_mall(ch));
}

TEST_F(Keys, UnknownCommandCharactersAreRefusedByWhatFollowsThem) {
  struct Case {
    const char* typed;
    const char* shown;
  } cases[] = {
      {"Q", "{218|Q}"}, {"QZ", "{219|Q}"}, {"q 5", "{219|Q}"}, {"?L", "{30|"}, {"Q L", "{219|Q}"}};
  int ch = enter("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string out = host_.type(ch, c.typed);
    EXPECT_HAS(out, c.shown);
    EXPECT_LACKS(out, "{76}");  // the L after "?" never ran (no departments)
    EXPECT_EQ(host_.state(ch), 30);
  }
}

TEST_F(Keys, HelpKeyByState) {
  struct Case {
    int state;
    std::vector<std::string> shown;  // in this order
    std::string not_shown;
  } cases[] = {
      {30, {"{30|"}, "{31|"},         // long form, even right after the long one
      {53, {"{52}", "{53}"}, ""},     // search help, then the prompt
      {290, {"{293}", "{290|"}, ""},  // the search's page and end prompts
      {291, {"{293}", "{291|"}, ""},
      {96, {"{97}"}, "{96}"},          // no re-prompt in the text entry
      {57, {"{71}", "{57}"}, "{74}"},  // no shops to list
      {85, {"{71}", "{85|"}, "{74}"},
      {75, {"{76}", "{75}"}, "{77}"},      // no mall departments
      {122, {"{131}", "{122}"}, "{133}"},  // the department has no items
      {125, {"{131}", "{125}"}, "{133}"},
      {41, {"{41|0}"}, ""},  // anything else: the prompt again
      {165, {"{165}"}, ""},
  };
  int ch = enter("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    set_state(ch, c.state);
    std::string out = host_.type(ch, "?");
    size_t at = 0;
    for (const std::string& part : c.shown) {
      size_t found = out.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " in: " << out;
      if (found != std::string::npos) at = found + part.size();
    }
    if (!c.not_shown.empty()) {
      EXPECT_LACKS(out, c.not_shown);
    }
    EXPECT_EQ(host_.state(ch), c.state);
  }
}

// "?" answers at every state of the catalogue: a line of help, then the
// question again, and the user stays where they were.
TEST_F(Keys, EveryStateAnswersTheHelpKey) {
  int ch = enter("ann");
  for (const StateRow& row : state_catalogue()) {
    if (row.handler == nullptr || row.state == State::kEntry) continue;
    int n = number(row.state);
    SCOPED_TRACE(n);
    set_state(ch, n);
    std::string out = host_.type(ch, "?");
    EXPECT_FALSE(out.empty());
    if (row.help != nullptr) continue;  // the row's own help action
    int help = row.help_message != 0             ? row.help_message
               : row.kind == Kind::kConfirmation ? kYesNoHelpMessage
                                                 : kFieldHelpMessage;
    std::string line = "{" + std::to_string(help) + "}";
    size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find("{" + std::to_string(n), at + line.size()), std::string::npos) << out;
    State waits = row.waits_as != State::kNone ? row.waits_as : row.state;
    EXPECT_EQ(host_.state(ch), number(waits));
  }
}

// An empty line where an answer is needed says so before asking again.
TEST_F(Keys, AnEmptyAnswerIsRefusedWithTheReason) {
  int ch = enter("ann");
  for (int state : {157, 158, 182, 103}) {
    SCOPED_TRACE(state);
    set_state(ch, state);
    std::string out = host_.type(ch, "");
    size_t reason = out.find("{251}");
    ASSERT_NE(reason, std::string::npos) << out;
    EXPECT_NE(out.find("{" + std::to_string(state), reason), std::string::npos) << out;
    EXPECT_EQ(host_.state(ch), state);
  }
}

}  // namespace
}  // namespace quindora::frame::test
