// The payment and shipping option editors and the option lists they show.
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

using PaymentOptions = Workshop;
using ShippingOptions = Workshop;

// The option overrides reach the host through the base constructor, since SetUp already enters the
// mall and the texts must be in place before that.
class NoCardTypes : public Workshop {
 protected:
  // Static because it runs while the base class is not yet constructed; a non-static member could
  // not be called on the object at that point.
  static testing::TestHostOptions without_cards() {
    testing::TestHostOptions o;
    o.options = {{5, ""}, {9, ""}, {13, ""}};
    return o;
  }
  NoCardTypes() : Workshop(without_cards()) {}
};

// The option list line of slot k as the terminal shows it.
std::string line(int k, const std::string& rest) {
  // The line breaks at both ends pin the match to a whole line, so line(4, "") matches only when
  // nothing at all follows "4.".
  return "\n " + std::to_string(k) + "." + rest + "\n";
}

// " %-20s" of the name.
std::string named(const std::string& name) {
  // A name of 20 characters or more gets no padding and is not cut. The size test comes first
  // because the subtraction is unsigned and would wrap to a huge count. "MASTERCARD" has 10
  // characters and gets 10 spaces.
  return " " + name + std::string(name.size() < 20 ? 20 - name.size() : 0, ' ');
}

// Fills three slots with a charge, a percentage discount and no adjustment, then checks them
// twice: in the list before saving and in the record after.
TEST_F(PaymentOptions, ChargesAndDiscountsShowInTheList) {
  type("P");
  type("1");
  EXPECT_TRUE(Shows(type("2"), "\n*** MASTERCARD ***\n"));
  // Kind and amount go in on one line, so the dialogue passes the amount prompt and is back at the
  // slot prompt.
  type("C 2.50");
  EXPECT_EQ(host_.state(owner_), number(State::kPaymentSlot));
  type("2");
  EXPECT_TRUE(Shows(type("p.o."), "*** p.o. ***"));
  type("D 5%");
  type("3");
  type("Cash on delivery");
  type("N");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, line(1, named("MASTERCARD") + " (charge  : 2.50)")));
  EXPECT_TRUE(Shows(out, line(2, named("p.o.") + " (discount: 5.00%)")));
  EXPECT_TRUE(Shows(out, line(3, named("Cash on delivery"))));
  EXPECT_TRUE(Shows(out, line(4, "")));
  type("x");  // the payment slot prompt saves
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  records::Shop s = shop();
  EXPECT_STREQ(s.pay_name[0], "MASTERCARD");
  EXPECT_EQ(+s.pay_flags[0], records::kPayCard | records::kPayCharge);
  EXPECT_EQ(+s.pay_amount[0], 250);
  // A discount is the absence of kPayCharge, not a negative amount. The percentage is kept in
  // hundredths: 5% becomes 500.
  EXPECT_EQ(+s.pay_flags[1], records::kPayPurchaseOrder | records::kPayPercent);
  EXPECT_EQ(+s.pay_amount[1], 500);
  EXPECT_EQ(+s.pay_flags[2], 0);
  EXPECT_EQ(+s.pay_amount[2], 0);
}

TEST_F(PaymentOptions, MethodChoicesAndTheirErrors) {
  type("P");
  type("7");
  EXPECT_EQ(host_.state(owner_), number(State::kPaymentSlot));
  type("1");
  EXPECT_TRUE(Shows(type("4"), said(msg::kCardTypeOutOfRange, "3")));
  // A purchase-order slot given a card type is a card slot only.
  type("Purchase Order");
  type("N");
  type("1");
  type("1");
  type("N");
  type("x");
  // The whole flag word is compared, so a purchase-order bit left over from the slot's earlier
  // method would fail here.
  EXPECT_EQ(+shop().pay_flags[0], records::kPayCard);
  EXPECT_STREQ(shop().pay_name[0], "VISA");
  // "none" empties the slot.
  type("P");
  type("1");
  type("NONE");
  EXPECT_EQ(host_.state(owner_), number(State::kPaymentSlot));
  EXPECT_TRUE(Shows(type("?"), line(1, "")));
  type("x");
  EXPECT_EQ(shop().pay_name[0][0], 0);
}

