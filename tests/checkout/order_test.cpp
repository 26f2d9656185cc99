// Placing the order: the main road of a new and of a returning shopper, the
// attachment checked byte for byte, the order e-mail and the notice, the
// order number, watching or not, the owner ordering in the own shop, a
// hang-up in the middle of the form and an attachment that cannot be made.
#include <sqlite3.h>

#include <array>
#include <fstream>
#include <iterator>

#include "checkout/checkout_fixture.h"
#include "host/mail_header.h"
#include "host/utf8.h"
#include "store/sqlite/sqlite_store.h"
#include "support/pg_cluster.h"
#include "support/said.h"

namespace quindora::checkout {
namespace {

using testing::TestHost;

std::string spaces(size_t n) {
  return std::string(n, ' ');
}

// The form's lines of the two items the tests order: "%-12s %-30s %5d %9s
// %12s", prices before discount, then the size and colour lines.
const std::string kFormLines = "A100" + spaces(9) + "Widget" + spaces(29) + "3" + spaces(5) +
                               "19.99" + spaces(8) + "59.97\n" + spaces(13) + "Size  : M\n" +
                               "B200" + spaces(9) + "Gadget" + spaces(29) + "2" + spaces(6) +
                               "5.00" + spaces(8) + "10.00\n" + spaces(13) + "Colour: Red\n";

// Every text of a mail: where a card number must never be.
std::string all_of(const TestHost::Mail& m) {
  return m.from + "|" + m.topic + "|" + m.body + "|" + m.attachment;
}

class OrderTest : public CheckoutTest {
 protected:
  explicit OrderTest(testing::TestHostOptions options = {}) : CheckoutTest(std::move(options)) {
    put_shop();  // last order number 41, tax 8.25 % in NY, discount 10 %
    put_item("A100", "Widget", 1999, 16, records::kItemAskSize);
    put_item("B200", "Gadget", 500, 17, records::kItemDiscount | records::kItemAskColour);
  }

  // The user in the shop with 3 Widgets (size M) and 2 Gadgets (Red) in the
  // cart, at the cart menu.
  int with_cart(const std::string& user) {
    int ch = enter_shop(user);
    add(ch, 1, 3, {"M"});
    add(ch, 2, 2, {"Red"});
    type(ch, "X");
    EXPECT_EQ(host_.state(ch), number(State::kCartMenu));
    return ch;
  }

  // From the cart menu of a returning shopper to the watch question.
  void to_watch_question(int ch, const std::vector<std::string>& payment, int shipping) {
    type(ch, "T");
    type(ch, "Y");
    type(ch, "Y");
    for (const auto& line : payment) type(ch, line);
    type(ch, std::to_string(shipping));
    EXPECT_EQ(host_.state(ch), number(State::kTotalsAccepted));
    type(ch, "Y");
    EXPECT_EQ(host_.state(ch), number(State::kWatchOrder));
  }

  // A returning Carol with the cart of with_cart() at the watch question,
  // paying by invoice and shipping by ground.
  int carol_at_watch_question() {
    put_customer(carol_record());
    int ch = with_cart("carol");
    to_watch_question(ch, {"3"}, 1);
    return ch;
  }

