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

}  // namespace
}  // namespace quindora::checkout
