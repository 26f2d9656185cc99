// Choosing items into the cart and the cart menu: the item list and its
// page end, the choice, the detail with the discount, quantity, size and
// colour, the running totals, the review and emptying the cart.
#include "checkout/checkout_fixture.h"
#include "support/said.h"

namespace quindora::checkout {
namespace {

// Adds nothing to the fixture. The shop is not stored yet when a test begins, so a test may still
// change shop_ before calling put_shop().
class CartTest : public CheckoutTest {};

TEST_F(CartTest, ItemListEndsOnAFullPageAndChoosesByNumber) {
  put_shop();
  // A 24-line screen pages every 18 rows; 18 items fill the page exactly.
  for (int i = 1; i <= 18; ++i) {
    // The zero padding keeps text order the same as number order; an unpadded C2 would sort after
    // C18.
    char code[8];
    std::snprintf(code, sizeof code, "C%02d", i);
    put_item(code, std::string("Item ") + code, 100 * i);
  }
  int ch = enter_shop("carol");
  std::string out = type(ch, "B");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemListHeader) + "\n" +
                             said(msg::kItemRow, "1|Item C01|1.00") + "\n"));
  // The end message must follow row 18 directly, with no page prompt between them although the
  // page is full.
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "18|Item C18|18.00") + "\n" +
                             said(State::kItemListEnd, "18")));
  EXPECT_EQ(host_.state(ch), number(State::kItemListEnd));

  // Numbers count from 1, so 0 is refused just like a number past the end or a word. The list
  // stays open after each refusal, which lets the next line choose again.
  EXPECT_THAT(type(ch, "0"), HasSubstr(said(msg::kNotAListNumber, "")));
  EXPECT_THAT(type(ch, "19"), HasSubstr(said(msg::kNotAListNumber, "")));
  EXPECT_THAT(type(ch, "abc"), HasSubstr(said(msg::kNotAListNumber, "")));
  EXPECT_THAT(type(ch, "18"), HasSubstr(said(msg::kItemDetail, "Item C18|About Item C18|18.00")));
  EXPECT_EQ(host_.state(ch), number(State::kAddToCart));
  // N lists the page again, numbered as before.
  out = type(ch, "N");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "1|Item C01|1.00")));
  EXPECT_THAT(out, HasSubstr(said(State::kItemListEnd, "18")));

  // Items removed since the list was shown: the number names nothing now.
  char key[50] = {};
  // The item key is one block of fixed fields: the shop owner's id at byte 0, the department at 30
  // and the item code at 37. The unused bytes must stay zero for the equal match to find the
  // record.
  std::memcpy(key, "bob", 3);
  std::memcpy(key + 30, "MAIN", 4);
  std::memcpy(key + 37, "C18", 3);
  auto& items = files(records::kItems);
  // No record buffer is needed here: acquire() only has to make the item the current one, which
  // delete_current() then removes.
  ASSERT_TRUE(items.acquire(nullptr, key, 0, host::kEqual));
  ASSERT_TRUE(items.delete_current());
  EXPECT_THAT(type(ch, "18"), HasSubstr(said(msg::kNotAListNumber, "")));
  // The remaining items keep their numbers after the removal, so 17 still names C17.
  EXPECT_THAT(type(ch, "17"), HasSubstr(said_with_args(msg::kItemDetail) + "Item C17|"));
}

