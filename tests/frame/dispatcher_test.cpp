// The input handler, entering states, and the routines every state uses.
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame_fixture.h"
#include "support/said.h"

namespace quindora::frame::test {
namespace {

using Dispatcher = FrameTest;

// The three users come from the fixture and differ only in what decides the role: ann has neither
// a shop nor a key, owen gets a shop record here, mia holds the manager key. The shop has to be on
// file before owen enters, because the menu is checked in the output of the entry itself.
TEST_F(Dispatcher, EntryShowsTheMainMenuOfTheUsersRole) {
  add_shop("owen", "Owen's Oddments");
  struct Case {
    const char* user;
    State menu;
    bool owns;
  } cases[] = {{"ann", State::kShopperMainMenu, false},
               {"owen", State::kOwnerMainMenu, true},
               {"mia", State::kManagerMainMenu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    // Calls enter_mall directly, since the fixture's enter() reads and drops the greeting this
    // test looks at.
    int ch = host_.enter_mall(c.user);
    std::string out = host_.read(ch);
    EXPECT_HAS(out, said_with_args(c.menu));
    EXPECT_EQ(host_.state(ch), number(c.menu));
    EXPECT_EQ((session(ch).flags & records::kOwnsShop) != 0, c.owns);
    // Entry also records the menu in menu_state, which must equal the channel's state. The choice
    // between long and short menu forms in later tests starts from this value.
    EXPECT_EQ(+session(ch).menu_state, host_.state(ch));
    host_.hang_up(ch);
  }
}

TEST_F(Dispatcher, EntryShowsTheMallWelcomeTextFirst) {
  records::WelcomeMessage hello = testing::welcome_record("/Hello", "Welcome to the mall");
  insert(records::kMessages, &hello);
  int ch = host_.enter_mall("ann");
  std::string out = host_.read(ch);
  // The stored text has no line break, so finding one right after it shows that the welcome ends
  // its own line before the menu begins.
  size_t text = out.find("Welcome to the mall\n");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_LT(text, out.find(said_with_args(State::kShopperMainMenu)));
}

// A state number without a row must neither crash nor answer the user; its only trace is a log
// line with the number.
TEST_F(Dispatcher, StatesWithoutAHandlerAreLoggedAndShowNothing) {
  int ch = enter("ann");
  // Messages that are no state's prompt, and numbers that name nothing.
  for (int state : std::initializer_list<int>{
           msg::kShopperMainMenuShort, msg::kOwnerMainMenuShort, msg::kShopFrontShort,
           msg::kCartMenuShort, msg::kDepartmentInUse, msg::kWideDepartmentShopRow, 1, 65535}) {
    SCOPED_TRACE(state);
    set_state(ch, state);
    // Three words, so the line is neither empty nor a lone X or question mark. Those are answered
    // apart from a state's own handler and would not test the missing one.
    EXPECT_EQ(host_.type(ch, "1 2 3"), "");
    // The log shows the state as a signed 16-bit number: 65535 is expected as "-1", while 1 stays
    // "1".
    std::string want = "ORDPRC STATE ERROR: " + std::to_string(static_cast<int16_t>(state));
    std::vector<std::string> log = host_.log_lines();
    // Has to stop the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_HAS(log.back(), want);
  }
}

TEST_F(Dispatcher, SeveralAnswersOnOneLineGoToTheStatesEnteredInTurn) {
  int ch = enter("mia");
  // O at the manager's main menu enters the manager's menu; X there goes
  // back to the main menu and takes the rest of the line, so the last O
  // never runs.
  std::string out = host_.type(ch, "O X O");
  size_t manager = out.find(said_with_args(State::kManagerMenu));
  // Must be an ASSERT: the searches below start from this position, and npos + 1 wraps to 0, which
  // would search the whole output again.
  ASSERT_NE(manager, std::string::npos) << out;
  EXPECT_NE(out.find(said_with_args(State::kManagerMainMenu), manager), std::string::npos) << out;
  EXPECT_EQ(out.find(said_with_args(State::kManagerMenu), manager + 1), std::string::npos) << out;
  // Backs up the text checks: had the last O run, the channel would now be in kManagerMenu.
  EXPECT_EQ(host_.state(ch), number(State::kManagerMainMenu));
}

TEST_F(Dispatcher, APromptsLastCharacterIsItsHiddenDefaultAnswer) {
  int ch = enter("mia");
  // The state is set by hand, so no item was picked on the way. The name is filled in because the
  // quantity prompt further down prints it as "Kite|".
  std::strcpy(session(ch).item.name, "Kite");
  set_state(ch, State::kAddToCart);  // put the item in the cart? (default Y)
  std::string out = host_.type(ch, "?");
  // The output has to end in the prompt's five characters, with nothing after them. The default
  // answer is then looked up in the session, not in the text.
  EXPECT_EQ(out.substr(out.size() - 5), said(State::kAddToCart));
  EXPECT_EQ(session(ch).default_answer, 'Y');
  // An empty line stands for the stored default, here Y, so it acts as if Y had been typed and
  // moves on to the quantity.
  host_.type(ch, "");
  EXPECT_EQ(host_.state(ch), number(State::kQuantity));  // yes: asks how many
  // A prompt ending in a line break has none: the empty line re-prompts.
  EXPECT_EQ(session(ch).default_answer, 0);
  EXPECT_HAS(host_.type(ch, ""), said_with_args(State::kQuantity) + "Kite|");
  EXPECT_EQ(host_.state(ch), number(State::kQuantity));
}

TEST_F(Dispatcher, ACommandAfterAnErrorNeverRuns) {
  int ch = enter("ann");
  // "Q" is no answer to a confirmation; the "N" after it would go back.
  set_state(ch, State::kEmptyCart);
  // Q draws the error and the prompt again, and the rest of the line is dropped. An N that did run
  // would leave for the main menu, so the absence of that menu's short form below proves it was
  // discarded.
  std::string out = host_.type(ch, "Q N");
  EXPECT_HAS(out, said(msg::kAnswerYesOrNo));
  EXPECT_HAS(out, said(State::kEmptyCart));
  EXPECT_LACKS(out, said_with_args(msg::kShopperMainMenuShort));
  EXPECT_EQ(host_.state(ch), number(State::kEmptyCart));
}

TEST_F(Dispatcher, NoAtAConfirmationWithoutANoActionIsTheBackKey) {
  int ch = enter("ann");
  // These confirmations have no action of their own for No, so "n" has to do what X does. The
  // state is set afresh in each round because the answer before it moved the channel to the main
  // menu.
  for (State state : {State::kDeleteShop, State::kTotalsAccepted, State::kEmptyCart}) {
    SCOPED_TRACE(number(state));
    set_state(ch, state);
    std::string out = host_.type(ch, "n");
    EXPECT_HAS(out,
               said_with_args(msg::kShopperMainMenuShort));  // the main menu again: its short form
    EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
  }
}

TEST_F(Dispatcher, LoneXOrQuestionMarkIsCaughtOnlyAlone) {
  int ch = enter("ann");
  set_state(ch, State::kEmptyCart);
  // A second word: the line goes to the state's handler.
  EXPECT_HAS(host_.type(ch, "x y"), said(msg::kAnswerYesOrNo));
  EXPECT_EQ(host_.state(ch), number(State::kEmptyCart));
  // Blanks around the letter do not count as a second word, and a capital X works like a small
  // one.
  EXPECT_HAS(host_.type(ch, "  X  "), said_with_args(msg::kShopperMainMenuShort));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
  set_state(ch, State::kEmptyCart);
  EXPECT_HAS(host_.type(ch, "?"), said(State::kEmptyCart));
  EXPECT_EQ(host_.state(ch), number(State::kEmptyCart));
}

// An empty line normally repeats the prompt. kDescriptionLines is the exception checked here: it
// shows the help text and must not show its own prompt again.
TEST_F(Dispatcher, EmptyLineRepromptsOrEndsTheDescriptionHelp) {
  int ch = enter("ann");
  set_state(ch, State::kShopField);
  EXPECT_HAS(host_.type(ch, ""), said(State::kShopField));
  set_state(ch, State::kDescriptionLines);
  std::string out = host_.type(ch, "");
  EXPECT_HAS(out, said(msg::kDescriptionHelp));
  EXPECT_LACKS(out, said(State::kDescriptionLines));
}

TEST_F(Dispatcher, LinesWhileTheOrderFormIsWrittenAreIgnored) {
  int ch = enter("ann");
  set_state(ch, State::kWatchOrder);
  // Added with |= so that the other session flags stay as entry left them. While this bit is set,
  // even X and the question mark, which are otherwise caught before the handler, must give no
  // output and leave the state alone.
  session(ch).flags |= records::kWritingOrderForm;
  EXPECT_EQ(host_.type(ch, "x"), "");
  EXPECT_EQ(host_.type(ch, "?"), "");
  EXPECT_EQ(host_.state(ch), number(State::kWatchOrder));
  EXPECT_TRUE(host_.in_mall(ch));
}

TEST_F(Dispatcher, MenusShowTheShortFormWhenReenteredAndTheLongFormAfterHelp) {
  add_shop("owen", "Owen's Oddments");
  int ch = enter("owen");
  // Writing the state directly does not touch menu_state, which still holds the owner's main menu.
  // Going back to the owner's menu therefore counts as coming from another menu.
  set_state(ch, State::kShopField);
  EXPECT_HAS(host_.type(ch, "x"),
             said_with_args(State::kOwnerMenu));  // coming from the main menu: long
  // X leads from the shop name to the field prompt, which is no menu, so the owner's menu remains
  // the last one shown. The next X then finds it remembered and gets the short form.
  set_state(ch, State::kShopName);
  EXPECT_HAS(host_.type(ch, "x"), said(State::kShopField));
  // Back at the owner's menu without another menu in between: short,
  // fields as stored.
  EXPECT_HAS(host_.type(ch, "x"), said(msg::kOwnerMenuShort, "|"));
  EXPECT_EQ(host_.state(ch), number(State::kOwnerMenu));
  // Asking for help gives the long form even though this menu was the last one shown, and the
  // short form must not appear beside it.
  std::string help = host_.type(ch, "?");
  EXPECT_HAS(help, said_with_args(State::kOwnerMenu));
  EXPECT_LACKS(help, said_with_args(msg::kOwnerMenuShort));
}

TEST_F(Dispatcher, LongMenuFormCentresShopAndDepartmentNames) {
  int ch = enter("ann");
  records::Session& s = session(ch);
  std::strcpy(s.shop.name, "Tea House");              // 9 characters
  std::strcpy(s.department_name, "Main department");  // 15 characters
  // Entry had already stored this same menu here. Clearing it keeps the menu from looking like one
  // shown just before.
  s.menu_state = -1;
  set_state(ch, State::kShopperMainMenu);
  // The leading blanks fit centring in 30 columns, rounded down: (30 - 9) / 2 = 10 for "Tea House"
  // and (30 - 15) / 2 = 7 for "Main department".
  EXPECT_HAS(host_.type(ch, "?"), said_with_args(State::kShopperMainMenu) + std::string(10, ' ') +
                                      "Tea House|" + std::string(7, ' ') + "Main department}");
}

TEST_F(Dispatcher, InputLimitFollowsTheSizeOfTheFieldAStateFills) {
  int ch = host_.enter_mall("ann");
  EXPECT_EQ(host_.input_limit(ch), 127);
  // Each limit belongs to the field its state fills; the last two states fill none and keep the
  // 127 seen right after entry.
  struct Case {
    State state;
    int limit;
  } cases[] = {
      {State::kHomeState, 2},   {State::kBillingState, 2},      {State::kMallDepartmentCode, 6},
      {State::kCardExpiry, 8},  {State::kBillingZip, 10},       {State::kTaxExemption, 12},
      {State::kSize, 15},       {State::kPaymentMethod, 20},    {State::kShippingMethodName, 20},
      {State::kNameOnCard, 29}, {State::kShopName, 29},         {State::kMallDepartmentName, 30},
      {State::kItemName, 30},   {State::kShortDescription, 40}, {State::kDepartmentListPage, 127},
      {State::kEmptyCart, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(number(c.state));
    set_state(ch, c.state);
    // set_state changes only the channel's state number. The question mark makes the dispatcher
    // prompt for that state without leaving it, and the limit read below is the one that goes with
    // this prompt.
    host_.type(ch, "?");
    EXPECT_EQ(host_.state(ch), number(c.state));
    EXPECT_EQ(host_.input_limit(ch), c.limit);
  }
}

// One session is filled once and serves all the cases, since asking for help shows a prompt
// without using up or changing its values.
TEST_F(Dispatcher, PromptArgumentsComeFromTheSession) {
  int ch = enter("ann");
  records::Session& s = session(ch);
  std::strcpy(s.shop.shop_key, "owen");
  std::strcpy(s.mall_department.code, "TOYS");
  std::strcpy(s.mall_department.name, "Toys and Games");
  std::strcpy(s.cart_line.item_name, "Kite");
  s.cart_line.quantity = 3;
  // Amounts are in hundredths. The prompts show the price after discount and the line total: 1250
  // - 125 = 1125 gives 11.25, and 3 x 1125 = 3375 gives 33.75.
  s.cart_line.unit_price = 1250;
  s.cart_line.unit_discount = 125;
  // Only the name and zip are filled, so the expected "Ann||||12345||" also shows that empty
  // address fields keep their places between the bars.
  std::strcpy(s.customer.billing.name, "Ann");
  std::strcpy(s.customer.billing.zip, "12345");
  s.row_counter = 1;
  // This bit is what makes the adjustment prompt say "charge".
  s.shop.pay_flags[1] = records::kPayCharge;
  struct Case {
    State state;
    std::string shown;
  } cases[] = {
      {State::kDeleteShop, said(State::kDeleteShop, "owen")},
      {State::kRenameMallDepartment, said(State::kRenameMallDepartment, "TOYS|Toys and Games")},
      {State::kLinkShop, said(State::kLinkShop, "Toys and Games|owen")},
      {State::kPaymentSlot, said(State::kPaymentSlot, "6")},
      {State::kPaymentAdjustmentAmount, said(State::kPaymentAdjustmentAmount, "charge")},
      {State::kDepartmentListEnd, said(State::kDepartmentListEnd, "1")},
      {State::kSearchPage, said(State::kSearchPage, "1")},
      {State::kConfirmLine, said(State::kConfirmLine, "3|Kite|11.25|33.75")},
      {State::kReviewLine, said(State::kReviewLine, "3|Kite|11.25|33.75")},
      {State::kBillingCorrect, said(State::kBillingCorrect, "Ann||||12345||")},
      {State::kPaymentMethod,
       "\n 1. VISA\n 2. MASTERCARD\n 3. AMEX\n" + said(State::kPaymentMethod, "3")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(number(c.state));
    set_state(ch, c.state);
    EXPECT_HAS(host_.type(ch, "?"), c.shown);
  }
  // The payment and shipping lists turn into their number prompts.
  set_state(ch, State::kPaymentMethodNoCards);
  // Takes the same argument 3 as the prompt that follows the three listed cards above.
  EXPECT_HAS(host_.type(ch, "?"), said(State::kPaymentMethodNoCards, "3"));
}

// Every state the dialogue has, and no other, is in the table.
TEST(StateCatalogue, HoldsEveryStateOnce) {
  // Written out by hand, independent of the table, so a state added to or removed from the
  // catalogue must be changed here as well.
  const std::set<State> states = {
      State::kEntry,
      State::kShopperMainMenu,
      State::kOwnerMainMenu,
      State::kManagerMainMenu,
      State::kManagerMenu,
      State::kDepartmentListPage,
      State::kDepartmentListEnd,
      State::kDepartmentShopsPage,
      State::kDepartmentShopsEnd,
      State::kAllShopsPage,
      State::kAllShopsEnd,
      State::kSearchText,
      State::kShopUserId,
      State::kItemDepartmentCode,
      State::kShopDepartmentCode,
      State::kCreateShopDepartment,
      State::kDeleteShopDepartment,
      State::kShopDepartmentName,
      State::kDepartmentNumber,
      State::kCreateShop,
      State::kMallDepartmentCode,
      State::kCreateMallDepartment,
      State::kMallDepartmentName,
      State::kDeleteMallDepartment,
      State::kRenameMallDepartment,
      State::kLinkDepartmentCode,
      State::kLinkShopUserId,
      State::kUnlinkShop,
      State::kLinkShop,
      State::kOwnerMenu,
      State::kManagerOwnerMenu,
      State::kDescriptionLines,
      State::kDeleteShop,
      State::kShopField,
      State::kShopName,
      State::kShopText2,
      State::kShopText3,
      State::kShopText4,
      State::kHomeState,
      State::kTaxRate,
      State::kNextOrderNumber,
      State::kDiscountRate,
      State::kShortDescription,
      State::kPaymentSlot,
      State::kPaymentMethod,
      State::kPaymentAdjustmentKind,
      State::kPaymentAdjustmentAmount,
      State::kShippingSlot,
      State::kShippingMethodName,
      State::kShippingChargeRule,
      State::kItemCode,
      State::kItemCodeOrCopyMove,
      State::kCopyItemCode,
      State::kMoveItemCode,
      State::kCopySourceDepartment,
      State::kMoveSourceDepartment,
      State::kAddItem,
      State::kItemField,
      State::kItemName,
      State::kItemWeight,
      State::kItemAsksSize,
      State::kItemAsksColour,
      State::kItemDiscounted,
      State::kItemPrice,
      State::kShopFront,
      State::kShopFrontMainOnly,
      State::kItemListPage,
      State::kItemListEnd,
      State::kAddToCart,
      State::kQuantity,
      State::kSize,
      State::kColour,
      State::kConfirmLine,
      State::kCartMenu,
      State::kBillingName,
      State::kBillingStreet,
      State::kBillingCity,
      State::kBillingState,
      State::kBillingZip,
      State::kBillingExtra,
      State::kBillingCorrect,
      State::kShipToName,
      State::kShipToStreet,
      State::kShipToCity,
      State::kShipToState,
      State::kShipToZip,
      State::kShipToExtra,
      State::kShipToCorrect,
      State::kTaxExemption,
      State::kPaymentChoices,
      State::kPaymentNumber,
      State::kPaymentReference,
      State::kCardExpiry,
      State::kShippingChoices,
      State::kShippingNumber,
      State::kTotalsAccepted,
      State::kWatchOrder,
      State::kEmptyCart,
      State::kReviewLine,
      State::kPaymentMethodNoCards,
      State::kNameOnCard,
      State::kNameOnCardCorrect,
      State::kSearchPage,
      State::kSearchEnd,
      State::kItemStock,
      State::kItemSizes,
      State::kItemColours,
      State::kBillingCountry,
      State::kShipToCountry,
      State::kHomeCountry,
      State::kOrderNumber,
      State::kOrderAction,
      State::kShipCarrier,
      State::kShipTracking,
      State::kCancelReason,
      State::kRefundAmount,
      State::kMyOrderRow,
      State::kCancelMyOrder,
      State::kBillingLine,
      State::kShipToLine,
  };
  std::set<State> in_table;
  for (const StateRow& row : state_catalogue()) {
    // insert reports false for a state already present. Without this check a doubled row would go
    // unnoticed, because the set compared below holds each state once.
    EXPECT_TRUE(in_table.insert(row.state).second) << number(row.state);
    EXPECT_NE(row.handler, nullptr) << number(row.state);
    EXPECT_GE(row.input_size, 1) << number(row.state);
    // Only the yes action is required. A confirmation may lack one for No, which then works as the
    // back key.
    if (row.handler == read_yes_no) {
      EXPECT_NE(row.yes, nullptr) << number(row.state);
    }
  }
  // Comparing whole sets catches both a state missing from the table and one that is not in the
  // list.
  EXPECT_EQ(in_table, states);
  // These are numbers of messages, not states, so the lookup must give null for them. Several are
  // also used above as states that get logged as errors.
  for (int16_t absent : {msg::kShopperMainMenuShort, msg::kOwnerMainMenuShort,
                         msg::kManagerMainMenuShort, msg::kManagerMenuShort, msg::kOwnerMenuShort,
                         msg::kManagerOwnerMenuShort, msg::kShopFrontShort,
                         msg::kShopFrontMainOnlyShort, msg::kCartMenuShort, msg::kDepartmentInUse})
    EXPECT_EQ(state_row(state_of(absent)), nullptr) << absent;
}

// The states a row leads to are states the table has; a rule that needs
// its action has one.
TEST(StateCatalogue, RowsLeadOnlyToStatesItHas) {
  for (const StateRow& row : state_catalogue()) {
    SCOPED_TRACE(number(row.state));
    // The back rule decides which other field of the row is needed: a target state for kState, an
    // action for kAction. Other rules are not checked here.
    if (row.back == Back::kState) {
      EXPECT_NE(state_row(row.back_target), nullptr);
    }
    if (row.back == Back::kAction) {
      EXPECT_NE(row.back_action, nullptr);
    }
    // kNone means the row names no other state to wait as; any other value must have a row of its
    // own.
    if (row.waits_as != State::kNone) {
      EXPECT_NE(state_row(row.waits_as), nullptr);
    }
    // Holds in both directions: a confirmation is read by read_yes_no, and no other kind of row
    // may use that handler. With the check in the test above, each confirmation therefore has a
    // yes action.
    EXPECT_EQ(row.kind == Kind::kConfirmation, row.handler == read_yes_no);
  }
}

}  // namespace
}  // namespace quindora::frame::test