  // The order leaves the shopper at the shop menu with an empty cart and
  // cleared totals, and the shop one order further.
  void expect_order_done(int ch, const std::string& user) {
    EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
    EXPECT_TRUE(cart_of(user).empty());
    const records::Session& s = session(ch);
    EXPECT_EQ(+s.goods_total, 0);
    EXPECT_EQ(+s.discount_total, 0);
    EXPECT_EQ(+s.weight_total, 0);
    EXPECT_EQ(s.flags & (records::kWatchOrderForm | records::kWritingOrderForm), 0);
    EXPECT_EQ(+stored_shop().last_order_number, 42);
  }
};

TEST_F(OrderTest, NewShopperPlacesAnUnwatchedOrder) {
  int ch = with_cart("carol");
  type(ch, "T");
  for (const char* line : {"Carol Smith", "9 Oak Lane", "Albany", "NY", "12207", "Apt 3"})
    type(ch, line);
  type(ch, "Y");
  type(ch, "Y");
  type(ch, "3");  // Invoice: no number asked
  EXPECT_THAT(type(ch, "1"), HasSubstr(said(msg::kScreenTotals, "Ground|5.00|NY|5.69|79.66")));
  type(ch, "Y");
  std::string out = type(ch, "N");

  EXPECT_EQ(attachment(),
            said_with_args(msg::kOrderFormHead) +
                "Bob Books|03/15/2026|42|Carol Smith|Carol Smith|9 Oak Lane|9 Oak Lane|" +
                "Albany, NY 12207|Albany, NY 12207|Apt 3|Apt 3|Ground|Invoice|||}\n" +
                said(msg::kOrderFormColumns) + "\n" + kFormLines +
                said(msg::kFormGoodsTotal, "69.97") + "\n" + said(msg::kFormDiscountTotal, "1.00") +
                "\n" + said(msg::kFormTotals, "Ground|5.00|NY|5.69|79.66") + "\n");
  // Not watching: the placing note, then the end, without the form.
  EXPECT_THAT(out, HasSubstr(said(msg::kPlacingOrder) + "\n"));
  // The order's number, as the owner's form has it, then the end.
  EXPECT_THAT(out, HasSubstr(said(msg::kOrderNumberTold, "42") + "\n" + said(msg::kOrderSent) +
                             "\n" + said_with_args(State::kShopFrontMainOnly)));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kOrderFormHead))));
  EXPECT_THAT(out, Not(HasSubstr("Widget")));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kOwnerTold))));  // bob is not on line
  expect_order_done(ch, "carol");

  std::vector<TestHost::Mail> mail = host_.mail_for("bob");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].from, "carol");
  EXPECT_EQ(mail[0].topic, said(msg::kOrderMailTopic, "42|Bob Books"));
  EXPECT_THAT(mail[0].body, HasSubstr(said(msg::kOrderMailBody)));
  EXPECT_THAT(mail[0].attachment, ::testing::MatchesRegex("EMAIL\\\\[0-9]+\\.ATT"));
  EXPECT_EQ(mail[0].flags & 0xC0, 0xC0);
  EXPECT_EQ(host_.file_text(mail[0].attachment), attachment());
  EXPECT_EQ(attachment_count(), 1);
  // The shopper's receipt: from the shop, the lines with their choices and
  // the totals in the body, flagged apart from an order so that no order
  // list counts it.
  std::vector<TestHost::Mail> receipt = host_.mail_for("carol");
  ASSERT_EQ(receipt.size(), 1u);
  EXPECT_EQ(receipt[0].from, "bob");
  EXPECT_EQ(receipt[0].topic, said(msg::kReceiptTopic, "42|Bob Books"));
  EXPECT_EQ(receipt[0].body,
            said(msg::kReceiptHead, "Bob Books|03/15/2026|42") + "\r" +
                said_with_args(msg::kReceiptLine) + "3|" + said(msg::kItemWithSize, "Widget|M") +
                "|59.97}\r" + said_with_args(msg::kReceiptLine) + "2|" +
                said(msg::kItemWithColour, "Gadget|Red") + "|10.00}\r" +
                said(msg::kFormGoodsTotal, "69.97") + "\r" + said(msg::kFormDiscountTotal, "1.00") +
                "\r" + said(msg::kFormTotals, "Ground|5.00|NY|5.69|79.66") + "\r" +
                said(msg::kReceiptPaidOtherwise, "Invoice|") + "\r");
  EXPECT_EQ(receipt[0].flags, host::kMailFlagReceipt);
  EXPECT_TRUE(receipt[0].attachment.empty());
  // Card data and the form never reach the audit log.
  for (const std::string& line : host_.log_lines()) EXPECT_THAT(line, Not(HasSubstr("Widget")));
}

class ExemptOrderTest : public OrderTest {
 protected:
  ExemptOrderTest() : OrderTest({.options = {{4, "YES"}}}) {}
};