TEST_F(CartTest, AddingAskWhatTheItemNeedsAndFeedsTheTotals) {
  put_shop();  // discount rate 10.00 %
  put_item("A100", "Widget", 1999, 20, records::kItemDiscount | records::kItemAskSize);
  put_item("B200", "Gadget", 500, 3, records::kItemAskColour);
  put_item("C300", "Plain", 250, 1);
  int ch = enter_shop("carol");

  std::string out = type(ch, "B 1");
  // 10.00 % of 1999 cents is 199.9, rounded to 200, which gives 2.00 off and a price of 17.99.
  EXPECT_THAT(out,
              HasSubstr(said(msg::kItemDetail, "Widget|About Widget|19.99") + "\n" +
                        said(msg::kItemDiscount, "2.00|17.99") + "\n" + said(State::kAddToCart)));
  type(ch, "Y");
  EXPECT_EQ(host_.state(ch), number(State::kQuantity));
  // A refused quantity repeats the question with the discounted price, so the bad inputs below can
  // follow one another without choosing the item again.
  EXPECT_THAT(type(ch, "abc"),
              HasSubstr(said(msg::kBadQuantity) + "\n" + said(State::kQuantity, "Widget|17.99")));
  EXPECT_THAT(type(ch, "0"), HasSubstr(said(msg::kBadQuantity)));
  EXPECT_THAT(type(ch, "40000"), HasSubstr(said(msg::kBadQuantity)));  // more than a line holds
  EXPECT_THAT(type(ch, "3abc"), HasSubstr(said(msg::kBadQuantity)));
  EXPECT_THAT(type(ch, "1.5"), HasSubstr(said(msg::kBadQuantity)));
  EXPECT_THAT(type(ch, "3"), HasSubstr(said(State::kSize)));
  // The item name is itself a message with arguments, nested in the confirm line. said_with_args()
  // therefore supplies only the opening, and the closing brace is written by hand. The amount is 3
  // x 17.99 = 53.97.
  EXPECT_THAT(type(ch, "XL tall"),
              HasSubstr(said_with_args(State::kConfirmLine) + "3|" +
                        said(msg::kItemWithSize, "Widget|XL tall") + "|17.99|53.97}"));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(msg::kAddedToCart)));
  EXPECT_EQ(host_.state(ch), number(State::kItemListEnd));

  // A colour-only item goes from the quantity straight to the colour.
  type(ch, "2");
  type(ch, "Y");
  EXPECT_THAT(type(ch, "2"), HasSubstr(said(State::kColour)));
  type(ch, "Dark blue");
  type(ch, "Y");
  // Refusing the line stores nothing.
  type(ch, "3");
  type(ch, "Y");
  EXPECT_THAT(type(ch, "1"), HasSubstr(said(State::kConfirmLine, "1|Plain|2.50|2.50")));
  type(ch, "N");

  std::vector<records::CartLine> lines = cart_of("carol");
  // Just the two confirmed lines are stored; the refused Plain has left no trace.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(std::string(lines[0].shop_key), "bob");
  EXPECT_EQ(std::string(lines[0].item_code), "A100");
  // The unary plus hands gtest a plain value instead of a reference to the record's own field.
  EXPECT_EQ(+lines[0].quantity, 3);
  EXPECT_EQ(+lines[0].unit_price, 1999);
  // The line keeps the full price and the discount per unit apart, 1999 and 200, and not the net
  // 1799.
  EXPECT_EQ(+lines[0].unit_discount, 200);
  EXPECT_EQ(+lines[0].unit_weight, 20);
  EXPECT_EQ(std::string(lines[0].size), "XL tall");
  EXPECT_EQ(std::string(lines[0].colour), "");
  EXPECT_EQ(+lines[1].unit_discount, 0);
  EXPECT_EQ(std::string(lines[1].size), "");
  EXPECT_EQ(std::string(lines[1].colour), "Dark blue");

  const records::Session& s = session(ch);
  // The goods total is taken before the discount: 5997 + 1000 = 6997, with the 600 of discount
  // summed separately. Weight counts per unit, 60 + 6 = 66.
  EXPECT_EQ(+s.goods_total, 3 * 1999 + 2 * 500);
  EXPECT_EQ(+s.discount_total, 3 * 200);
  EXPECT_EQ(+s.weight_total, 3 * 20 + 2 * 3);
}

TEST_F(CartTest, DiscountItemInAShopWithoutDiscountAndALineTooDearToHold) {
  // Has to come before put_shop(), which writes shop_ to the files.
  shop_.discount_rate = 0;
  put_shop();
  put_item("A100", "Widget", 1999, 0, records::kItemDiscount);
  put_item("GOLD", "Gold bar", 100000000, 0);  // 1,000,000.00
  int ch = enter_shop("carol");
  std::string out = type(ch, "B 1");
  // The item's discount flag alone is not enough: with a shop rate of 0 no discount row appears,
  // and the stored line carries 0.
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kItemDiscount))));
  type(ch, "Y");
  type(ch, "1");
  type(ch, "Y");
  ASSERT_EQ(cart_of("carol").size(), 1u);
  EXPECT_EQ(+cart_of("carol")[0].unit_discount, 0);

  // 22 of them would cost more than a long holds; 21 still fit.
  type(ch, "2");
  type(ch, "Y");
  // 22 x 100000000 is 2200000000, past the 32-bit limit of 2147483647, while 21 gives 2100000000.
  EXPECT_THAT(type(ch, "22"), HasSubstr(said(msg::kBadQuantity)));
  // In 32 bits this product would wrap to the positive 1216134912, so looking for a negative
  // result would not catch it.
  EXPECT_THAT(type(ch, "99999"), HasSubstr(said(msg::kBadQuantity)));
  EXPECT_THAT(type(ch, "21"),
              HasSubstr(said(State::kConfirmLine, "21|Gold bar|1000000.00|21000000.00")));
}

