// Checkout: the addresses of new and returning shoppers and the customer
// record, the tax-exemption number, payment with its card checks, the
// shipping choice and the totals.
#include <random>
#include <sstream>

#include "checkout/checkout_fixture.h"
#include "checkout/states.h"
#include "support/said.h"

namespace quindora::checkout {
namespace {

using testing::TestHost;

class CheckoutFlowTest : public CheckoutTest {
 protected:
  explicit CheckoutFlowTest(testing::TestHostOptions options = {})
      : CheckoutTest(std::move(options)) {
    put_shop();
    put_item("A100", "Widget", 1999, 16);
  }

  // Carol with one Widget in the cart, at the cart menu.
  int at_cart_menu() {
    int ch = enter_shop("carol");
    add(ch, 1, 1);
    type(ch, "X");
    EXPECT_EQ(host_.state(ch), number(State::kCartMenu));
    return ch;
  }

  // A returning Carol at the payment option prompt.
  int at_payment() {
    put_customer(carol_record());
    int ch = at_cart_menu();
    type(ch, "T");
    type(ch, "Y");
    type(ch, "Y");
    EXPECT_EQ(host_.state(ch), number(State::kPaymentNumber));
    return ch;
  }
};

TEST_F(CheckoutFlowTest, NewShopperTypesTheBillingBlockAndShipsToItsCopy) {
  int ch = at_cart_menu();
  EXPECT_THAT(type(ch, "T"),
              HasSubstr(said(msg::kAddressesAsked) + "\n" + said(State::kBillingName)));
  for (const char* line : {"Carol Smith", "9 Oak Lane", "Albany", "NY", "12207"}) type(ch, line);
  EXPECT_EQ(host_.state(ch), number(State::kBillingExtra));
  EXPECT_THAT(
      type(ch, "Apt 3"),
      HasSubstr(said(State::kBillingCorrect, "Carol Smith|9 Oak Lane|Albany|NY|12207|Apt 3|US")));
  // Nothing is stored before the shipping block stands.
  records::Customer c;
  EXPECT_FALSE(get_customer("carol", &c));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(State::kShipToCorrect,
                                            "Carol Smith|9 Oak Lane|Albany|NY|12207|Apt 3|US")));
  std::string out = type(ch, "Y");
  EXPECT_THAT(out, HasSubstr("\n" + said(msg::kPaymentChoiceRow, "1|VISA") + "\n" +
                             said(msg::kPaymentChoiceRow, "2|Purchase Order") + "\n" +
                             said(msg::kPaymentChoiceRow, "3|Invoice") + "\n" +
                             said(msg::kPaymentChoiceTakesOff, "4|Cash|2.00%") + "\n" +
                             said(State::kPaymentChoices)));
  EXPECT_EQ(host_.state(ch), number(State::kPaymentNumber));
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.shipping.city), "Albany");
  EXPECT_EQ(std::string(c.tax_exemption), "NONE");
  EXPECT_EQ(std::string(c.name_on_card), "");
}