TEST_F(ExemptOrderTest, ReturningShopperWatchesACardOrderWhileTheOwnerIsOnLine) {
  put_customer(carol_record());
  int bob = host_.enter_mall("bob");
  host_.read(bob);
  int ch = with_cart("carol");
  // The test message file shows the form's head as one long line, which a
  // screen of 80 columns would wrap.
  host_.core().set_screen_width(ch, host::kMaxScreenWidth);
  type(ch, "T");
  type(ch, "Y");
  type(ch, "Y");
  type(ch, "12-3456");
  type(ch, "1");
  // Everything the screen shows once the card number is typed.
  std::string after_card = type(ch, "4111-1111-1111-1111");
  after_card += type(ch, "12/27");
  after_card += type(ch, "");
  after_card += type(ch, "Y");
  std::string totals_shown = type(ch, "1");
  after_card += totals_shown;
  // Exempt: no sales tax.
  EXPECT_THAT(totals_shown, HasSubstr(said(msg::kScreenTotals, "Ground|5.00|  |0.00|73.97")));
  after_card += type(ch, "Y");
  std::string out = type(ch, "Y");
  after_card += out + host_.read(ch);
  EXPECT_THAT(after_card, Not(HasSubstr("4111111111111111")));
  EXPECT_THAT(after_card, Not(HasSubstr("4111-1111")));

  std::string head = said_with_args(msg::kOrderFormHead) +
                     "Bob Books|03/15/2026|42|Carol Smith|Carol's Office|9 Oak Lane|1 Main St|" +
                     "Albany, NY 12207|Troy, ny 12180|Apt 3|Floor 2|Ground|VISA| #4111111111111111|"
                     " EXP: 12/27|NAME ON CARD : Carol Smith}\n" +
                     said(msg::kOrderFormTaxExemption, "12-3456") + "\n" +
                     said(msg::kOrderFormColumns) + "\n";
  std::string totals = said(msg::kFormGoodsTotal, "69.97") + "\n" +
                       said(msg::kFormDiscountTotal, "1.00") + "\n" +
                       said(msg::kFormTotals, "Ground|5.00|  |0.00|73.97") + "\n";
  EXPECT_EQ(attachment(), head + kFormLines + totals);
  // The card data is on the form, but not in the clear where it is stored.
  ASSERT_EQ(attachment_names().size(), 1u);
  for (const std::string& name : attachment_names()) {
    std::string bytes = host_.core().store().text_table().read(name).value_or("");
    EXPECT_FALSE(bytes.empty());
    EXPECT_THAT(bytes, Not(HasSubstr("4111111111111111")));
  }
  // Watching: the form as written, but the card by its last four digits
  // and no expiry; then the order's number and the end.
  std::string shown_head =
      said_with_args(msg::kOrderFormHead) +
      "Bob Books|03/15/2026|42|Carol Smith|Carol's Office|9 Oak Lane|1 Main St|" +
      "Albany, NY 12207|Troy, ny 12180|Apt 3|Floor 2|Ground|VISA| #************1111|"
      "|NAME ON CARD : Carol Smith}\n" +
      said(msg::kOrderFormTaxExemption, "12-3456") + "\n" + said(msg::kOrderFormColumns) + "\n";
  EXPECT_THAT(
      out, HasSubstr(shown_head + kFormLines + totals + said(msg::kOrderNumberTold, "42") + "\n" +
                     said(msg::kOrderSent) + "\n" + said_with_args(State::kShopFrontMainOnly)));
  EXPECT_THAT(out, Not(HasSubstr(said(msg::kPlacingOrder))));
  EXPECT_THAT(out, Not(HasSubstr("4111111111111111")));
  EXPECT_THAT(out, Not(HasSubstr("12/27")));
  // The receipt names the card by its last four digits only.
  std::vector<TestHost::Mail> receipt = host_.mail_for("carol");
  ASSERT_EQ(receipt.size(), 1u);
  EXPECT_THAT(receipt[0].body, HasSubstr(said(msg::kFormTotals, "Ground|5.00|  |0.00|73.97") +
                                         "\r" + said(msg::kReceiptPaidByCard, "VISA|1111") + "\r"));
  for (const auto& m : {receipt[0], host_.mail_for("bob")[0]}) {
    EXPECT_THAT(all_of(m), Not(HasSubstr("4111111111111111")));
    EXPECT_THAT(all_of(m), Not(HasSubstr("4111-1111")));
    EXPECT_THAT(all_of(m), Not(HasSubstr("12/27")));
  }
  expect_order_done(ch, "carol");

  // The owner on line is told, and the shopper learns that.
  EXPECT_THAT(out, HasSubstr(said(msg::kOwnerTold, "bob")));
  EXPECT_THAT(host_.read(bob), HasSubstr(said(msg::kOrderNotice)));
  EXPECT_EQ(host_.mail_for("bob").size(), 1u);
  records::Customer c;
  ASSERT_TRUE(get_customer("carol", &c));
  EXPECT_EQ(std::string(c.tax_exemption), "12-3456");
  for (const std::string& line : host_.log_lines()) EXPECT_THAT(line, Not(HasSubstr("4111")));
}

