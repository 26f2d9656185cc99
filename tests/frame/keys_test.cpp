// The back key (X) and the help key (?) in every kind of state.
#include <cstring>
#include <string>

#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame_fixture.h"
#include "records/shop_department.h"
#include "support/said.h"

namespace quindora::frame::test {
namespace {

using Keys = FrameTest;

// A row drives one pass of the table loop below: the channel is put in `from`, x is typed, the
// output must contain `shown`, and the channel must end in `state`. The test adds no cart lines
// and raises no flags, so the rows describe the plain back step.
struct BackCase {
  State from;
  std::string shown;  // the prompt the back key leads to
  State state;
};

// A shopper whose last menu was the shopper's main menu (its short form
// shown again).
TEST_F(Keys, BackKeyTargetsForAShopper) {
  // Two sorts of target are mixed here. Some states have a fixed parent, as kShopName has
  // kShopField; others fall back on the menu held in the session. kPaymentAdjustmentKind is of the
  // second sort: it goes to the shopper's main menu here, but to the owner menu in
  // ReloadDropsUnsavedOptionChanges, where menu_state is kOwnerMenu.
  const BackCase cases[] = {
      {State::kDepartmentListPage, said_with_args(msg::kShopperMainMenuShort),
       State::kShopperMainMenu},
      {State::kItemListPage, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kWatchOrder, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kSearchText, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kShopName, said(State::kShopField), State::kShopField},
      {State::kHomeState, said(State::kShopField), State::kShopField},
      {State::kShortDescription, said(State::kShopField), State::kShopField},
      {State::kItemName, said(State::kItemField), State::kItemField},
      {State::kItemPrice, said(State::kItemField), State::kItemField},
      {State::kMallDepartmentName, said(State::kMallDepartmentCode), State::kMallDepartmentCode},
      {State::kRenameMallDepartment, said(State::kMallDepartmentCode), State::kMallDepartmentCode},
      {State::kLinkShopUserId, said(State::kLinkDepartmentCode), State::kLinkDepartmentCode},
      {State::kCopyItemCode, said(State::kItemCodeOrCopyMove), State::kItemCodeOrCopyMove},
      {State::kMoveSourceDepartment, said(State::kItemCodeOrCopyMove), State::kItemCodeOrCopyMove},
      {State::kShopField, said_with_args(State::kOwnerMenu), State::kOwnerMenu},
      {State::kPaymentSlot, said_with_args(State::kOwnerMenu), State::kOwnerMenu},
      {State::kShippingSlot, said_with_args(State::kOwnerMenu), State::kOwnerMenu},
      {State::kManagerMenu, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kOwnerMenu, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kShopFront, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kShopFrontMainOnly, said_with_args(msg::kShopperMainMenuShort),
       State::kShopperMainMenu},
      {State::kCartMenu, said_with_args(State::kShopFrontMainOnly), State::kShopFrontMainOnly},
      {State::kPaymentAdjustmentKind, said_with_args(msg::kShopperMainMenuShort),
       State::kShopperMainMenu},
      {State::kShippingChargeRule, said_with_args(msg::kShopperMainMenuShort),
       State::kShopperMainMenu},
      {State::kDescriptionLines, said_with_args(msg::kShopperMainMenuShort),
       State::kShopperMainMenu},
      {State::kItemField, said_with_args(State::kOwnerMenu), State::kOwnerMenu},
      {State::kItemAsksSize, said(State::kItemField), State::kItemField},
      {State::kSearchPage, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
      {State::kSearchEnd, said_with_args(msg::kShopperMainMenuShort), State::kShopperMainMenu},
  };
  int ch = enter("ann");
  for (const BackCase& c : cases) {
    SCOPED_TRACE(number(c.from));
    // One session serves the whole table, so the remembered menu is written again on each pass;
    // otherwise a row that passed through the owner menu could change where a later row lands.
    session(ch).menu_state = number(State::kShopperMainMenu);
    set_state(ch, c.from);
    EXPECT_HAS(host_.type(ch, "x"), c.shown);
    EXPECT_EQ(host_.state(ch), number(c.state));
  }
}

TEST_F(Keys, MenusLeadToTheCartMenuWhileTheCartHasLines) {
  // The line is stored under mia before she enters. It is what turns the back step at these menus
  // towards the cart menu; without it ann's table shows kManagerMenu and kOwnerMenu leading to the
  // main menu.
  add_cart_line("mia", "Kite");
  int ch = enter("mia");
  for (State from : {State::kManagerMenu, State::kOwnerMenu, State::kManagerOwnerMenu,
                     State::kShopFront, State::kShopFrontMainOnly}) {
    SCOPED_TRACE(number(from));
    // The remembered menu is deliberately a different one from the expected target, so reaching
    // kCartMenu can only come from the cart line and not from menu_state.
    session(ch).menu_state = number(State::kManagerMainMenu);
    set_state(ch, from);
    EXPECT_HAS(host_.type(ch, "x"), said_with_args(State::kCartMenu));
    EXPECT_EQ(host_.state(ch), number(State::kCartMenu));
  }
  // A cart line of another user does not count.
  int other = enter("ann");
  // Mia's channel is still in the mall with her line stored, so this also shows that the cart is
  // looked up by user: ann gets the menu she would get with an empty cart.
  set_state(other, State::kManagerMenu);
  EXPECT_HAS(host_.type(other, "x"), said_with_args(msg::kShopperMainMenuShort));
}

TEST_F(Keys, TheManagersOwnMenuIsTheManagerOwnerMenu) {
  int ch = enter("mia");
  set_state(ch, State::kShopField);
  // The same step from kShopField took ann to kOwnerMenu in the table above. The target depends on
  // who is at the channel, so a change to the back key has to be tried with both kinds of user.
  EXPECT_HAS(host_.type(ch, "x"), said_with_args(State::kManagerOwnerMenu));
  // With no cart line, X at the manager's menu goes to the main menu.
  set_state(ch, State::kManagerMenu);
  EXPECT_HAS(host_.type(ch, "x"), said_with_args(State::kManagerMainMenu));
}

TEST_F(Keys, CartMenuGoesBackToTheShopFrontByDepartments) {
  int ch = enter("ann");
  records::Session& s = session(ch);
  // The count is changed in the session's copy alone, with no department records added. The choice
  // of shop front therefore follows this field: 2 gives kShopFront, 1 gives kShopFrontMainOnly.
  s.shop.department_count = 2;
  set_state(ch, State::kCartMenu);
  EXPECT_HAS(host_.type(ch, "x"), said_with_args(State::kShopFront));
  s.shop.department_count = 1;
  set_state(ch, State::kCartMenu);
  EXPECT_HAS(host_.type(ch, "x"), said_with_args(State::kShopFrontMainOnly));
  // The test never writes these two fields. Going back to the front of a one-department shop has
  // to select that department as well, since no department question comes before it.
  EXPECT_STREQ(s.department_code, "MAIN");
  EXPECT_STREQ(s.department_name, "Main department");
}

TEST_F(Keys, BackKeyAtTheMainMenuLeavesTheModule) {
  add_shop("owen", "Owen's Oddments");
  // Three different users are tried: ann with no shop, owen with one, and mia, whose main menu is
  // the manager's. Leaving must work the same from whichever main menu they get.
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
  // The test enters no shop through the menus, so the key is set by hand to tie the session's copy
  // to owen's record. The name and amount are then made to differ from the stored ones, and
  // kShopUnsaved is left alone, so the back key has nothing marked for saving.
  std::strcpy(s.shop.shop_key, "owen");
  std::strcpy(s.shop.name, "Changed");
  s.shop.pay_amount[0] = 999;
  s.menu_state = number(State::kOwnerMenu);
  set_state(ch, State::kPaymentAdjustmentKind);
  host_.type(ch, "x");
  EXPECT_STREQ(s.shop.name, "Owen's Oddments");
  // The unary plus yields a temporary value, so the macro's reference parameters bind to that and
  // not to the record field itself.
  EXPECT_EQ(+s.shop.pay_amount[0], 0);
  EXPECT_STREQ(s.shop_key, "owen");
  EXPECT_EQ(host_.state(ch), number(State::kOwnerMenu));
}

// Reads the owner's shop afresh from the file and returns it by value, so the caller's copy does
// not follow later writes. A failed read marks the test as failed but does not stop it, because
// ASSERT macros need a function returning void; the record is zeroed first so that it has defined
// contents even then.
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
  // The key begins with "owen", so a count that compared only the start of the key would find 4
  // departments instead of 3.
  dep = testing::shop_department_record("owena", "MAIN", "");  // another shop's department
  insert(records::kShopDepartments, &dep);

  int ch = enter("owen");
  records::Session& s = session(ch);
  // The session takes its copy before the order number moves on in the file, so from here it holds
  // an outdated number that a plain write of the whole record would put back.
  s.shop = stored_shop(host_, "owen");
  // Meanwhile an order advanced the number in the file.
  records::Shop advanced = stored_shop(host_, "owen");
  advanced.last_order_number = 42;
  ASSERT_TRUE(host_.files().update(&advanced));

  std::strcpy(s.shop.name, "Renamed");
  // A wrong count on purpose. The saved record must hold 3, the number of owen's departments
  // inserted above, whatever the session says.
  s.shop.department_count = 9;
  // This flag is what makes the back step from kShopField write the shop. It belongs to the
  // session's copy only, which is why the last check wants it clear in the stored record.
  s.shop.shop_flags |= records::kShopUnsaved;
  set_state(ch, State::kShopField);
  host_.type(ch, "x");

  records::Shop after = stored_shop(host_, "owen");
  EXPECT_STREQ(after.name, "Renamed");
  EXPECT_EQ(+after.last_order_number, 42);
  EXPECT_EQ(+after.department_count, 3);
  EXPECT_EQ(after.shop_flags & records::kShopUnsaved, 0);
}

TEST_F(Keys, SavingAShopAnotherUserDeletedWritesNothingAndSaysSo) {
  // No shop is added for owen, which stands for a record that vanished while he was editing. The
  // save must neither insert it again nor hold him in the state: he reads the message and still
  // reaches the owner menu.
  int ch = enter("owen");
  records::Session& s = session(ch);
  std::strcpy(s.shop.shop_key, "owen");
  s.shop.shop_flags |= records::kShopUnsaved;
  set_state(ch, State::kPaymentSlot);
  std::string out = host_.type(ch, "x");
  EXPECT_HAS(out, said(kRecordGoneMessage));
  EXPECT_HAS(out, said_with_args(State::kOwnerMenu));
  EXPECT_EQ(count_key0(records::kShops, "owen"), 0);
}

TEST_F(Keys, HostExitFlagLeavesFromAnyStateButSavesTheShopFirst) {
  add_shop("owen", "Owen's Oddments");
  int ch = enter("owen");
  records::Session& s = session(ch);
  s.shop = stored_shop(host_, "owen");
  std::strcpy(s.shop.name, "Renamed");
  s.shop.shop_flags |= records::kShopUnsaved;
  // The flag sits on the host's channel record, not in the session. With it set, x leaves the mall
  // at once instead of going up one step, yet the renamed shop must already be in the file by
  // then.
  host_.core().channel_record(ch).flags |= host::kChanHostExit;
  set_state(ch, State::kShopText2);
  std::string out = host_.type(ch, "x");
  EXPECT_LACKS(out, said(State::kShopField));
  EXPECT_FALSE(host_.in_mall(ch));
  EXPECT_STREQ(stored_shop(host_, "owen").name, "Renamed");
}

TEST_F(Keys, HostExitFlagWaitsWhileTheCartHasLines) {
  add_cart_line("ann", "Kite");
  int ch = enter("ann");
  host_.core().channel_record(ch).flags |= host::kChanHostExit;
  set_state(ch, State::kShopName);
  // With a cart line the flag has no effect on this key press: x takes the usual step from
  // kShopName to kShopField, the same as in the table.
  EXPECT_HAS(host_.type(ch, "x"), said(State::kShopField));
  EXPECT_TRUE(host_.in_mall(ch));
}

TEST_F(Keys, UnknownCommandCharactersAreRefusedByWhatFollowsThem) {
  // The message depends on whether anything follows the letter: "Q" alone gets the short refusal,
  // "QZ" and "Q L" the long one. Both name only the first character, in upper case, so "q 5" is
  // reported as "Q".
  struct Case {
    const char* typed;
    std::string shown;
  } cases[] = {{"Q", said(msg::kUnknownCommand, "Q")},
               {"QZ", said(msg::kUnknownLongCommand, "Q")},
               {"q 5", said(msg::kUnknownLongCommand, "Q")},
               {"?L", said_with_args(State::kShopperMainMenu)},
               {"Q L", said(msg::kUnknownLongCommand, "Q")}};
  int ch = enter("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string out = host_.type(ch, c.typed);
    EXPECT_HAS(out, c.shown);
    EXPECT_LACKS(out, said(msg::kNoMallDepartments));  // the L after "?" never ran (no departments)
    EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
  }
}

TEST_F(Keys, HelpKeyByState) {
  struct Case {
    State state;
    std::vector<std::string> shown;  // in this order
    std::string not_shown;
  } cases[] = {
      {State::kShopperMainMenu,
       {said_with_args(State::kShopperMainMenu)},
       said_with_args(msg::kShopperMainMenuShort)},  // long form, even right after the long one
      {State::kSearchText,
       {said(msg::kSearchHelp), said(State::kSearchText)},
       ""},  // search help, then the prompt
      {State::kSearchPage,
       {said(msg::kSearchListHelp), said_with_args(State::kSearchPage)},
       ""},  // the search's page and end prompts
      {State::kSearchEnd, {said(msg::kSearchListHelp), said_with_args(State::kSearchEnd)}, ""},
      {State::kDescriptionLines,
       {said(msg::kDescriptionHelp)},
       said(State::kDescriptionLines)},  // no re-prompt in the text entry
      {State::kShopUserId,
       {said(msg::kNoShops), said(State::kShopUserId)},
       said(msg::kManagerShopsHeader)},  // no shops to list
      {State::kLinkShopUserId,
       {said(msg::kNoShops), said_with_args(State::kLinkShopUserId)},
       said(msg::kManagerShopsHeader)},
      {State::kMallDepartmentCode,
       {said(msg::kNoMallDepartments), said(State::kMallDepartmentCode)},
       said(msg::kManagerDepartmentsHeader)},  // no mall departments
      {State::kItemCode,
       {said(msg::kNoItems), said(State::kItemCode)},
       said(msg::kOwnerItemsHeader)},  // the department has no items
      {State::kMoveItemCode,
       {said(msg::kNoItems), said(State::kMoveItemCode)},
       said(msg::kOwnerItemsHeader)},
      {State::kDepartmentListPage,
       {said(State::kDepartmentListPage, "0")},
       ""},  // anything else: the prompt again
      {State::kBillingName, {said(State::kBillingName)}, ""},
  };
  int ch = enter("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(number(c.state));
    set_state(ch, c.state);
    std::string out = host_.type(ch, "?");
    size_t at = 0;
    for (const std::string& part : c.shown) {
      size_t found = out.find(part, at);
      EXPECT_NE(found, std::string::npos) << part << " in: " << out;
      // The next search starts after the part just found, so the parts must appear in the listed
      // order and cannot share text. When a part is missing the position stays put and the
      // remaining parts are still checked.
      if (found != std::string::npos) at = found + part.size();
    }
    // An empty string is found in any output, so EXPECT_LACKS would fail on it; here it means
    // there is nothing to exclude.
    if (!c.not_shown.empty()) {
      EXPECT_LACKS(out, c.not_shown);
    }
    EXPECT_EQ(host_.state(ch), number(c.state));
  }
}

// "?" answers at every state of the catalogue: a line of help, then the
// question again, and the user stays where they were.
TEST_F(Keys, EveryStateAnswersTheHelpKey) {
  int ch = enter("ann");
  for (const StateRow& row : state_catalogue()) {
    // Rows without a handler have nothing to take the typed line, and kEntry is left out by name.
    if (row.handler == nullptr || row.state == State::kEntry) continue;
    int n = number(row.state);
    SCOPED_TRACE(n);
    set_state(ch, n);
    std::string out = host_.type(ch, "?");
    EXPECT_FALSE(out.empty());
    // For these rows the test asks only that something is shown; the wording, the repeated
    // question and the resulting state are not checked here.
    if (row.help != nullptr) continue;  // the row's own help action
    // The row's own message comes first, then the yes/no help for confirmations, then the general
    // field help. A new state with help_message 0 is thus expected to show one of the two shared
    // texts.
    int help = row.help_message != 0             ? row.help_message
               : row.kind == Kind::kConfirmation ? kYesNoHelpMessage
                                                 : kFieldHelpMessage;
    std::string line = said(help);
    size_t at = out.find(line);
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.find(said_any(n), at + line.size()), std::string::npos) << out;
    // A row may name another state that waits for the answer in its place. After the help the
    // channel is then expected in that state and not in the one set above.
    State waits = row.waits_as != State::kNone ? row.waits_as : row.state;
    EXPECT_EQ(host_.state(ch), number(waits));
  }
}

// An empty line where an answer is needed says so before asking again.
TEST_F(Keys, AnEmptyAnswerIsRefusedWithTheReason) {
  int ch = enter("ann");
  for (State state : {State::kSize, State::kColour, State::kPaymentReference, State::kShopName}) {
    SCOPED_TRACE(number(state));
    set_state(ch, state);
    std::string out = host_.type(ch, "");
    size_t reason = out.find(said(msg::kAnswerNeeded));
    // The position found here is where the search for the question begins, so the reason has to
    // come before the repeated question. A missing reason ends the whole test, including the
    // states still to come.
    ASSERT_NE(reason, std::string::npos) << out;
    EXPECT_NE(out.find(said_any(state), reason), std::string::npos) << out;
    EXPECT_EQ(host_.state(ch), number(state));
  }
}

}  // namespace
}  // namespace quindora::frame::test