TEST_F(CheckoutFlowTest, ReturningShopperConfirmsOrChangesALineOfTheStoredBlocks) {
  put_customer(carol_record());
  int ch = at_cart_menu();
  EXPECT_THAT(type(ch, "T"), HasSubstr(said(State::kBillingCorrect,
                                            "Carol Smith|9 Oak Lane|Albany|NY|12207|Apt 3|US")));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(State::kShipToCorrect,
                                            "Carol's Office|1 Main St|Troy|ny|12180|Floor 2|US")));

  // Refused: one line is asked again, the others and the stored shipping
  // block stay.
  set_state(ch, State::kCartMenu);
  type(ch, "T");
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(State::kBillingLine)));
  EXPECT_THAT(type(ch, "8"), HasSubstr(said(msg::kChooseOneTo, "7")));
  EXPECT_THAT(type(ch, "3"), HasSubstr(said(State::kBillingCity)));
  EXPECT_THAT(type(ch, "Utica"), HasSubstr(said(State::kBillingCorrect,
                                                "Carol Smith|9 Oak Lane|Utica|NY|12207|Apt 3|US")));
  // Enter at the line question changes nothing.
  type(ch, "N");
  EXPECT_THAT(type(ch, ""), HasSubstr(said(State::kBillingCorrect,
                                           "Carol Smith|9 Oak Lane|Utica|NY|12207|Apt 3|US")));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(State::kShipToCorrect,
                                            "Carol's Office|1 Main St|Troy|ny|12180|Floor 2|US")));
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(State::kShipToLine)));
  type(ch, "1");
  EXPECT_THAT(type(ch, "Dock 4"),
              HasSubstr(said(State::kShipToCorrect, "Dock 4|1 Main St|Troy|ny|12180|Floor 2|US")));
  type(ch, "N");
  type(ch, "6");
  type(ch, "Gate B");
  type(ch, "Y");
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.billing.city), "Utica");
  EXPECT_EQ(std::string(c.shipping.name), "Dock 4");
  EXPECT_EQ(std::string(c.shipping.extra), "Gate B");

  // X inside checkout goes back to the cart menu.
  set_state(ch, State::kCartMenu);
  type(ch, "T");
  EXPECT_THAT(type(ch, "X"), HasSubstr(said_with_args(msg::kCartMenuShort)));
}

// The extra line is optional: Enter leaves it empty, also over a stored one.
TEST_F(CheckoutFlowTest, EnterLeavesTheExtraAddressLineEmpty) {
  put_customer(carol_record());  // extra lines "Apt 3" and "Floor 2"
  int ch = at_cart_menu();
  type(ch, "T");
  type(ch, "N");
  type(ch, "6");
  EXPECT_THAT(type(ch, ""), HasSubstr(said(State::kBillingCorrect,
                                           "Carol Smith|9 Oak Lane|Albany|NY|12207||US")));
  type(ch, "Y");
  type(ch, "N");
  type(ch, "6");
  EXPECT_THAT(type(ch, "   "),
              HasSubstr(said(State::kShipToCorrect, "Carol's Office|1 Main St|Troy|ny|12180||US")));
  type(ch, "Y");
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.billing.extra), "");
  EXPECT_EQ(std::string(c.shipping.extra), "");
}

class TaxExemptionTest : public CheckoutFlowTest {
 protected:
  TaxExemptionTest() : CheckoutFlowTest({.options = {{4, "YES"}}}) {}
};

TEST_F(TaxExemptionTest, AskedWhenTheOptionIsOnAndKeptOnAnEmptyLine) {
  int ch = at_cart_menu();
  type(ch, "T");
  for (const char* line : {"Carol Smith", "9 Oak Lane", "Albany", "NY", "12207", "-", "Y"})
    type(ch, line);
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(State::kTaxExemption, "NONE")));
  EXPECT_THAT(type(ch, ""), HasSubstr(said(State::kPaymentChoices)));
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.tax_exemption), "NONE");

  set_state(ch, State::kCartMenu);
  type(ch, "T");
  type(ch, "Y");
  type(ch, "Y");
  type(ch, "12-3456");
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.tax_exemption), "12-3456");
}

