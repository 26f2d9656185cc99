// Sizes and colours to choose from: the owner lists them with a price
// difference and a stock each, the shopper picks one by number or name,
// and the choice with its price reaches the cart, the form, the receipt
// and the export; an item without lists takes free text as before.
#include "checkout/checkout_fixture.h"
#include "checkout/order_form_reader.h"

namespace quindora::checkout {
namespace {

class VariantsTest : public CheckoutTest {
 protected:
  explicit VariantsTest(testing::TestHostOptions options = {}) : CheckoutTest(std::move(options)) {
    put_shop();
    put_item("A100", "Widget", 1999, 16,
             records::kItemAskSize | records::kItemAskColour | records::kItemDiscount);
    put_item("B200", "Gadget", 500, 0, records::kItemAskSize);
    put_customer(carol_record());
    // Bob lists them in his item menu: XL costs 2.00 more and one is left,
    // Blue 0.50 less; M and Red are not counted.
    int bob = host_.enter_mall("bob");
    for (const char* line : {"O", "I", "A100", "9", "M", "XL +2.00 1", "", "10", "Red",
                             "Blue -0.50", "", "N", "X", "X"})
      host_.type(bob, line);
  }
};

TEST_F(VariantsTest, ChosenByNumberOrNameWithTheirPriceAndStock) {
  records::Stock xl;
  ASSERT_TRUE(testing::read_stock(host_, "bob", "A100", &xl, "S:XL"));
  EXPECT_EQ(+xl.on_hand, 1);
  int ch = enter_shop("carol");
  type(ch, "B 1");
  type(ch, "Y");
  std::string sizes = type(ch, "2");
  EXPECT_THAT(sizes, HasSubstr("{370|1|M|}\n{370|2|XL|{371|2.00}{373|1}}\n{157}"));
  // Two do not fit the one XL left; a name not on the list is refused.
  EXPECT_THAT(type(ch, "2"), HasSubstr("{312|1}"));
  EXPECT_THAT(type(ch, "XXL"), HasSubstr("{375}"));
  EXPECT_THAT(type(ch, "3"), HasSubstr("{375}"));
  std::string colours = type(ch, "m");
  EXPECT_THAT(colours, HasSubstr("{370|1|Red|}\n{370|2|Blue|{372|0.50}}\n{158}"));
  // Blue takes 0.50 off the price before the shop's discount of 10 %.
  EXPECT_THAT(type(ch, "2"), HasSubstr("{159|2|{270|Widget|M|Blue}|17.54|35.08}"));
  type(ch, "Y");
  // An item without lists asks as before.
  type(ch, "2");
  type(ch, "Y");
  type(ch, "1");
  EXPECT_THAT(type(ch, "Huge"), HasSubstr("{159|1|{268|Gadget|Huge}|5.00|5.00}"));
  type(ch, "Y");
  std::vector<records::CartLine> lines = cart_of("carol");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_STREQ(lines[0].size, "M");
  EXPECT_STREQ(lines[0].colour, "Blue");
  EXPECT_EQ(+lines[0].unit_price, 1949);
  EXPECT_EQ(+lines[0].unit_discount, 195);
  EXPECT_STREQ(lines[1].size, "Huge");
}

class ShippedVariantsTest : public VariantsTest {
 protected:
  ShippedVariantsTest() : VariantsTest({.shipped_messages = true}) {}
};

TEST_F(ShippedVariantsTest, TheChoiceReachesTheFormTheReceiptAndTheExport) {
  int ch = enter_shop("carol");
  type(ch, "B 1");
  type(ch, "Y");
  EXPECT_THAT(type(ch, "1"), HasSubstr(" 2. XL (2.00 more), 1 left"));
  type(ch, "XL");
  type(ch, "Red");
  type(ch, "Y");
  type(ch, "X");
  type(ch, "X");
  for (const char* line : {"T", "Y", "Y", "3", "1", "Y"}) type(ch, line);
  EXPECT_THAT(type(ch, "N"), HasSubstr("Your order number is 42."));

  std::string form = attachment();
  EXPECT_THAT(form, HasSubstr("A100         Widget                             1     21.99"));
  EXPECT_THAT(form, HasSubstr("Size  : XL"));
  EXPECT_THAT(form, HasSubstr("Colour: Red"));
  std::vector<testing::TestHost::Mail> receipt = host_.mail_for("carol");
  ASSERT_EQ(receipt.size(), 1u);
  EXPECT_THAT(receipt[0].body, HasSubstr("Widget (size XL, colour Red)"));
  EXPECT_THAT(receipt[0].body, HasSubstr("21.99"));
  host::Order o = read_order_form(form);
  ASSERT_EQ(o.lines.size(), 1u);
  EXPECT_EQ(o.lines[0].size, "XL");
  EXPECT_EQ(o.lines[0].colour, "Red");
  EXPECT_EQ(o.lines[0].price, "21.99");
  // The last XL is gone: the next shopper finds it sold out.
  records::Stock xl;
  ASSERT_TRUE(testing::read_stock(host_, "bob", "A100", &xl, "S:XL"));
  EXPECT_EQ(+xl.on_hand, 0);
  EXPECT_EQ(+xl.taken, 1);
}

}  // namespace
}  // namespace quindora::checkout