TEST_F(PaymentOptions, BackAtTheAdjustmentDropsEveryUnsavedChange) {
  type("P");
  type("1");
  type("Cheque");
  type("C 1");
  type("2");
  type("Voucher");
  EXPECT_EQ(host_.state(owner_), number(State::kPaymentAdjustmentKind));
  type("x");
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  // Entering the list again and leaving at the slot prompt saves whatever the working copy holds.
  // Had slot 1's finished edit survived the x, this would write it.
  type("P");
  type("x");
  records::Shop s = shop();
  EXPECT_EQ(s.pay_name[0][0], 0);
  EXPECT_EQ(+s.pay_amount[0], 0);
}

// Leaving at these prompts writes nothing but keeps the working copy, which the payment and
// shipping editors share. The edit to payment slot 1 therefore lives through a visit to the
// shipping list and is written by the next exit at a slot prompt.
TEST_F(PaymentOptions, BackAtTheMethodOrNameKeepsEditsForTheNextSave) {
  type("P");
  type("1");
  type("Cheque");
  type("N");
  type("2");
  ASSERT_EQ(host_.state(owner_), number(State::kPaymentMethod));
  type("x");
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  EXPECT_EQ(shop().pay_name[0][0], 0);  // not written yet
  type("S");
  type("1");
  type("none");
  type("2");
  ASSERT_EQ(host_.state(owner_), number(State::kShippingMethodName));
  type("x");
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  type("P");
  type("x");  // the copy, with both lists' edits, is written
  EXPECT_STREQ(shop().pay_name[0], "Cheque");
}

TEST_F(NoCardTypes, MethodStateIsTheOneWithoutCards) {
  type("P");
  type("1");
  EXPECT_EQ(host_.state(owner_), number(State::kPaymentMethodNoCards));
  // With an empty card list the highest valid number is 0, so even 1 is refused. The prompt stays
  // open and takes the typed name next.
  EXPECT_TRUE(Shows(type("1"), said(msg::kNotAListNumber, "0")));
  type("p.o.");
  type("N");
  type("x");
  EXPECT_EQ(+shop().pay_flags[0], records::kPayPurchaseOrder);
  EXPECT_STREQ(shop().pay_name[0], "p.o.");
}

// Each rule is typed into the same slot, so a row also proves that the values of the row before
// are replaced: "5" after "10%,2" must clear the percent flag. "5%" and "5" both store 500, and
// only that flag tells them apart. A second amount after a percentage is dropped, and a second
// amount of 0 is listed as a flat charge.
TEST_F(ShippingOptions, ChargeRulesAndTheirListLines) {
  const struct {
    const char* rule;
    const char* shown;
    int32_t first, additional;
    uint16_t flags;
  } cases[] = {
      {"4.50,1.25", " (4.50 1st-pound/1.25 ea. add'l pound)", 450, 125, 0},
      {".99,.10oz", " (0.99 1st-ounce/0.10 ea. add'l ounce)", 99, 10, records::kShipOunce},
      {"1,.5 OZ", " (1.00 1st-ounce/0.50 ea. add'l ounce)", 100, 50, records::kShipOunce},
      {"5%", " (5.00%)", 500, 0, records::kShipPercent},
      {"10%,2", " (10.00%)", 1000, 0, records::kShipPercent},
      {"5", " (5.00)", 500, 0, 0},
      {"4.50,0", " (4.50)", 450, 0, 0},
      {"$3,$1", " (3.00 1st-pound/1.00 ea. add'l pound)", 300, 100, 0},
      {"-2", " (-2.00)", -200, 0, 0},
  };
  for (const auto& c : cases) {
    type("S");
    type("2");
    type("Post");
    type(c.rule);
    EXPECT_EQ(host_.state(owner_), number(State::kShippingSlot)) << c.rule;
    EXPECT_TRUE(Shows(type("?"), line(2, named("Post") + c.shown))) << c.rule;
    // Leaving at the slot prompt saves, so the record read next holds this row's rule.
    type("x");
    records::Shop s = shop();
    EXPECT_EQ(+s.ship_first[1], c.first) << c.rule;
    EXPECT_EQ(+s.ship_additional[1], c.additional) << c.rule;
    EXPECT_EQ(+s.ship_flags[1], c.flags) << c.rule;
  }
}