TEST_F(CheckoutFlowTest, PaymentChoiceNumbersAndPurchaseOrders) {
  int ch = at_payment();
  EXPECT_THAT(type(ch, "5"), HasSubstr(said(msg::kNotAListNumber, "")));  // an empty slot
  EXPECT_THAT(type(ch, "0"), HasSubstr(said(msg::kNotAListNumber, "")));
  EXPECT_THAT(type(ch, "Cash"), HasSubstr(said(msg::kNotAListNumber, "")));
  // ? lists the options again.
  EXPECT_THAT(type(ch, "?"), HasSubstr(said(msg::kPaymentChoiceTakesOff, "4|Cash|2.00%") + "\n" +
                                       said(State::kPaymentChoices)));
  // A plain option goes straight on to the shipping options.
  EXPECT_THAT(type(ch, "3"), HasSubstr(said(msg::kShippingChoiceRow, "5|Free|0.00") + "\n" +
                                       said(State::kShippingChoices)));
  EXPECT_EQ(host_.state(ch), number(State::kShippingNumber));

  set_state(ch, State::kPaymentNumber);
  EXPECT_THAT(type(ch, "2"), HasSubstr(said(State::kPaymentReference, "Purchase Order")));
  EXPECT_THAT(type(ch, "PO-2026-0001-ACME-WAREHOUSE-7"), HasSubstr(said(State::kShippingChoices)));
  EXPECT_EQ(std::string(session(ch).payment_reference), "PO-2026-0001-ACME-WARE");
}

// Where the line would carry a card number in the clear, a card option is
// refused with where to pay by card instead; the other options still work.
TEST_F(CheckoutFlowTest, CardOptionsAreRefusedWhereTheLineMayNotCarryCardNumbers) {
  int ch = at_payment();
  host_.core().set_card_data_allowed(ch, false);
  EXPECT_THAT(type(ch, "1"), HasSubstr(said(msg::kNoCardsInTheClear)));
  EXPECT_EQ(host_.state(ch), number(State::kPaymentNumber));
  EXPECT_THAT(type(ch, "2"), HasSubstr(said(State::kPaymentReference, "Purchase Order")));
  set_state(ch, State::kPaymentNumber);
  EXPECT_THAT(type(ch, "3"), HasSubstr(said(State::kShippingChoices)));
  host_.core().set_card_data_allowed(ch, true);
  set_state(ch, State::kPaymentNumber);
  EXPECT_THAT(type(ch, "1"), HasSubstr(said(State::kPaymentReference, "VISA")));
}

// Card numbers: blanks and dashes dropped, then length, prefix and check
// digit against the card type named like the payment option.
TEST_F(CheckoutFlowTest, CardNumbersAreChecked) {
  int ch = at_payment();
  struct Case {
    const char* typed;
    int error;  // 0: accepted
  } cases[] = {
      {"4111 1111 1111 1112", 184},                                // check digit changed
      {"4111-1111-1111-111x", 183},                                // a letter
      {"4111.1111.1111.1111", 183}, {"5555 5555 5555 4444", 184},  // another type's prefix
      {"4111 1111 1111 11", 184},                                  // 14 digits: neither length
      {"4222222222222", 0},  // 13 digits, the type's other length
      {"4111-1111-1111-1111", 0},   {"4111 1111 1111 1111", 0},
  };
  for (const Case& c : cases) {
    set_state(ch, State::kPaymentNumber);
    type(ch, "1");  // the prompt with its input limit
    std::string out = type(ch, c.typed);
    if (c.error != 0) {
      EXPECT_THAT(out, HasSubstr("{" + std::to_string(c.error) + "}\n" +
                                 said(State::kPaymentReference, "VISA")))
          << c.typed;
    } else {
      EXPECT_THAT(out, HasSubstr(said(State::kCardExpiry))) << c.typed;
    }
  }
  EXPECT_EQ(std::string(session(ch).payment_reference), "4111111111111111");
  for (const std::string& line : host_.log_lines()) EXPECT_THAT(line, Not(HasSubstr("4111")));
}

class CardTypeTest : public CheckoutFlowTest {
 protected:
  // A card type with one length only (the other 0) and a two-digit prefix.
  CardTypeTest()
      : CheckoutFlowTest({.options = {{13, "AMEX"}, {14, "15"}, {15, "0"}, {16, "37"}}}) {}
};