// A cart longer than a mail's body holds: the receipt lists what fits,
// counts the rest, and keeps the totals and the payment; the form has all.
TEST_F(OrderTest, ReceiptOfALongCartCountsTheLinesItLeavesOut) {
  int ch = carol_at_watch_question();
  constexpr int kExtra = 60;
  for (int i = 0; i < kExtra; ++i) {
    records::CartLine line = testing::cart_line_record(
        "carol", "A rather long item name no " + std::to_string(i % 10), 1);
    put_text(line.item_code, "L" + std::to_string(i));
    line.unit_price = 100;
    ASSERT_TRUE(files(records::kCart).insert(&line));
  }
  type(ch, "N");
  std::vector<TestHost::Mail> receipt = host_.mail_for("carol");
  ASSERT_EQ(receipt.size(), 1u);
  const std::string& body = receipt[0].body;
  EXPECT_LT(body.size(), sizeof(host::MailHeader::body));
  size_t listed = 0;
  for (size_t at = body.find(said_with_args(msg::kReceiptLine)); at != std::string::npos;
       at = body.find(said_with_args(msg::kReceiptLine), at + 1))
    ++listed;
  std::string count =
      said_with_args(msg::kReceiptLinesLeftOut) + std::to_string(kExtra + 2 - listed) + "}\r";
  EXPECT_GT(listed, 5u);
  EXPECT_LT(listed, kExtra + 2u);
  EXPECT_THAT(body, HasSubstr(count + said(msg::kFormGoodsTotal, "129.97") + "\r" +
                              said(msg::kFormDiscountTotal, "1.00") + "\r"));
  EXPECT_THAT(body,
              ::testing::EndsWith(said(msg::kFormTotals, "Ground|5.00|NY|10.64|144.61") + "\r" +
                                  said(msg::kReceiptPaidOtherwise, "Invoice|") + "\r"));
  std::string form = attachment();
  EXPECT_THAT(form, HasSubstr("L59 "));
  EXPECT_THAT(form, HasSubstr(said(msg::kFormGoodsTotal, "129.97")));
}

// The pages of a watched form as the screen shows them: split at the
// pager's prompt, each page's rows counted as a terminal of `width` wraps
// them.
constexpr std::string_view kMore = "-- More:";
// After pages, as after any text shown at a menu, the menu's short form.
constexpr int16_t kShortShopMenu = number(State::kShopFrontMainOnly) + 1;

int screen_rows(std::string_view page, int width) {
  int rows = 0;
  size_t from = 0;
  while (from <= page.size()) {
    size_t end = page.find('\n', from);
    std::string_view line = page.substr(from, end == std::string_view::npos ? end : end - from);
    int w = host::utf8::width(line);
    rows += w <= width ? 1 : (w + width - 1) / width;
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  return rows;
}

class LongCartOrderTest : public OrderTest {
 protected:
  // Carol at the watch question with the two items and `extra` more lines
  // (L0, L1, ...) in the cart, on a terminal of `width` x 24.
  int watching_long_cart(int width, int extra, bool first = true) {
    int ch = first ? carol_at_watch_question() : with_cart("carol");
    if (!first) to_watch_question(ch, {"3"}, 1);
    host_.core().set_screen_width(ch, width);
    host_.core().set_screen_length(ch, 24);
    for (int i = 0; i < extra; ++i) {
      records::CartLine line = testing::cart_line_record(
          "carol", "A rather long item name no " + std::to_string(i % 10), 1);
      put_text(line.item_code, "L" + std::to_string(i));
      line.unit_price = 100;
      EXPECT_TRUE(files(records::kCart).insert(&line));
    }
    return ch;
  }
};

// At 80x24 and at 40 columns the watched form stops at every screenful
// with the pager's prompt, no page taller than the screen (wrapped rows
// counted) and no line wider than the screen; Enter shows the next page,
// and after the last one the menu. The form on file is whole.
TEST_F(LongCartOrderTest, TheWatchedFormPagesByTheScreen) {
  for (int width : {80, 40}) {
    SCOPED_TRACE(width);
    int ch = watching_long_cart(width, 40, width == 80);
    std::vector<std::string> pages{type(ch, "Y")};
    while (pages.back().find(kMore) != std::string::npos && pages.size() < 50)
      pages.push_back(type(ch, ""));
    ASSERT_GE(pages.size(), width == 80 ? 3u : 4u);
    std::string all;
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE(p);
      const std::string& page = pages[p];
      size_t more = page.find(kMore);
      std::string shown = page.substr(0, more);
      if (p + 1 < pages.size()) {
        ASSERT_NE(more, std::string::npos);
        // Full pages: the prompt's rows and the page's rows fill the screen
        // but for the rows a next line would have needed.
        int rows = screen_rows(shown, width) - 1 + screen_rows(page.substr(more), width);
        EXPECT_LE(rows, 24);
        EXPECT_GE(rows, 21);
      }
      size_t from = 0;
      for (size_t end; (end = page.find('\n', from)) != std::string::npos; from = end + 1)
        EXPECT_LT(host::utf8::width(std::string_view(page).substr(from, end - from)), width);
      all += shown;
    }
    for (int i = 0; i < 40; ++i) EXPECT_THAT(all, HasSubstr("L" + std::to_string(i) + " "));
    EXPECT_THAT(pages.back(),
                HasSubstr(said(msg::kOrderSent) + "\n" + said_with_args(kShortShopMenu)));
    EXPECT_THAT(all, Not(HasSubstr(said(msg::kPlacingOrder))));
    EXPECT_THAT(host_.file_text(host_.mail_for("bob").back().attachment), HasSubstr("L39 "));
    EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
    EXPECT_TRUE(cart_of("carol").empty());
    host_.hang_up(ch);
  }
}

