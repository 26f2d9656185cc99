// The record editor of the shop's ten fields.
#include "frame/stock_messages.h"
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

using ShopRecord = Workshop;

// One typed line can answer two prompts: "A" opens the record and "3" picks the field, so the
// record is shown and the state is already that field's prompt.
TEST_F(ShopRecord, ShowsTheRecordAndTakesAFieldOnTheSameLine) {
  std::string out = type("A 3");
  EXPECT_TRUE(Shows(out, said(msg::kShopRecord, "OWNER|Owner Goods|||||0.00|0.00|1|")));
  EXPECT_EQ(host_.state(owner_), number(State::kShopText3));
}

TEST_F(ShopRecord, FieldChoicesLeadToTheirStates) {
  type("A");
  const struct {
    const char* choice;
    State state;
  } cases[] = {{"1", State::kShopName},         {"4", State::kShopText4},
               {"5", State::kHomeState},        {"6", State::kTaxRate},
               {"7", State::kDiscountRate},     {"8", State::kNextOrderNumber},
               {"9", State::kShortDescription}, {"10", State::kHomeCountry}};
  // The "x" after each choice leaves the field's prompt unanswered and returns to the field list.
  // That return is an ASSERT because the next row's choice would otherwise be typed into the wrong
  // prompt.
  for (const auto& c : cases) {
    type(c.choice);
    EXPECT_EQ(host_.state(owner_), number(c.state)) << c.choice;
    type("x");
    ASSERT_EQ(host_.state(owner_), number(State::kShopField));
  }
  // 11 and 0 lie just outside the choices 1 to 10; both are refused and the field list stays open.
  EXPECT_TRUE(Shows(type("11"), said(msg::kChooseOneTo, "10")));
  EXPECT_TRUE(Shows(type("0"), said(msg::kChooseOneTo, "10")));
  EXPECT_EQ(host_.state(owner_), number(State::kShopField));
}

// Rates are stored in hundredths of a percent and both ends of the range are accepted, so "100" is
// stored as 10000. Further decimals are cut, not rounded: "5.256" gives 525, where rounding would
// give 526.
TEST_F(ShopRecord, RatesOutsideZeroToHundredPercentAreRefused) {
  type("A");
  const struct {
    const char* typed;
    const char* refused;  // the rate-out-of-range message's argument, or null when taken
    // Compared only for the rows that are taken.
    int32_t stored;
  } cases[] = {
      {"100.01", "100.01", 0}, {"-1", "-1.00", 0},      {"100", nullptr, 10000},
      {"0", nullptr, 0},       {"5.256", nullptr, 525}, {"7.5", nullptr, 750},
  };
  for (const auto& c : cases) {
    type("6");
    std::string out = type(c.typed);
    if (c.refused) {
      EXPECT_TRUE(Shows(out, said(msg::kRateOutOfRange, c.refused))) << c.typed;
      EXPECT_EQ(host_.state(owner_), number(State::kTaxRate)) << c.typed;
      // A refused rate stays at its own prompt, so it takes one "x" to reach the field list and a
      // second to leave the record. A rate that is taken is already back at the list and needs
      // one.
      type("x");
      type("x");
    } else {
      EXPECT_EQ(host_.state(owner_), number(State::kShopField)) << c.typed;
      type("x");
      EXPECT_EQ(+shop().tax_rate, c.stored) << c.typed;
    }
    // Each row ends outside the record, so it is opened again for the next one.
    type("A");
  }
}

TEST_F(ShopRecord, RatesAndTheOrderNumberMustBeNumbers) {
  type("A");
  type("6");
  type("7.25");
  // Valid values go in first, so the checks at the end show that the refused entries did not
  // overwrite them.
  type("8");
  type("42");
  const struct {
    const char* field;
    const char* typed;
    State state;
    std::string error;
  } cases[] = {{"6", "abc", State::kTaxRate, said(msg::kBadRate)},
               {"7", "five", State::kDiscountRate, said(msg::kBadRate)},
               {"6", "7x", State::kTaxRate, said(msg::kBadRate)},
               {"8", "abc", State::kNextOrderNumber, said(msg::kBadOrderNumber)},
               {"8", "0", State::kNextOrderNumber, said(msg::kBadOrderNumber)},
               {"8", "4.5", State::kNextOrderNumber, said(msg::kBadOrderNumber)}};
  for (const auto& c : cases) {
    type(c.field);
    // The error is followed by the same field's prompt again.
    EXPECT_TRUE(Shows(type(c.typed), c.error + "\n" + said(c.state))) << c.typed;
    EXPECT_EQ(host_.state(owner_), number(c.state)) << c.typed;
    type("x");
  }
  type("x");
  EXPECT_EQ(+shop().tax_rate, 725);
  EXPECT_EQ(+shop().discount_rate, 0);
  // The prompt takes the next order number but the record keeps the last one used, so 42 is stored
  // as 41.
  EXPECT_EQ(+shop().last_order_number, 41);
}

