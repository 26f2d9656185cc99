// The input handler, entering states, and the routines every state uses.
#include <set>
#include <string>
#include <vector>

#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame_fixture.h"

namespace quindora::frame::test {
namespace {

using Dispatcher = FrameTest;

TEST_F(Dispatcher, EntryShowsTheMainMenuOfTheUsersRole) {
  add_shop("owen", "Owen's Oddments");
  struct Case {
    const char* user;
    const char* menu;
    bool owns;
  } cases[] = {{"ann", "{30|", false}, {"owen", "{32|", true}, {"mia", "{34|", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    int ch = host_.enter_mall(c.user);
    std::string out = host_.read(ch);
    EXPECT_HAS(out, c.menu);
    EXPECT_EQ(host_.state(ch), std::stoi(c.menu + 1));
    EXPECT_EQ((session(ch).flags & records::kOwnsShop) != 0, c.owns);
    EXPECT_EQ(+session(ch).menu_state, host_.state(ch));
    host_.hang_up(ch);
  }
}

TEST_F(Dispatcher, EntryShowsTheMallWelcomeTextFirst) {
  records::WelcomeMessage hello = testing::welcome_record("/Hello", "Welcome to the mall");
  insert(records::kMessages, &hello);
  int ch = host_.enter_mall("ann");
  std::string out = host_.read(ch);
  size_t text = out.find("Welcome to the mall\n");
  ASSERT_NE(text, std::string::npos) << out;
  EXPECT_LT(text, out.find("{30|"));
}

TEST_F(Dispatcher, StatesWithoutAHandlerAreLoggedAndShowNothing) {
  int ch = enter("ann");
  for (int state : {31, 33, 145, 162, 225, 300, 1, 65535}) {
    SCOPED_TRACE(state);
    set_state(ch, state);
    EXPECT_EQ(host_.type(ch, "1 2 3"), "");
    std::string want = "ORDPRC STATE ERROR: " + std::to_string(static_cast<int16_t>(state));
    std::vector<std::string> log = host_.log_lines();
    ASSERT_FALSE(log.empty());
    EXPECT_HAS(log.back(), want);
  }
}

TEST_F(Dispatcher, SeveralAnswersOnOneLineGoToTheStatesEnteredInTurn) {
  int ch = enter("mia");
  // O at 34 enters 36; X there goes back to 34 and takes the rest of the
  // line, so the last O never runs.
  std::string out = host_.type(ch, "O X O");
  size_t manager = out.find("{36|");
  ASSERT_NE(manager, std::string::npos) << out;
  EXPECT_NE(out.find("{34|", manager), std::string::npos) << out;
  EXPECT_EQ(out.find("{36|", manager + 1), std::string::npos) << out;
  EXPECT_EQ(host_.state(ch), 34);
}

TEST_F(Dispatcher, APromptsLastCharacterIsItsHiddenDefaultAnswer) {
  int ch = enter("mia");
  std::strcpy(session(ch).item.name, "Kite");
  set_state(ch, 154);  // put the item in the cart? (default Y)
  std::string out = host_.type(ch, "?");
  EXPECT_EQ(out.substr(out.size() - 5), "{154}");
  EXPECT_EQ(session(ch).default_answer, 'Y');
  host_.type(ch, "");
  EXPECT_EQ(host_.state(ch), 155);  // yes: asks how many
  // A prompt ending in a line break has none: the empty line re-prompts.
  EXPECT_EQ(session(ch).default_answer, 0);
  EXPECT_HAS(host_.type(ch, ""), "{155|Kite|");
  EXPECT_EQ(host_.state(ch), 155);
}

TEST_F(Dispatcher, ACommandAfterAnErrorNeverRuns) {
  int ch = enter("ann");
  // "Q" is no answer to a confirmation; the "N" after it would go back.
  set_state(ch, 206);
  std::string out = host_.type(ch, "Q N");
  EXPECT_HAS(out, "{216}");
  EXPECT_HAS(out, "{206}");
  EXPECT_LACKS(out, "{31|");
  EXPECT_EQ(host_.state(ch), 206);
}

TEST_F(Dispatcher, NoAtAConfirmationWithoutANoActionIsTheBackKey) {
  int ch = enter("ann");
  for (int state : {99, 193, 206}) {
    SCOPED_TRACE(state);
    set_state(ch, state);
    std::string out = host_.type(ch, "n");
    EXPECT_HAS(out, "{31|");  // menu state 30 again: its short form
    EXPECT_EQ(host_.state(ch), 30);
  }
}

TEST_F(Dispatcher, LoneXOrQuestionMarkIsCaughtOnlyAlone) {
  int ch = enter("ann");
  set_state(ch, 206);
  // A second word: the line goes to the state's handler.
  EXPECT_HAS(host_.type(ch, "x y"), "{216}");
  EXPECT_EQ(host_.state(ch), 206);
  EXPECT_HAS(host_.type(ch, "  X  "), "{31|");
  EXPECT_EQ(host_.state(ch), 30);
  set_state(ch, 206);
  EXPECT_HAS(host_.type(ch, "?"), "{206}");
  EXPECT_EQ(host_.state(ch), 206);
}

TEST_F(Dispatcher, EmptyLineRepromptsOrEndsTheDescriptionHelp) {
  int ch = enter("ann");
  set_state(ch, 102);
  EXPECT_HAS(host_.type(ch, ""), "{102}");
  set_state(ch, 96);
  std::string out = host_.type(ch, "");
  EXPECT_HAS(out, "{97}");
  EXPECT_LACKS(out, "{96}");
}

TEST_F(Dispatcher, LinesWhileTheOrderFormIsWrittenAreIgnored) {
  int ch = enter("ann");
  set_state(ch, 194);
  session(ch).flags |= records::kWritingOrderForm;
  EXPECT_EQ(host_.type(ch, "x"), "");
  EXPECT_EQ(host_.type(ch, "?"), "");
  EXPECT_EQ(host_.state(ch), 194);
  EXPECT_TRUE(host_.in_mall(ch));
}

TEST_F(Dispatcher, MenusShowTheShortFormWhenReenteredAndTheLongFormAfterHelp) {
  add_shop("owen", "Owen's Oddments");
  int ch = enter("owen");
  set_state(ch, 102);
  EXPECT_HAS(host_.type(ch, "x"), "{91|");  // coming from the main menu: long
  set_state(ch, 103);
  EXPECT_HAS(host_.type(ch, "x"), "{102}");
  // Back at 91 without another menu in between: short, fields as stored.
  EXPECT_HAS(host_.type(ch, "x"), "{92||}");
  EXPECT_EQ(host_.state(ch), 91);
  std::string help = host_.type(ch, "?");
  EXPECT_HAS(help, "{91|");
  EXPECT_LACKS(help, "{92|");
}

TEST_F(Dispatcher, LongMenuFormCentresShopAndDepartmentNames) {
  int ch = enter("ann");
  records::Session& s = session(ch);
  std::strcpy(s.shop.name, "Tea House");              // 9 characters
  std::strcpy(s.department_name, "Main department");  // 15 characters
  s.menu_state = -1;
  set_state(ch, 30);
  EXPECT_HAS(host_.type(ch, "?"), "{30|" + std::string(10, ' ') + "Tea House|" +
                                      std::string(7, ' ') + "Main department}");
}

TEST_F(Dispatcher, InputLimitFollowsTheSizeOfTheFieldAStateFills) {
  int ch = host_.enter_mall("ann");
  EXPECT_EQ(host_.input_limit(ch), 127);
  struct Case {
    int state;
    int limit;
  } cases[] = {{107, 2},  {168, 2},  {75, 6},   {185, 8},  {169, 10}, {179, 12},
               {157, 15}, {114, 20}, {120, 20}, {223, 29}, {103, 29}, {79, 30},
               {137, 30}, {111, 40}, {41, 127}, {206, 127}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    set_state(ch, c.state);
    host_.type(ch, "?");
    EXPECT_EQ(host_.state(ch), c.state);
    EXPECT_EQ(host_.input_limit(ch), c.limit);
  }
}

TEST_F(Dispatcher, PromptArgumentsComeFromTheSession) {
  int ch = enter("ann");
  records::Session& s = session(ch);
  std::strcpy(s.shop.shop_key, "owen");
  std::strcpy(s.mall_department.code, "TOYS");
  std::strcpy(s.mall_department.name, "Toys and Games");
  std::strcpy(s.cart_line.item_name, "Kite");
  s.cart_line.quantity = 3;
  s.cart_line.unit_price = 1250;
  s.cart_line.unit_discount = 125;
  std::strcpy(s.customer.billing.name, "Ann");
  std::strcpy(s.customer.billing.zip, "12345");
  s.row_counter = 1;
  s.shop.pay_flags[1] = records::kPayCharge;
  struct Case {
    int state;
    std::string shown;
  } cases[] = {
      {99, "{99|owen}"},
      {81, "{81|TOYS|Toys and Games}"},
      {89, "{89|Toys and Games|owen}"},
      {113, "{113|6}"},
      {117, "{117|charge}"},
      {42, "{42|1}"},
      {290, "{290|1}"},
      {159, "{159|3|Kite|11.25|33.75}"},
      {209, "{209|3|Kite|11.25|33.75}"},
      {171, "{171|Ann||||12345||}"},
      {114, "\n 1. VISA\n 2. MASTERCARD\n 3. AMEX\n{114|3}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    set_state(ch, c.state);
    EXPECT_HAS(host_.type(ch, "?"), c.shown);
  }
  // The payment and shipping lists turn into their number prompts.
  set_state(ch, 221);
  EXPECT_HAS(host_.type(ch, "?"), "{221|3}");
}

// Every state the dialogue has, and no other, is in the table.
TEST(StateCatalogue, HoldsEveryStateOnce) {
  const std::set<int> states = {
      0,   30,  32,  34,  36,  41,  42,  43,  44,  50,  51,  53,  57,  58,  59,  60,  62,
      64,  70,  72,  75,  78,  79,  80,  81,  83,  85,  87,  89,  91,  93,  96,  99,  102,
      103, 104, 105, 106, 107, 108, 109, 110, 111, 113, 114, 116, 117, 119, 120, 121, 122,
      123, 124, 125, 126, 127, 132, 136, 137, 138, 139, 140, 141, 142, 144, 146, 150, 151,
      154, 155, 157, 158, 159, 161, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175,
      176, 177, 178, 179, 180, 181, 182, 185, 187, 188, 193, 194, 206, 209, 221, 223, 224,
      290, 291, 320, 321, 322, 323, 324, 330, 331, 332, 333, 334, 335, 336, 337, 338, 339};
  std::set<int> in_table;
  for (const StateRow& row : state_catalogue()) {
    EXPECT_TRUE(in_table.insert(number(row.state)).second) << number(row.state);
    EXPECT_NE(row.handler, nullptr) << number(row.state);
    EXPECT_GE(row.input_size, 1) << number(row.state);
    if (row.handler == read_yes_no) {
      EXPECT_NE(row.yes, nullptr) << number(row.state);
    }
  }
  EXPECT_EQ(in_table, states);
  for (int absent : {31, 33, 35, 37, 92, 94, 145, 147, 162, 225})
    EXPECT_EQ(state_row(state_of(static_cast<int16_t>(absent))), nullptr) << absent;
}

// The states a row leads to are states the table has; a rule that needs
// its action has one.
TEST(StateCatalogue, RowsLeadOnlyToStatesItHas) {
  for (const StateRow& row : state_catalogue()) {
    SCOPED_TRACE(number(row.state));
    if (row.back == Back::kState) {
      EXPECT_NE(state_row(row.back_target), nullptr);
    }
    if (row.back == Back::kAction) {
      EXPECT_NE(row.back_action, nullptr);
    }
    if (row.waits_as != State::kNone) {
      EXPECT_NE(state_row(row.waits_as), nullptr);
    }
    EXPECT_EQ(row.kind == Kind::kConfirmation, row.handler == read_yes_no);
  }
}

}  // namespace
}  // namespace quindora::frame::test