TEST_F(CardTypeTest, OneLengthTwoDigitPrefixAndAnUnknownType) {
  records::Shop s = stored_shop();
  put_text(s.pay_name[4], "amex");
  s.pay_flags[4] = records::kPayCard;
  put_text(s.pay_name[5], "Diners");
  s.pay_flags[5] = records::kPayCard;
  auto& shops = files(records::kShops);
  ASSERT_TRUE(shops.get(nullptr, UserKey("bob").bytes, 0, host::kEqual));
  ASSERT_TRUE(shops.update(&s));

  int ch = at_payment();
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {
      {"378282246310005", true},  // 15 digits beginning 37
      {"371449635398431", true},
      {"341111111111111", false},   // 15 digits beginning 34
      {"3782822463100050", false},  // 16 digits
      {"- -", false},               // no digits: the length 0 never passes
  };
  for (const Case& c : cases) {
    set_state(ch, State::kPaymentNumber);
    type(ch, "5");
    std::string out = type(ch, c.typed);
    EXPECT_THAT(out, HasSubstr(c.accepted ? said(State::kCardExpiry) : said(msg::kBadCardNumber)))
        << c.typed;
  }
  for (const std::string& line : host_.log_lines()) EXPECT_THAT(line, Not(HasSubstr("not found")));

  // An option naming no card type is checked against the first type, VISA.
  set_state(ch, State::kPaymentNumber);
  type(ch, "6");
  EXPECT_THAT(type(ch, "4111111111111111"), HasSubstr(said(State::kCardExpiry)));
  std::vector<std::string> log = host_.log_lines();
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log.back(), HasSubstr("ORDPRC: Credit card type not found!"));
  for (const std::string& line : log) EXPECT_THAT(line, Not(HasSubstr("4111")));
}

TEST_F(CheckoutFlowTest, ExpiryAndTheNameOnTheCard) {
  int ch = at_payment();
  type(ch, "1");
  type(ch, "4111111111111111");
  // The clock says March 2026.
  EXPECT_THAT(type(ch, "02/26"),
              HasSubstr(said(msg::kBadExpiry) + "\n" + said(State::kCardExpiry)));
  EXPECT_THAT(type(ch, "soon"), HasSubstr(said(msg::kBadExpiry) + "\n" + said(State::kCardExpiry)));
  for (const char* month_out_of_range : {"13/27", "00/30", "0/30", "12/30 later"})
    EXPECT_THAT(type(ch, month_out_of_range),
                HasSubstr(said(msg::kBadExpiry) + "\n" + said(State::kCardExpiry)))
        << month_out_of_range;
  // First card payment: the account's full name is proposed.
  EXPECT_THAT(type(ch, "03/26"), HasSubstr(said(State::kNameOnCard, "Carol Smith")));
  EXPECT_THAT(type(ch, ""), HasSubstr(said(State::kNameOnCardCorrect, "Carol Smith")));
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(State::kNameOnCard, "Carol Smith")));
  EXPECT_THAT(type(ch, "C J Smith"), HasSubstr(said(State::kNameOnCardCorrect, "C J Smith")));
  // Confirmed: saved, and the short shipping prompt follows the list.
  std::string out = type(ch, "Y");
  EXPECT_THAT(out, HasSubstr(said(msg::kShippingChoiceRow, "5|Free|0.00") + "\n" +
                             said(State::kShippingNumber)));
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.name_on_card), "C J Smith");
  // The card data itself is never stored with the customer.
  std::string bytes(reinterpret_cast<const char*>(&c), sizeof c);
  EXPECT_THAT(bytes, Not(HasSubstr("4111")));
  EXPECT_THAT(bytes, Not(HasSubstr("03/26")));

  // The next card payment proposes the confirmed name.
  set_state(ch, State::kCardExpiry);
  EXPECT_THAT(type(ch, "12/30"), HasSubstr(said(State::kNameOnCard, "C J Smith")));
}