// A line other than Enter at a page stops the pages: while the form is
// still being written the shopper is told it is being placed and its rest
// goes to the form alone; at the last page the menu follows at once.
TEST_F(LongCartOrderTest, ALineTypedAtTheFormsPagesStopsThem) {
  int ch = watching_long_cart(80, 40);
  std::string first = host_.type_partly(ch, "Y", 20);
  ASSERT_THAT(first, HasSubstr(kMore));
  std::string rest = type(ch, "S");
  EXPECT_THAT(rest, HasSubstr(said(msg::kPlacingOrder) + "\n"));
  EXPECT_THAT(rest, Not(HasSubstr(kMore)));
  EXPECT_THAT(rest, Not(HasSubstr("L39 ")));
  EXPECT_THAT(rest,
              HasSubstr(said(msg::kOrderSent) + "\n" + said_with_args(State::kShopFrontMainOnly)));
  EXPECT_THAT(attachment(), HasSubstr("L39 "));
  expect_order_done(ch, "carol");
  host_.hang_up(ch);

  ch = watching_long_cart(80, 40, false);
  ASSERT_THAT(type(ch, "Y"), HasSubstr(kMore));
  rest = type(ch, "S");
  EXPECT_THAT(rest, Not(HasSubstr(kMore)));
  EXPECT_THAT(rest, HasSubstr(said_with_args(kShortShopMenu)));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
  EXPECT_EQ(session(ch).flags & records::kShowingText, 0);
}

TEST_F(OrderTest, OwnerOrdersInTheOwnShopByPurchaseOrder) {
  int ch = with_cart("bob");
  type(ch, "T");
  for (const char* line : {"Bob Baker", "1 Shop St", "Boston", "MA", "02101", ""}) type(ch, line);
  type(ch, "Y");
  type(ch, "Y");
  type(ch, "2");
  type(ch, "PO-77");
  type(ch, "5");
  type(ch, "Y");
  std::string out = type(ch, "N");
  // No extra address lines: empty on the form.
  EXPECT_THAT(attachment(), HasSubstr("|Boston, MA 02101|Boston, MA 02101|||Free|Purchase Order| "
                                      "#PO-77||}\n"));
  EXPECT_THAT(attachment(), HasSubstr(said(msg::kFormTotals, "Free|0.00|  |0.00|68.97") + "\n"));
  // The order and the receipt arrive; no notice to oneself. A purchase
  // order's number is no card data: the receipt shows it.
  std::vector<TestHost::Mail> mail = host_.mail_for("bob");
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[0].flags & host::kMailFlagOrder, host::kMailFlagOrder);
  EXPECT_EQ(mail[1].flags, host::kMailFlagReceipt);
  EXPECT_THAT(mail[1].body, HasSubstr(said(msg::kReceiptPaidOtherwise, "Purchase Order| #PO-77")));
  EXPECT_THAT(out, Not(HasSubstr(said(msg::kOrderNotice))));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kOwnerTold))));
  expect_order_done(ch, "bob");
}

