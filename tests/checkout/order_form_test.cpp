// Reading an order form back for the owner's books.
#include <gtest/gtest.h>

#include <string>

#include "checkout/order_form_reader.h"

namespace quindora::checkout {
namespace {

// A form with every part the reader looks for: size and colour lines, a
// discount, a payment charge and a purchase-order reference.
constexpr const char* kForm =
    "\r\nORDER FORM\r\n\r\n"
    "Shop     : Owen's Books\r\n"
    "Date     : 12/24/2026\r\n"
    "Order no.: 17\r\n\r\n"
    "BILL TO                              SHIP TO\r\n"
    "Sue                                  Sue\r\n\r\n"
    "Shipping : Express\r\n"
    "Payment  : Purchase Order #PO-99\r\n"
    "           \r\n\r\n"
    "Item code    Item name                        Qty     Price       Amount\r\n"
    "------------------------------------------------------------------------\r\n"
    "O100         Trail T-Shirt                      3     19.50        58.50\r\n"
    "             Size : XL\r\n"
    "             Color: Red, dark\r\n"
    "B300         Atlas \"of\" the Sea                 1     19.95        19.95\r\n\r\n"
    "                            Merchandise                            78.45\r\n"
    "                            Less discount                          -3.92\r\n"
    "                            Shipping  Express                      12.00\r\n"
    "                            Payment   Purchase Order                1.00\r\n"
    "                            Sales tax 6.25%                         5.32\r\n"
    "                                                            ------------\r\n"
    "                            ORDER TOTAL                            92.85\r\n";

TEST(OrderFormReader, ReadsEveryPartOfAForm) {
  host::Order o = read_order_form(kForm);
  EXPECT_EQ(o.number, "17");
  EXPECT_EQ(o.shop, "Owen's Books");
  EXPECT_EQ(o.shipping, "Express");
  EXPECT_EQ(o.payment, "Purchase Order") << "the reference is not kept";
  ASSERT_EQ(o.lines.size(), 2u);
  EXPECT_EQ(o.lines[0].code, "O100");
  EXPECT_EQ(o.lines[0].name, "Trail T-Shirt");
  EXPECT_EQ(o.lines[0].quantity, "3");
  EXPECT_EQ(o.lines[0].amount, "58.50");
  EXPECT_EQ(o.lines[0].size, "XL");
  EXPECT_EQ(o.lines[0].colour, "Red, dark");
  EXPECT_EQ(o.lines[1].name, "Atlas \"of\" the Sea");
  EXPECT_EQ(o.merchandise, "78.45");
  EXPECT_EQ(o.discount, "-3.92");
  EXPECT_EQ(o.shipping_charge, "12.00");
  EXPECT_EQ(o.payment_charge, "1.00");
  EXPECT_EQ(o.tax, "5.32");
  EXPECT_EQ(o.total, "92.85");
}

TEST(OrderFormReader, SizeAndColourLinesOfEitherWordingAreRead) {
  // Today's labels, aligned, and the older "Size :" / "Color:" pair.
  const struct {
    const char* size;
    const char* colour;
  } wordings[] = {{"Size  :", "Colour:"}, {"Size :", "Color:"}};
  for (const auto& w : wordings) {
    std::string form = std::string(kForm);
    form.replace(form.find("Size :"), 6, w.size);
    form.replace(form.find("Color:"), 6, w.colour);
    host::Order o = read_order_form(form);
    ASSERT_EQ(o.lines.size(), 2u) << w.colour;
    EXPECT_EQ(o.lines[0].size, "XL") << w.size;
    EXPECT_EQ(o.lines[0].colour, "Red, dark") << w.colour;
    EXPECT_EQ(o.lines[1].colour, "") << w.colour;
  }
}

// A form shown where card data may not go: the card by its last four
// digits and no expiry; a purchase order's reference, the rest of the
// form and its line ends as written.
TEST(OrderFormReader, MaskingHidesTheCardAndKeepsTheRest) {
  std::string card = kForm;
  card.replace(card.find("Purchase Order #PO-99"), 21, "VISA #4917610000000000 EXP: 12/39");
  const struct {
    std::string form;
    std::string payment_line;
  } cases[] = {
      {card, "Payment  : VISA #************0000\r\n"},
      {kForm, "Payment  : Purchase Order #PO-99\r\n"},
      // Newline-ended lines as the stored form has them; a long number
      // anywhere goes too.
      {"Payment  : AMEX #371449635398431 EXP: 01/30\nRef 1234567890123456\n",
       "Payment  : AMEX #***********8431\nRef ************3456\n"},
      {"Payment  : Purchase Order #12345678\n", "Payment  : Purchase Order #****5678\n"},
  };
  for (const auto& c : cases) {
    std::string masked = masked_order_form(c.form);
    EXPECT_NE(masked.find(c.payment_line), std::string::npos) << masked;
    EXPECT_EQ(masked.find("EXP"), std::string::npos) << masked;
    EXPECT_EQ(masked.find("4917610000000000"), std::string::npos) << masked;
  }
  std::string masked = masked_order_form(card);
  std::string expected = kForm;
  expected.replace(expected.find("Purchase Order #PO-99"), 21, "VISA #************0000");
  EXPECT_EQ(masked, expected) << "all but the card as written";
  EXPECT_EQ(read_order_form(masked).total, "92.85");
}

}  // namespace
}  // namespace quindora::checkout