// The totals routine over the session's running totals and choices, shown
// with the screen's totals messages.
// Carts of several lines against totals worked out by hand: the totals are
// summed from the cart's lines, whatever the running sums of the session say.
TEST_F(CheckoutFlowTest, TotalsByShippingRuleTaxAndPaymentAdjustment) {
  int ch = at_payment();
  type(ch, "3");  // Invoice: no adjustment
  struct Line {
    int32_t price, discount;
    int16_t weight, quantity;
  };
  struct Case {
    std::vector<Line> cart;
    const char* state;  // shipping state
    const char* exemption;
    int payment, shipping;  // option numbers
    std::string expected;
  } cases[] = {
      // Per pound, first 3.00 and 1.00 more per started pound.
      {{{1000, 0, 16, 1}},
       "CA",
       "NONE",
       3,
       2,
       said(msg::kScreenTotals, "By pound|3.00|  |0.00|13.00")},
      {{{1000, 0, 17, 1}},
       "CA",
       "NONE",
       3,
       2,
       said(msg::kScreenTotals, "By pound|4.00|  |0.00|14.00")},
      {{{400, 0, 11, 1}, {300, 0, 11, 2}},
       "CA",
       "NONE",
       3,
       2,
       said(msg::kScreenTotals, "By pound|5.00|  |0.00|15.00")},
      // Per ounce: every ounce after the first.
      {{{1000, 0, 17, 1}},
       "CA",
       "NONE",
       3,
       3,
       said(msg::kScreenTotals, "By ounce|19.00|  |0.00|29.00")},
      // Weightless goods ship free by weight.
      {{{250, 0, 0, 4}},
       "CA",
       "NONE",
       3,
       2,
       said(msg::kScreenTotals, "By pound|0.00|  |0.00|10.00")},
      // 5.00 % of the goods less the discount.
      {{{10000, 1000, 0, 1}},
       "CA",
       "NONE",
       3,
       4,
       said(msg::kScreenTotals, "Insured|4.50|  |0.00|94.50")},
      {{{5000, 500, 0, 1}, {2500, 250, 0, 2}},
       "CA",
       "NONE",
       3,
       4,
       said(msg::kScreenTotals, "Insured|4.50|  |0.00|94.50")},
      {{{1000, 0, 0, 1}}, "CA", "NONE", 3, 5, said(msg::kScreenTotals, "Free|0.00|  |0.00|10.00")},
      // Taxed at home whatever the case of the state; not when exempt.
      {{{10000, 0, 0, 1}},
       "ny",
       "NONE",
       3,
       1,
       said(msg::kScreenTotals, "Ground|5.00|NY|8.25|113.25")},
      {{{10000, 0, 0, 1}},
       "NY",
       "none",
       3,
       1,
       said(msg::kScreenTotals, "Ground|5.00|NY|8.25|113.25")},
      {{{10000, 0, 0, 1}},
       "NY",
       "12-3456",
       3,
       1,
       said(msg::kScreenTotals, "Ground|5.00|  |0.00|105.00")},
      // Tax on the goods less the discount: 8.25 % of 90.00.
      {{{2500, 250, 0, 4}},
       "NY",
       "NONE",
       3,
       1,
       said(msg::kScreenTotals, "Ground|5.00|NY|7.43|102.43")},
      // 2.00 % off goods, shipping and tax.
      {{{10000, 0, 0, 1}},
       "NY",
       "NONE",
       4,
       1,
       said(msg::kScreenTotalsWithPayment, "Ground|5.00|Cash|-2.27|NY|8.25|110.98")},
      // A money discount and a money charge of the payment option.
      {{{1999, 0, 16, 3}},
       "CA",
       "NONE",
       5,
       2,
       said(msg::kScreenTotalsWithPayment, "By pound|5.00|Coupon|-1.50|  |0.00|63.47")},
      {{{1999, 200, 16, 1}},
       "CA",
       "NONE",
       6,
       1,
       said(msg::kScreenTotalsWithPayment, "Ground|5.00|COD|3.00|  |0.00|25.99")},
  };
  // Two more payment options in the session's copy of the shop.
  records::Shop& shop = session(ch).shop;
  put_text(shop.pay_name[4], "Coupon");
  shop.pay_amount[4] = 150;  // 1.50 off
  shop.pay_flags[4] = 0;
  put_text(shop.pay_name[5], "COD");
  shop.pay_amount[5] = 300;  // 3.00 more
  shop.pay_flags[5] = records::kPayCharge;
  for (const Case& c : cases) {
    while (get_by_user(records::kCart, "carol", nullptr))
      ASSERT_TRUE(files(records::kCart).delete_current());
    int64_t goods = 0;
    for (const Line& l : c.cart) {
      records::CartLine line = testing::cart_line_record("carol", "Thing", l.quantity);
      line.unit_price = l.price;
      line.unit_discount = l.discount;
      line.unit_weight = l.weight;
      ASSERT_TRUE(files(records::kCart).insert(&line));
      goods += static_cast<int64_t>(l.price) * l.quantity;
    }
    records::Session& s = session(ch);
    // Running sums that disagree with the lines change nothing charged.
    s.goods_total = 1;
    s.discount_total = 7;
    s.weight_total = 1000;
    put_text(s.customer.shipping.state, c.state);
    put_text(s.customer.tax_exemption, c.exemption);
    s.payment_choice = static_cast<int16_t>(c.payment - 1);
    set_state(ch, State::kShippingNumber);
    std::string out = type(ch, std::to_string(c.shipping));
    EXPECT_THAT(
        out, HasSubstr(said_with_args(msg::kScreenGoodsTotal) + std::to_string(goods / 100) + "." +
                       (goods % 100 < 10 ? "0" : "") + std::to_string(goods % 100) + "}"))
        << c.expected;
    EXPECT_THAT(out, HasSubstr(c.expected)) << c.expected;
    bool discounted = false;
    for (const Line& l : c.cart) discounted = discounted || l.discount > 0;
    EXPECT_EQ(out.find(said_with_args(msg::kScreenDiscountTotal)) != std::string::npos, discounted)
        << out;
    EXPECT_EQ(host_.state(ch), number(State::kTotalsAccepted));
  }
  // A shipping option without a name cannot be chosen.
  set_state(ch, State::kShippingNumber);
  EXPECT_THAT(type(ch, "6"), HasSubstr(said(msg::kNotAListNumber, "")));
  // N at the totals goes back to the cart menu.
  set_state(ch, State::kTotalsAccepted);
  EXPECT_THAT(type(ch, "N"), HasSubstr(said_with_args(msg::kCartMenuShort)));
}