// The owner receives the whole order even when the shopper hangs up while
// its form is being written.
TEST_F(OrderTest, HangUpInTheMiddleOfTheFormCompletesIt) {
  int ch = carol_at_watch_question();
  host_.core().line(ch, "N");
  ASSERT_EQ(host_.step_events(1), 1);  // the first cart line only
  ASSERT_EQ(cart_of("carol").size(), 1u);
  host_.hang_up(ch);

  EXPECT_TRUE(cart_of("carol").empty());
  std::string form = attachment();
  EXPECT_THAT(form, HasSubstr(said(msg::kOrderFormColumns) + "\n" + kFormLines +
                              said(msg::kFormGoodsTotal, "69.97") + "\n" +
                              said(msg::kFormDiscountTotal, "1.00") + "\n" +
                              said(msg::kFormTotals, "Ground|5.00|NY|5.69|79.66") + "\n"));
  EXPECT_EQ(host_.mail_for("bob").size(), 1u);
  EXPECT_EQ(+stored_shop().last_order_number, 42);
}

TEST_F(OrderTest, LinesTypedWhileTheFormIsWrittenAreIgnored) {
  int ch = carol_at_watch_question();
  host_.core().line(ch, "N");
  host_.core().line(ch, "X");  // neither leaves nor interrupts the form
  host_.settle();
  EXPECT_THAT(host_.read(ch), HasSubstr(said(msg::kOrderSent)));
  EXPECT_THAT(attachment(), HasSubstr(kFormLines + said_with_args(msg::kFormGoodsTotal)));
  expect_order_done(ch, "carol");
}

TEST_F(OrderTest, AttachmentThatCannotBeCreatedPlacesNothing) {
  host_.write_file("EMAIL", "not a folder");
  int ch = carol_at_watch_question();
  EXPECT_THAT(type(ch, "Y"),
              HasSubstr(said(msg::kOrderNotWritten) + "\n" + said(State::kWatchOrder)));
  EXPECT_EQ(host_.state(ch), number(State::kWatchOrder));
  EXPECT_EQ(cart_of("carol").size(), 2u);
  EXPECT_TRUE(host_.mail_for("bob").empty());
  EXPECT_EQ(+stored_shop().last_order_number, 41);
  EXPECT_EQ(session(ch).flags & records::kWatchOrderForm, 0);
}

// The shipped wording, as the owner reads the attachment and the watching
// shopper the screen.
class ShippedFormTest : public OrderTest {
 protected:
  ShippedFormTest() : OrderTest({.shipped_messages = true}) {}
};

TEST_F(ShippedFormTest, EmptyLinesOfTheFormAreNeitherBlankFilledNorDoubledAndStatesAreCapitals) {
  int ch = with_cart("carol");
  type(ch, "T");
  // No extra line: both address blocks and the card line leave theirs empty.
  for (const char* line : {"Carol Smith", "9 Oak Lane", "Albany", "ny", "12207"}) type(ch, line);
  EXPECT_THAT(type(ch, ""), HasSubstr("Albany, NY 12207\n"));
  type(ch, "Y");
  type(ch, "Y");
  type(ch, "3");  // Invoice: no card line
  type(ch, "1");
  type(ch, "Y");
  std::string screen = type(ch, "Y");

  std::string form = attachment();
  EXPECT_THAT(form, HasSubstr("Albany, NY 12207                     Albany, NY 12207\n"));
  EXPECT_THAT(form, HasSubstr("             Size  : M\n"));
  EXPECT_THAT(form, HasSubstr("             Colour: Red\n"));
  EXPECT_THAT(form, Not(HasSubstr("\n\n\n")));
  EXPECT_THAT(form, Not(HasSubstr(" \n")));
  EXPECT_THAT(form, HasSubstr("Payment  : Invoice\n\nItem code"));
  // The watcher saw the same lines.
  EXPECT_THAT(screen, HasSubstr("Payment  : Invoice\n\nItem code"));
  EXPECT_THAT(screen, HasSubstr("             Colour: Red\n"));
}