TEST_F(ShopRecord, ARefusedRateLeavesTheRestOfTheLineToTheSamePrompt) {
  type("A");
  type("7");
  // "101" is refused, then "2.5" from the same line answers the repeated prompt and is stored as
  // 250.
  EXPECT_TRUE(Shows(type("101 2.5"), said(msg::kRateOutOfRange, "101.00")));
  EXPECT_EQ(host_.state(owner_), number(State::kShopField));
  type("x");
  EXPECT_EQ(+shop().discount_rate, 250);
}

TEST_F(ShopRecord, TextsHomeStateAndOrderNumberReachTheFileOnlyWhenLeaving) {
  type("A");
  type("1 Ignored on this line");
  // The name prompt does not take the rest of the line as its answer; it waits for a new one.
  EXPECT_EQ(host_.state(owner_), number(State::kShopName));
  type("New Name");
  type("5");
  type("ny");
  type("8");
  type("100");
  type("9");
  // Longer than the field: 60 characters go in and the first 40 are kept.
  type(std::string(60, 'd'));
  EXPECT_STREQ(shop().name, "Owner Goods");  // nothing written yet
  // The record shown here holds the pending edits, with "ny" in capitals, while the file still has
  // the old name.
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, "|NY|0.00|0.00|100|" + std::string(40, 'd') + "}"));
  type("x");
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  records::Shop s = shop();
  EXPECT_STREQ(s.name, "New Name");
  EXPECT_STREQ(s.home_state, "NY");
  EXPECT_EQ(+s.last_order_number, 99);
  EXPECT_EQ(std::string(s.short_description), std::string(40, 'd'));
}

// Field 10, the home country: shown as the US in a shop that never set it,
// two letters or refused, Enter keeps it, and it is saved with the record.
TEST_F(ShopRecord, TheHomeCountryIsTwoLettersAndDefaultsToTheUs) {
  EXPECT_TRUE(Shows(type("A"), said(frame::kMsgShopCountryLine, "US")));
  EXPECT_TRUE(Shows(type("10"), said(State::kHomeCountry, "US")));
  EXPECT_TRUE(Shows(type("?"), said(frame::kMsgShopCountryHelp)));
  // One letter, a letter with a digit, and a lone digit are each refused, and the prompt stays
  // open.
  for (const char* bad : {"D", "D1", "1"}) {
    EXPECT_TRUE(Shows(type(bad), said(frame::kMsgBadCountry))) << bad;
    EXPECT_EQ(host_.state(owner_), number(State::kHomeCountry)) << bad;
  }
  type("de");
  EXPECT_EQ(host_.state(owner_), number(State::kShopField));
  EXPECT_TRUE(Shows(type("10"), said(State::kHomeCountry, "DE")));
  type("");
  EXPECT_EQ(host_.state(owner_), number(State::kShopField));
  // The file still holds an empty country, so the "US" shown earlier was a default for display and
  // not a stored value.
  EXPECT_STREQ(shop().home_country, "");  // nothing written yet
  EXPECT_TRUE(Shows(type("?"), said(frame::kMsgShopCountryLine, "DE")));
  type("x");
  EXPECT_STREQ(shop().home_country, "DE");
}

TEST_F(ShopRecord, HangingUpLosesUnsavedChanges) {
  type("A");
  type("1");
  type("Lost Name");
  // The new name was accepted, but the record was never left with "x", which is the step that
  // writes it.
  host_.hang_up(owner_);
  EXPECT_STREQ(shop().name, "Owner Goods");
}

}  // namespace
}  // namespace quindora::workshop_test