// Cents of a money text such as "-2.27".
int64_t cents_of(const std::string& text) {
  bool negative = !text.empty() && text[0] == '-';
  std::string t = negative ? text.substr(1) : text;
  size_t dot = t.find('.');
  int64_t v = std::stoll(t.substr(0, dot)) * 100 + std::stoll(t.substr(dot + 1));
  return negative ? -v : v;
}

// The arguments of the first message n in the output, or none.
std::vector<std::string> args_of(const std::string& out, int n) {
  std::string head = "{" + std::to_string(n) + "|";
  size_t at = out.find(head);
  if (at == std::string::npos) return {};
  size_t end = out.find('}', at);
  std::vector<std::string> args;
  std::string body = out.substr(at + head.size(), end - at - head.size());
  for (size_t from = 0;;) {
    size_t bar = body.find('|', from);
    args.push_back(body.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  return args;
}

// Random carts, seeded so that every run sees the same ones: the total shown
// is the sum of the money lines shown, and the order form's lines add up to
// its Merchandise line, which is the goods shown before the order.
TEST_F(CheckoutFlowTest, RandomCartsAddUpOnScreenAndOnTheForm) {
  int ch = at_payment();
  type(ch, "3");
  std::mt19937 random(20261224);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    while (get_by_user(records::kCart, "carol", nullptr))
      ASSERT_TRUE(files(records::kCart).delete_current());
    int lines = pick(1, 6);
    for (int i = 0; i < lines; ++i) {
      records::CartLine line = testing::cart_line_record("carol", "Thing " + std::to_string(i),
                                                         static_cast<int16_t>(pick(1, 40)));
      put_text(line.item_code, "T" + std::to_string(i));
      line.unit_price = pick(0, 250000);
      if (pick(0, 1)) line.unit_discount = percent_of(line.unit_price, 1000);
      line.unit_weight = static_cast<int16_t>(pick(0, 80));
      ASSERT_TRUE(files(records::kCart).insert(&line));
    }
    records::Session& s = session(ch);
    put_text(s.customer.shipping.state, pick(0, 1) ? "NY" : "CA");
    s.payment_choice = static_cast<int16_t>(pick(2, 3));  // Invoice or Cash (2 % off)
    set_state(ch, State::kShippingNumber);
    std::string out = type(ch, std::to_string(pick(1, 5)));
    ASSERT_EQ(host_.state(ch), number(State::kTotalsAccepted)) << out;
    std::vector<std::string> goods = args_of(out, 189);
    std::vector<std::string> discount = args_of(out, 190);
    std::vector<std::string> plain = args_of(out, 191), paid = args_of(out, 192);
    ASSERT_EQ(goods.size(), 1u) << out;
    int64_t sum = cents_of(goods[0]) - (discount.empty() ? 0 : cents_of(discount[0]));
    if (!plain.empty()) {
      sum += cents_of(plain[1]) + cents_of(plain[3]);
      EXPECT_EQ(sum, cents_of(plain[4])) << out;
    } else {
      ASSERT_EQ(paid.size(), 7u) << out;
      sum += cents_of(paid[1]) + cents_of(paid[3]) + cents_of(paid[5]);
      EXPECT_EQ(sum, cents_of(paid[6])) << out;
    }

    type(ch, "Y");
    type(ch, "N");
    ASSERT_TRUE(cart_of("carol").empty());
    std::vector<TestHost::Mail> mail = host_.mail_for("bob");
    ASSERT_EQ(mail.size(), static_cast<size_t>(round + 1));
    std::string form = host_.file_text(mail.back().attachment);
    int64_t form_lines = 0;
    int counted = 0;
    std::istringstream in(form);
    for (std::string row; std::getline(in, row);) {
      if (row.rfind("T", 0) != 0) continue;  // item lines start with their code
      form_lines += cents_of(row.substr(row.find_last_of(' ') + 1));
      ++counted;
    }
    EXPECT_EQ(counted, lines) << form;
    ASSERT_EQ(args_of(form, 198).size(), 1u) << form;
    EXPECT_EQ(form_lines, cents_of(args_of(form, 198)[0])) << form;
    EXPECT_EQ(args_of(form, 198), goods);
    EXPECT_EQ(plain.empty() ? args_of(form, 201) : args_of(form, 200),
              plain.empty() ? paid : plain);
    // Back to the totals prompt for the next cart.
    set_state(ch, State::kShippingNumber);
  }
}

// A cart whose goods would not fit one order is refused when a line would
// take it over, and at the totals, with a message saying why.
TEST_F(CheckoutFlowTest, ACartTooLargeForOneOrderIsRefused) {
  int ch = at_payment();
  type(ch, "3");
  for (int i = 0; i < 20; ++i) {
    records::CartLine line = testing::cart_line_record("carol", "Box Kite", 32767);
    line.unit_price = 3450;
    ASSERT_TRUE(files(records::kCart).insert(&line));
  }
  set_state(ch, State::kShippingNumber);
  std::string out = type(ch, "1");
  EXPECT_THAT(out, HasSubstr(said(msg::kCartTooLarge, "21474836.47")));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kScreenTotals))));
  EXPECT_EQ(host_.state(ch), number(State::kCartMenu));
  EXPECT_TRUE(host_.mail_for("bob").empty());

  // Adding a line that takes the cart over is refused; the cart is as it was.
  type(ch, "B");
  type(ch, "B 1");
  type(ch, "Y");
  type(ch, "1");
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(msg::kCartTooLarge, "21474836.47")));
  EXPECT_EQ(cart_of("carol").size(), 21u);  // at_payment()'s Widget and the 20 kites
}

}  // namespace
}  // namespace quindora::checkout