// Each table the order writes refuses in turn (a trigger, as a failing disk
// would): the step that meets it is undone whole and tried again, the order
// is not acknowledged while it refuses, and once the table takes writes
// again the order is filed once, whole; watched or not.
TEST_F(OrderTest, AWriteThatFailsAnywhereInTheOrderIsNeverAcknowledgedHalfDone) {
  if (testing::tests_on_postgresql()) GTEST_SKIP() << "the triggers are SQLite's";
  sqlite3* db = store::native_handle(host_.core().store());
  ASSERT_NE(db, nullptr);
  auto exec = [&](const std::string& sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  };
  int order = 42;
  for (int round = 0; round < 10; ++round) {
    const char* table =
        std::array{"kovmch.dat", "kovodr.dat", "text_files", "mail", "mail_counters"}[round % 5];
    const char* watch = round < 5 ? "N" : "Y";
    SCOPED_TRACE(std::string(table) + (round < 5 ? "" : ", watched"));
    int ch = order == 42 ? carol_at_watch_question() : with_cart("carol");
    if (order != 42) to_watch_question(ch, {"3"}, 1);
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      exec(std::string("CREATE TRIGGER refuse_") + op + " BEFORE " + op + " ON \"" + table +
           "\" BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    host_.core().line(ch, watch);
    host_.step_events(200);
    std::string out = host_.read(ch);
    EXPECT_THAT(out, HasSubstr("(That could not be done just now; please try again.)"));
    EXPECT_THAT(out, Not(HasSubstr(said(msg::kOrderSent))));
    for (const char* op : {"INSERT", "UPDATE", "DELETE"}) {
      exec(std::string("DROP TRIGGER refuse_") + op);
    }
    // What refused takes writes again: the order goes on from where it was.
    if (host_.state(ch) == number(State::kWatchOrder)) host_.core().line(ch, watch);
    host_.settle();
    out += host_.read(ch);
    EXPECT_THAT(out, HasSubstr(said(msg::kOrderNumberTold, std::to_string(order))));
    EXPECT_THAT(out, HasSubstr(said(msg::kOrderSent)));
    EXPECT_TRUE(cart_of("carol").empty());
    EXPECT_EQ(+stored_shop().last_order_number, order);
    std::vector<TestHost::Mail> mail = host_.mail_for("bob");
    ASSERT_EQ(mail.size(), static_cast<size_t>(order - 41)) << "filed once";
    EXPECT_THAT(host_.file_text(mail.back().attachment),
                HasSubstr(said(msg::kFormTotals, "Ground|5.00|NY|5.69|79.66")));
    host_.hang_up(ch);
    ++order;
  }
}

// The commit of the call that places a watched order is refused: the call
// is undone with all it asked of the host, so no status event keeps
// calling a form that is not being written, and answering again places
// the order once.
TEST_F(OrderTest, ARefusedCommitOfAWatchedOrderLeavesNoEventsAndCanBeAnsweredAgain) {
  if (testing::tests_on_postgresql()) GTEST_SKIP() << "the commit hook is SQLite's";
  sqlite3* db = store::native_handle(host_.core().store());
  ASSERT_NE(db, nullptr);
  int ch = carol_at_watch_question();
  int refusals = 1;
  sqlite3_commit_hook(
      db,
      [](void* left) {
        int& n = *static_cast<int*>(left);
        if (n <= 0) return 0;
        --n;
        return 1;
      },
      &refusals);
  host_.core().line(ch, "Y");
  sqlite3_commit_hook(db, nullptr, nullptr);
  ASSERT_EQ(refusals, 0);
  // The form's cycle a call asks for outlives its undoing (a step that
  // failed is taken again by it); at the question it does nothing more.
  EXPECT_LE(host_.step_events(50), 1) << "events keep coming after the undone call";
  EXPECT_EQ(host_.step_events(50), 0) << "events after the undone call";
  EXPECT_THAT(host_.read(ch), HasSubstr("(That could not be done just now; please try again.)"));
  EXPECT_EQ(host_.state(ch), number(State::kWatchOrder));
  EXPECT_TRUE(host_.mail_for("bob").empty());
  std::string out = type(ch, "Y");
  EXPECT_THAT(out, HasSubstr(said(msg::kOrderSent)));
  EXPECT_EQ(host_.mail_for("bob").size(), 1u);
  EXPECT_TRUE(cart_of("carol").empty());
}

}  // namespace
}  // namespace quindora::checkout
