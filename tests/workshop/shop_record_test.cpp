// The record editor of the shop's nine fields.
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

using ShopRecord = Workshop;

// The display shows the next order number, so a stored counter of 0 appears as 1. The 3 left over
// after A answers the field prompt at once.
TEST_F(ShopRecord, ShowsTheRecordAndTakesAFieldOnTheSameLine) {
  std::string out = type("A 3");
  EXPECT_TRUE(Shows(out, "{101|OWNER|Owner Goods|||||0.00|0.00|1|}"));
  EXPECT_EQ(host_.state(owner_), 105);
}

TEST_F(ShopRecord, FieldChoicesLeadToTheirStates) {
  type("A");
  const struct {
    const char* choice;
    int state;
  } cases[] = {{"1", 103}, {"4", 106}, {"5", 107}, {"6", 108}, {"7", 110}, {"8", 109}, {"9", 111}};
  // Each pass has to end in state 102, because the next choice is read by that same field prompt.
  for (const auto& c : cases) {
    type(c.choice);
    EXPECT_EQ(host_.state(owner_), c.state) << c.choice;
    type("x");
    ASSERT_EQ(host_.state(owner_), 102);
  }
  // Message 215 carries the highest valid choice, and a refused choice leaves the prompt where it
  // was.
  EXPECT_TRUE(Shows(type("10"), "{215|9}"));
  EXPECT_TRUE(Shows(type("0"), "{215|9}"));
  EXPECT_EQ(host_.state(owner_), 102);
}

TEST_F(ShopRecord, RatesOutsideZeroToHundredPercentAreRefused) {
  type("A");
  const struct {
    const char* typed;
    const char* refused;  // message 222's argument, or null when taken
    // Rates are stored in hundredths of a percent with further digits cut, not rounded: 5.256
    // becomes 525. The 0 case follows 100, so it proves that zero replaces an earlier rate.
    int32_t stored;
  } cases[] = {
      {"100.01", "100.01", 0}, {"-1", "-1.00", 0},      {"100", nullptr, 10000},
      {"0", nullptr, 0},       {"5.256", nullptr, 525}, {"7.5", nullptr, 750},
  };
  for (const auto& c : cases) {
    type("6");
    std::string out = type(c.typed);
    if (c.refused) {
      EXPECT_TRUE(Shows(out, std::string("{222|") + c.refused + "}")) << c.typed;
      EXPECT_EQ(host_.state(owner_), 108) << c.typed;
      // A refused rate still waits in state 108, so the first x leaves the field and the second
      // leaves the record. An accepted rate needs just one.
      type("x");
      type("x");
    } else {
      EXPECT_EQ(host_.state(owner_), 102) << c.typed;
      type("x");
      EXPECT_EQ(+shop().tax_rate, c.stored) << c.typed;
    }
    type("A");
  }
}

TEST_F(ShopRecord, RatesAndTheOrderNumberMustBeNumbers) {
  type("A");
  // Valid values go in first, so the checks at the end can show that the refused entries did not
  // overwrite them.
  type("6");
  type("7.25");
  type("8");
  type("42");
  const struct {
    const char* field;
    const char* typed;
    int state;
    const char* error;
  } cases[] = {{"6", "abc", 108, "{234}"}, {"7", "five", 110, "{234}"}, {"6", "7x", 108, "{234}"},
               {"8", "abc", 109, "{235}"}, {"8", "0", 109, "{235}"},    {"8", "4.5", 109, "{235}"}};
  for (const auto& c : cases) {
    type(c.field);
    // The error is followed by the same field's prompt, which is why one x is needed before the
    // next case.
    EXPECT_TRUE(Shows(type(c.typed), std::string(c.error) + "\n{" + std::to_string(c.state) + "}"))
        << c.typed;
    EXPECT_EQ(host_.state(owner_), c.state) << c.typed;
    type("x");
  }
  type("x");
  EXPECT_EQ(+shop().tax_rate, 725);
  EXPECT_EQ(+shop().discount_rate, 0);
  EXPECT_EQ(+shop().last_order_number, 41);
}

TEST_F(ShopRecord, ARefusedRateLeavesTheRestOfTheLineToTheSamePrompt) {
  type("A");
  type("7");
  // 101 is refused, then 2.5 answers the repeated prompt and is stored as 250.
  EXPECT_TRUE(Shows(type("101 2.5"), "{222|101.00}"));
  EXPECT_EQ(host_.state(owner_), 102);
  type("x");
  EXPECT_EQ(+shop().discount_rate, 250);
}

TEST_F(ShopRecord, TextsHomeStateAndOrderNumberReachTheFileOnlyWhenLeaving) {
  type("A");
  // Unlike a rate prompt, the name prompt drops the rest of the line and waits for a fresh one.
  type("1 Ignored on this line");
  EXPECT_EQ(host_.state(owner_), 103);
  type("New Name");
  type("5");
  type("ny");
  type("8");
  type("100");
  type("9");
  type(std::string(60, 'd'));
  EXPECT_STREQ(shop().name, "Owner Goods");  // nothing written yet
  // The working copy already holds the edits: ny in capitals and 60 letters cut to 40. The 100
  // typed as next number is stored as 99.
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, "|NY|0.00|0.00|100|" + std::string(40, 'd') + "}"));
  type("x");
  EXPECT_EQ(host_.state(owner_), 91);
  records::Shop s = shop();
  EXPECT_STREQ(s.name, "New Name");
  EXPECT_STREQ(s.home_state, "NY");
  EXPECT_EQ(+s.last_order_number, 99);
  EXPECT_EQ(std::string(s.short_description), std::string(40, 'd'));
}

TEST_F(ShopRecord, HangingUpLosesUnsavedChanges) {
  type("A");
  type("1");
  type("Lost Name");
  // Without the closing x the working copy never reaches the file.
  host_.hang_up(owner_);
  EXPECT_STREQ(shop().name, "Owner Goods");
}

}  // namespace
}  // namespace quindora::workshop_test
