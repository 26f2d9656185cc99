// An order's life after checkout: the owner accepts, ships with tracking,
// marks delivered, cancels and refunds; the shopper sees each order's
// status and may cancel one not yet shipped. Every change is kept in the
// order's history, mails the shopper and tells them when on line; a
// cancelled order's stock goes back.
#include "checkout/checkout_fixture.h"
#include "records/order_status.h"

namespace quindora::checkout {
namespace {

// The 41-byte key of bob's order `number`: shop key, ten digits.
struct OrderKey {
  char bytes[records::kOrderKeyLength] = {};
  explicit OrderKey(int number) {
    std::memcpy(bytes, "bob", 3);
    std::snprintf(bytes + 30, 11, "%010d", number);
  }
};

std::string cents(int64_t c) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(c / 100),
                static_cast<long long>(c % 100));
  return text;
}

class OrderLifeTest : public CheckoutTest {
 protected:
  OrderLifeTest() {
    put_shop();  // last order number 41
    put_item("A100", "Widget", 1999);
    put_customer(carol_record());
    records::Stock st = testing::stock_record("bob", "A100", 5);
    EXPECT_TRUE(files(records::kStock).insert(&st));
  }

  // Carol orders `quantity` Widgets (invoice, ground) and stays on line at
  // the shop menu; her channel.
  int carol_orders(int quantity) {
    int ch = enter_shop("carol");
    add(ch, 1, quantity);
    type(ch, "X");
    for (const char* line : {"T", "Y", "Y", "3", "1", "Y", "N"}) type(ch, line);
    EXPECT_EQ(host_.state(ch), 146);
    return ch;
  }

  // Bob at his orders menu with order `number` chosen.
  int bob_at_order(int number) {
    int ch = host_.enter_mall("bob");
    for (const char* line : {"O", "O"}) type(ch, line);
    EXPECT_EQ(host_.state(ch), 330);
    type(ch, std::to_string(number));
    EXPECT_EQ(host_.state(ch), 331);
    return ch;
  }

  records::OrderStatus order(int number) {
    records::OrderStatus o;
    std::memset(&o, 0, sizeof o);
    OrderKey key(number);
    EXPECT_TRUE(files(records::kOrders).acquire(&o, key.bytes, 0, host::kEqual)) << number;
    return o;
  }
  int events(int number) {
    OrderKey key(number);
    auto& f = files(records::kOrderEvents);
    records::OrderEvent e;
    int n = 0;
    for (bool more = f.acquire(&e, key.bytes, 0, host::kEqual); more && n < 100;
         more = f.step(&e, host::kStepNext)) {
      if (std::memcmp(e.number, key.bytes + 30, 11) != 0) break;
      ++n;
    }
    return n;
  }
  records::Stock widgets() {
    records::Stock st;
    std::memset(&st, 0, sizeof st);
    EXPECT_TRUE(testing::read_stock(host_, "bob", "A100", &st));
    return st;
  }
  std::vector<std::string> topics(const std::string& user) {
    std::vector<std::string> out;
    for (const auto& m : host_.mail_for(user)) out.push_back(m.topic);
    return out;
  }
};