// A charge that is not a number is refused and asked again; the slot keeps
// what it had. A minus sign is kept: it is a discount the owner means.
TEST_F(PaymentOptions, AnAmountMustBeANumber) {
  type("P");
  type("1");
  type("Cash");
  type("C 2.50");
  type("x");
  // "2.50x" begins with a valid number and fails on the rest, while "%" and "-" are signs without
  // digits.
  for (const char* typed : {"free", "2.50x", "%", "-"}) {
    type("P");
    type("1");
    type("Cash");
    type("C");
    EXPECT_TRUE(Shows(type(typed), said(msg::kBadAdjustment) + "\n" +
                                       said(State::kPaymentAdjustmentAmount, "charge")))
        << typed;
    EXPECT_EQ(host_.state(owner_), number(State::kPaymentAdjustmentAmount)) << typed;
    type("x");  // drops the unsaved changes
  }
  EXPECT_EQ(+shop().pay_amount[0], 250);
  type("P");
  type("1");
  type("Cash");
  type("C -1.25");
  type("x");
  // The sign is stored in the amount and the kind stays a charge: -1.25 gives -125 with kPayCharge
  // set.
  EXPECT_EQ(+shop().pay_amount[0], -125);
  EXPECT_EQ(+shop().pay_flags[0], records::kPayCharge);
}

TEST_F(ShippingOptions, ARuleThatIsNotANumberIsRefused) {
  type("S");
  type("1");
  type("Post");
  type("4.50,1.25");
  type("x");
  // Several of these have a valid first part. If half of ".99,.10ox" were kept and saved, the
  // first charge below would be 99 instead of 450.
  for (const char* typed : {"free", "5x", "4.50,", "4.50,two", "4.50,1.25lb", ".99,.10ox", "%"}) {
    type("S");
    type("1");
    type("Post");
    EXPECT_TRUE(
        Shows(type(typed), said(msg::kBadChargeRule) + "\n" + said(State::kShippingChargeRule)))
        << typed;
    EXPECT_EQ(host_.state(owner_), number(State::kShippingChargeRule)) << typed;
    type("x");
  }
  records::Shop s = shop();
  EXPECT_EQ(+s.ship_first[0], 450);
  EXPECT_EQ(+s.ship_additional[0], 125);
  EXPECT_EQ(+s.ship_flags[0], 0);
}

TEST_F(ShippingOptions, NoneEmptiesTheSlotAndBackAtTheRuleDropsChanges) {
  type("S");
  type("1");
  type("Courier");
  ASSERT_EQ(host_.state(owner_), number(State::kShippingChargeRule));
  type("x");  // the name typed is dropped as well
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  EXPECT_EQ(shop().ship_name[0][0], 0);
  type("S");
  type("1");
  type("Courier");
  // This 2 answers the rule prompt, a flat charge of 2.00; the 1 after it picks the slot again.
  type("2");
  type("1");
  type("none");
  EXPECT_EQ(host_.state(owner_), number(State::kShippingSlot));
  EXPECT_TRUE(Shows(type("?"), line(1, "")));
  EXPECT_TRUE(Shows(type("0"), said(msg::kChooseOneTo, "6")));
  type("x");
  EXPECT_EQ(shop().ship_name[0][0], 0);
  // Emptying a slot clears its name and leaves the amount, here 200 from the rule "2". The list
  // shows the slot as empty all the same, so a slot's use is judged by its name.
  EXPECT_EQ(+shop().ship_first[0], 200);
}

}  // namespace
}  // namespace quindora::workshop_test