TEST_F(CartTest, ReviewKeepsAndDropsLinesAndEndsWhereTheCartSays) {
  put_shop();
  put_item("A100", "Widget", 1999, 4, records::kItemDiscount);
  put_item("B200", "Gadget", 500, 2);
  put_item("C300", "Plain", 250, 1);
  int ch = enter_shop("carol");
  // add() ends at the shop menu each time, which is why the X further down opens the cart menu.
  add(ch, 1, 2);
  add(ch, 2, 1);
  add(ch, 3, 4);
  EXPECT_THAT(type(ch, "X"), HasSubstr(said_with_args(State::kCartMenu)));

  EXPECT_THAT(type(ch, "R"), HasSubstr(said(State::kReviewLine, "2|Widget|17.99|35.98")));
  // N removes the line shown and moves on to the next one, so the review goes on without a new R.
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(msg::kLineRemoved) + "\n" +
                                       said(State::kReviewLine, "1|Gadget|5.00|5.00")));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(State::kReviewLine, "4|Plain|2.50|10.00")));
  // The goods total has lost the dropped line's price x quantity.
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(msg::kReviewedGoodsTotal, "15.00") + "\n" +
                                       said(msg::kCartMenuShort, "Bob Books|Main department")));
  EXPECT_EQ(host_.state(ch), number(State::kCartMenu));
  const records::Session& s = session(ch);
  // Only the dropped Widget had a discount, so that total returns to 0. The goods left are 5.00 +
  // 4 x 2.50 = 15.00.
  EXPECT_EQ(+s.discount_total, 0);
  EXPECT_EQ(+s.weight_total, 2 + 4);
  ASSERT_EQ(cart_of("carol").size(), 2u);

  // Dropping every line ends at the shop menu without the cart's total.
  type(ch, "R");
  type(ch, "N");
  std::string out = type(ch, "N");
  EXPECT_THAT(out, HasSubstr(said(msg::kLineRemoved)));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kReviewedGoodsTotal))));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
  EXPECT_TRUE(cart_of("carol").empty());

  // R at a cart menu reached with an empty cart ends the review as well.
  set_state(ch, State::kCartMenu);
  type(ch, "R");
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
}

// The review names each line's size and colour, whichever the item asked.
TEST_F(CartTest, ReviewShowsEachLinesSizeAndColour) {
  put_shop();
  put_item("A100", "Shirt", 1000, 4, records::kItemAskSize | records::kItemAskColour);
  put_item("B200", "Hat", 500, 2, records::kItemAskSize);
  put_item("C300", "Scarf", 250, 1, records::kItemAskColour);
  put_item("D400", "Mug", 300, 1);
  int ch = enter_shop("carol");
  // Answers are given in the order the questions come: size first, then colour.
  add(ch, 1, 1, {"L", "Blue"});
  add(ch, 2, 2, {"7"});
  add(ch, 3, 1, {"Green"});
  add(ch, 4, 1);
  type(ch, "X");
  EXPECT_THAT(type(ch, "R"),
              HasSubstr(said_with_args(State::kReviewLine) + "1|" +
                        said(msg::kItemWithSizeAndColour, "Shirt|L|Blue") + "|10.00|10.00}"));
  // An item asked for one of the two uses the message for that one alone, and the Mug below, asked
  // for neither, appears under its bare name.
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said_with_args(State::kReviewLine) + "2|" +
                                       said(msg::kItemWithSize, "Hat|7") + "|5.00|10.00}"));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said_with_args(State::kReviewLine) + "1|" +
                                       said(msg::kItemWithColour, "Scarf|Green") + "|2.50|2.50}"));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(State::kReviewLine, "1|Mug|3.00|3.00")));
}

TEST_F(CartTest, CartMenuCommandsAndEmptyingTheCart) {
  put_shop();
  put_item("A100", "Widget", 1999, 4);
  int ch = enter_shop("carol");
  add(ch, 1, 2);
  type(ch, "X");
  EXPECT_THAT(type(ch, "Q"), HasSubstr(said(msg::kUnknownCommand, "Q")));
  // A longer unknown word gets a different message from a single letter, and that message names
  // just its first letter.
  EXPECT_THAT(type(ch, "Qx"), HasSubstr(said(msg::kUnknownLongCommand, "Q")));
  EXPECT_THAT(type(ch, "B"), HasSubstr(said_with_args(State::kShopFrontMainOnly)));
  type(ch, "X");
  // Emptying takes a confirmation: N returns to the cart menu with the cart kept, and Y deletes
  // the lines and leaves the shop for the main menu.
  EXPECT_THAT(type(ch, "C"), HasSubstr(said(State::kEmptyCart)));
  EXPECT_THAT(type(ch, "N"),
              HasSubstr(said_with_args(msg::kCartMenuShort)));  // back to the cart menu
  type(ch, "C");
  EXPECT_THAT(type(ch, "Y"),
              HasSubstr(said(msg::kCartEmptied) + "\n" + said_with_args(State::kShopperMainMenu)));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
  EXPECT_TRUE(cart_of("carol").empty());
  // The session's running weight has to be cleared along with the stored lines.
  EXPECT_EQ(+session(ch).weight_total, 0);
}

TEST_F(CartTest, EmptyingTheCartOfAShopOwnerLandsOnTheOwnersMainMenu) {
  put_shop();
  put_item("A100", "Widget", 1999);
  // Bob shops in his own shop here. The steps match Carol's, but the menu after emptying depends
  // on who the user is.
  int ch = enter_shop("bob");
  add(ch, 1, 1);
  type(ch, "X");
  type(ch, "C");
  EXPECT_THAT(type(ch, "Y"),
              HasSubstr(said(msg::kCartEmptied) + "\n" + said_with_args(State::kOwnerMainMenu)));
}

}  // namespace
}  // namespace quindora::checkout