TEST_F(OrderLifeTest, AcceptedShippedDeliveredEachKeptMailedAndTold) {
  int carol = carol_orders(2);
  records::OrderStatus o = order(42);
  EXPECT_EQ(+o.state, records::kOrderPlaced);
  EXPECT_STREQ(o.shopper, "carol");
  EXPECT_EQ(+o.total, 2 * 1999 + 500 + 330);  // goods, ground, tax 8.25 %
  host_.read(carol);

  int bob = bob_at_order(42);
  type(bob, "A");
  // The open orders list it with its state.
  type(bob, "X");
  EXPECT_THAT(type(bob, "?"), HasSubstr("{341|42|03/15/2026|{346}|"));
  type(bob, "42");
  // Not delivered before it is shipped.
  EXPECT_THAT(type(bob, "D"), HasSubstr("{351|{346}}"));
  type(bob, "S");
  EXPECT_EQ(host_.state(bob), 332);
  type(bob, "Parcel Post");
  EXPECT_THAT(type(bob, "PP 1234 5678"), HasSubstr("{356|42|{347}}"));
  // Shipped: Carol may no longer cancel it.
  std::string shown_to_carol = type(carol, "X");
  shown_to_carol += type(carol, "H");
  std::string one_shipped = type(carol, "1");
  EXPECT_THAT(one_shipped, HasSubstr("{343|42|03/15/2026|carol|{347}|"));
  EXPECT_THAT(one_shipped, Not(HasSubstr("{368}")));
  EXPECT_EQ(host_.state(carol), 336);
  shown_to_carol += one_shipped + type(carol, "X");
  EXPECT_EQ(host_.state(carol), 30);
  type(bob, "D");
  EXPECT_EQ(host_.state(bob), 331);
  // Shipped: too late to cancel.
  EXPECT_THAT(type(bob, "C"), HasSubstr("{351|{348}}"));

  o = order(42);
  EXPECT_EQ(+o.state, records::kOrderDelivered);
  EXPECT_STREQ(o.carrier, "Parcel Post");
  EXPECT_STREQ(o.tracking, "PP 1234 5678");
  EXPECT_EQ(events(42), 4);  // placed, accepted, shipped, delivered
  std::string shown = type(bob, "?");
  EXPECT_THAT(shown, HasSubstr("{344|03/15/2026|10:30|{347}|bob|Parcel Post PP 1234 5678}"));
  EXPECT_THAT(shown, HasSubstr("{366|2|Widget|39.98}"));

  // Carol, on line, was told of each change, and has each in her mail
  // from the shop, after the receipt.
  std::string told = host_.read(carol) + shown_to_carol;
  size_t notices = 0;
  for (size_t at = told.find("{355}"); at != std::string::npos; at = told.find("{355}", at + 1))
    ++notices;
  EXPECT_EQ(notices, 3u) << told;
  std::vector<testing::TestHost::Mail> mail = host_.mail_for("carol");
  ASSERT_EQ(mail.size(), 4u);
  EXPECT_EQ(mail[1].topic, "{353|42|Bob Books|{346}}");
  EXPECT_EQ(mail[2].topic, "{353|42|Bob Books|{347}}");
  EXPECT_EQ(mail[2].from, "bob");
  EXPECT_THAT(mail[2].body, HasSubstr("Parcel Post PP 1234 5678"));
  EXPECT_EQ(mail[3].topic, "{353|42|Bob Books|{348}}");
  // Nothing went back to the stock.
  EXPECT_EQ(+widgets().on_hand, 3);
  EXPECT_EQ(+widgets().taken, 2);

  // Her list shows the status; a delivered order offers no cancelling.
  EXPECT_THAT(type(carol, "H"), HasSubstr("{358|1|Bob Books|42|03/15/2026|{348}}"));
  std::string one = type(carol, "1");
  EXPECT_THAT(one, Not(HasSubstr("{368}")));
  EXPECT_EQ(host_.state(carol), 336);
}

TEST_F(OrderLifeTest, TheShopperCancelsAnUnshippedOrderAndItsStockGoesBack) {
  int carol = carol_orders(3);
  EXPECT_EQ(+widgets().on_hand, 2);
  type(carol, "X");
  type(carol, "H");
  EXPECT_THAT(type(carol, "1"), HasSubstr("{368}"));
  EXPECT_EQ(host_.state(carol), 337);
  EXPECT_THAT(type(carol, "Y"), HasSubstr("{356|42|{349}}"));
  EXPECT_EQ(host_.state(carol), 336);
  records::OrderStatus o = order(42);
  EXPECT_EQ(+o.state, records::kOrderCancelled);
  EXPECT_STREQ(o.cancelled_by, "carol");
  EXPECT_STREQ(o.reason, "{365}");
  EXPECT_EQ(+widgets().on_hand, 5);
  EXPECT_EQ(+widgets().taken, 0);
  // Once only: a cancelled order is not offered again, and the owner has
  // it in his mail beside the order.
  EXPECT_THAT(type(carol, "1"), Not(HasSubstr("{368}")));
  EXPECT_THAT(topics("bob"), ::testing::Contains("{361|42|carol}"));
  EXPECT_THAT(topics("carol"), ::testing::Contains("{353|42|Bob Books|{349}}"));
}

TEST_F(OrderLifeTest, TheOwnerCancelsWithAReasonAndRefundsNoMoreThanWasPaid) {
  carol_orders(1);
  int bob = bob_at_order(42);
  // No refund of an order not yet accepted; then none beyond its total.
  EXPECT_THAT(type(bob, "R"), HasSubstr("{351|{345}}"));
  type(bob, "C");
  EXPECT_EQ(host_.state(bob), 334);
  type(bob, "Out of widgets");
  records::OrderStatus o = order(42);
  EXPECT_EQ(+o.state, records::kOrderCancelled);
  EXPECT_STREQ(o.reason, "Out of widgets");
  EXPECT_EQ(+widgets().on_hand, 5);
  int32_t total = o.total;
  type(bob, "R");
  EXPECT_THAT(type(bob, "abc"), HasSubstr("{367}"));
  EXPECT_THAT(type(bob, "9999"), HasSubstr("{357|" + cents(total) + "}"));
  type(bob, "R");
  type(bob, "10");
  type(bob, "R");
  EXPECT_THAT(type(bob, cents(total)), HasSubstr("{357|" + cents(total - 1000) + "}"));
  o = order(42);
  EXPECT_EQ(+o.state, records::kOrderRefunded);
  EXPECT_EQ(+o.refunded, 1000);
  EXPECT_EQ(events(42), 3);  // placed, cancelled, refunded
  // The open orders no longer list it; an unknown number is refused.
  type(bob, "X");
  EXPECT_THAT(type(bob, "?"), HasSubstr("{342}"));
  EXPECT_THAT(type(bob, "41"), HasSubstr("{352}"));
}

}  // namespace
}  // namespace quindora::checkout