namespace quindora::checkout {
namespace {

// A block in the US has a two-letter state and a ZIP code of 5 or 9
// digits; a wrong one is asked again alone when the block is accepted.
// Another country's block is taken as typed, and its code reaches the
// form.
TEST_F(CheckoutFlowTest, AUsBlockIsCheckedAndAnotherCountrysIsNot) {
  int ch = at_cart_menu();
  type(ch, "T");
  for (const char* line : {"Carol Smith", "9 Oak Lane", "Albany", "12", "ABCDE"}) type(ch, line);
  EXPECT_THAT(type(ch, ""), HasSubstr("{171|Carol Smith|9 Oak Lane|Albany|12|ABCDE||US}"));
  EXPECT_THAT(type(ch, "Y"), HasSubstr("{387|US}\n{168}"));
  EXPECT_THAT(type(ch, "ny"), HasSubstr("{171|Carol Smith|9 Oak Lane|Albany|NY|ABCDE||US}"));
  EXPECT_THAT(type(ch, "Y"), HasSubstr("{388|US}\n{169}"));
  type(ch, "12207-12");
  EXPECT_THAT(type(ch, "Y"), HasSubstr("{388|US}"));
  type(ch, "12207-1234");
  EXPECT_THAT(type(ch, "Y"), HasSubstr("{178|Carol Smith|9 Oak Lane|Albany|NY|12207-1234||US}"));
  // The shipping block goes abroad: its state and code are free.
  type(ch, "N");
  type(ch, "7");
  EXPECT_THAT(type(ch, "F1"), HasSubstr("{389}"));
  EXPECT_THAT(type(ch, "fr"), HasSubstr("{178|Carol Smith|9 Oak Lane|Albany|NY|12207-1234||FR}"));
  type(ch, "N");
  type(ch, "5");
  type(ch, "75001");
  type(ch, "Y");
  EXPECT_EQ(host_.state(ch), 181);
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_STREQ(c.billing_country, "US");
  EXPECT_STREQ(c.shipping_country, "FR");
  EXPECT_STREQ(c.shipping.zip, "75001");
}

// A shop at home in Germany: a new shopper's blocks start out there, and
// neither the state nor the postal code is held to the US's form.
TEST_F(CheckoutFlowTest, TheShopsHomeCountryIsTheDefaultAndOnlyTheUsIsChecked) {
  put_text(shop_.home_country, "DE");
  char key[30] = "bob";
  ASSERT_TRUE(files(records::kShops).acquire(nullptr, key, 0, host::kEqual));
  ASSERT_TRUE(host_.files().update(&shop_));
  int ch = at_cart_menu();
  type(ch, "T");
  for (const char* line : {"Carol Smith", "Hauptstr. 1", "Berlin", "B", "D-10115"}) type(ch, line);
  EXPECT_THAT(type(ch, ""), HasSubstr("{171|Carol Smith|Hauptstr. 1|Berlin|B|D-10115||DE}"));
  type(ch, "N");
  EXPECT_THAT(type(ch, "7"), HasSubstr(said(State::kBillingCountry, "DE")));
  type(ch, "");
  EXPECT_THAT(type(ch, "Y"), HasSubstr("{178|Carol Smith|Hauptstr. 1|Berlin|B|D-10115||DE}"));
  type(ch, "Y");
  EXPECT_EQ(host_.state(ch), number(State::kPaymentNumber));
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_STREQ(c.billing_country, "DE");
  EXPECT_STREQ(c.shipping_country, "DE");
}

}  // namespace
}  // namespace quindora::checkout
