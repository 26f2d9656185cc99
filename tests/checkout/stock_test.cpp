// Stock: shown under the item, checked when a line goes into the cart or
// changes its quantity, and taken off in the call that places the order,
// so that the last one is sold once and a shopper who comes too late finds
// nothing filed.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include "checkout/checkout_fixture.h"
#include "support/pg_cluster.h"

namespace quindora::checkout {
namespace {

class StockTest : public CheckoutTest {
 protected:
  StockTest() {
    host_.add_user({.id = "dave", .full_name = "Dave Jones"});
    put_shop();
    put_item("A100", "Widget", 1999);
    put_item("B200", "Gadget", 500);
    put_customer(carol_record());
    records::Customer d = carol_record();
    put_text(d.user_id, "dave");
    put_customer(d);
  }

  void put_stock(const std::string& code, int32_t on_hand) {
    records::Stock st = testing::stock_record("bob", code, on_hand);
    ASSERT_TRUE(files(records::kStock).insert(&st));
  }
  records::Stock stock(const std::string& code) {
    records::Stock st;
    std::memset(&st, 0, sizeof st);
    EXPECT_TRUE(testing::read_stock(host_, "bob", code, &st)) << code;
    return st;
  }

  // The user with `quantity` of item n in the cart, at the cart menu.
  int with_cart(const std::string& user, int n, int quantity) {
    int ch = enter_shop(user);
    add(ch, n, quantity);
    type(ch, "X");
    EXPECT_EQ(host_.state(ch), 161);
    return ch;
  }

  // From the cart menu of a returning shopper, paying by invoice and
  // shipping by ground, to the watch question; then the text of its answer.
  std::string order(int ch) {
    for (const char* line : {"T", "Y", "Y", "3", "1", "Y"}) type(ch, line);
    EXPECT_EQ(host_.state(ch), 194);
    return type(ch, "N");
  }
};

TEST_F(StockTest, ShownUnderTheItemAndAQuantityBeyondItRefused) {
  put_stock("A100", 3);
  put_stock("B200", 0);
  int ch = enter_shop("carol");
  EXPECT_THAT(type(ch, "B 1"), HasSubstr("{310|3}"));
  type(ch, "Y");
  EXPECT_THAT(type(ch, "4"), HasSubstr("{312|3}"));
  EXPECT_EQ(host_.state(ch), 155);
  type(ch, "2");
  type(ch, "Y");
  // What the cart holds already counts: one more may go in, not three.
  type(ch, "1");
  type(ch, "Y");
  EXPECT_THAT(type(ch, "2"), HasSubstr("{312|1}"));
  type(ch, "1");
  type(ch, "Y");
  // Now none may: the cart question itself says so and lists the page.
  type(ch, "1");
  std::string none = type(ch, "Y");
  EXPECT_THAT(none, HasSubstr("{311}"));
  EXPECT_EQ(host_.state(ch), 151);
  // A sold-out item says so under its detail.
  EXPECT_THAT(type(ch, "2"), HasSubstr("{311}"));
  type(ch, "Y");
  EXPECT_EQ(host_.state(ch), 151);
  ASSERT_EQ(cart_of("carol").size(), 2u);
  // Nothing is taken until the order is placed.
  EXPECT_EQ(+stock("A100").on_hand, 3);
}

TEST_F(StockTest, TheLastOnesGoToTheFirstOrderAndTheSecondShopperFindsNothingFiled) {
  put_stock("A100", 2);
  int carol = with_cart("carol", 1, 2);
  int dave = with_cart("dave", 1, 1);
  type(dave, "R");
  // A quantity changed at the review is checked against the stock too.
  EXPECT_THAT(type(dave, "3"), HasSubstr("{312|2}"));
  EXPECT_THAT(type(dave, "2"), HasSubstr("{319|2}"));
  EXPECT_EQ(host_.state(dave), 161);
  ASSERT_EQ(cart_of("dave").size(), 1u);
  EXPECT_EQ(+cart_of("dave")[0].quantity, 2);
  EXPECT_EQ(+session(dave).goods_total, 2 * 1999);

  EXPECT_THAT(order(carol), HasSubstr("{260|42}"));
  EXPECT_EQ(+stock("A100").on_hand, 0);
  EXPECT_EQ(+stock("A100").taken, 2);
  ASSERT_EQ(host_.mail_for("bob").size(), 1u);
  int forms = attachment_count();

  // Dave's cart was filled while two were left: the order is refused
  // before anything is filed, and his cart is as it was.
  std::string refused = order(dave);
  EXPECT_THAT(refused, HasSubstr("{313|Widget|0}"));
  EXPECT_THAT(refused, Not(HasSubstr("{260|")));
  EXPECT_EQ(host_.state(dave), 161);
  EXPECT_EQ(host_.mail_for("bob").size(), 1u);
  EXPECT_EQ(host_.mail_for("dave").size(), 0u);
  EXPECT_EQ(attachment_count(), forms);
  EXPECT_EQ(+stored_shop().last_order_number, 42);
  ASSERT_EQ(cart_of("dave").size(), 1u);
  EXPECT_EQ(+cart_of("dave")[0].quantity, 2);
  EXPECT_EQ(+stock("A100").on_hand, 0);
  EXPECT_EQ(+stock("A100").taken, 2);
}

TEST_F(StockTest, AnItemWithoutStockNeverRunsOutAndTheReviewKeepsTheLineInPlace) {
  put_stock("B200", 5);
  int ch = enter_shop("carol");
  EXPECT_THAT(type(ch, "B 1"), Not(HasSubstr("{31")));
  type(ch, "X");
  add(ch, 1, 30000);
  add(ch, 2, 1);
  type(ch, "X");
  type(ch, "R");
  // 40000 does not fit the line; 0 is no quantity; neither changes it.
  EXPECT_THAT(type(ch, "40000"), HasSubstr("{156}"));
  EXPECT_THAT(type(ch, "0"), HasSubstr("{156}"));
  type(ch, "7");
  type(ch, "Y");
  std::vector<records::CartLine> lines = cart_of("carol");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_STREQ(lines[0].item_code, "A100");
  EXPECT_EQ(+lines[0].quantity, 7);
  EXPECT_STREQ(lines[1].item_code, "B200");
  EXPECT_THAT(order(ch), HasSubstr("{260|42}"));
  EXPECT_EQ(+stock("B200").on_hand, 4);
  EXPECT_EQ(+stock("B200").taken, 1);
  records::Stock none;
  EXPECT_FALSE(testing::read_stock(host_, "bob", "A100", &none));
}

}  // namespace
}  // namespace quindora::checkout

namespace quindora::checkout {
namespace {

// A folder from before stock, order statuses and variants were kept: its
// database lacks their tables. It opens, makes them empty, and sells as
// it did: nothing runs out, sizes are typed, and the order gets a status.
TEST(OldFolder, OpensWithoutTheNewFilesAndSellsAsBefore) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("quindora-old-folder-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{dir};
  const char* kNew[] = {"kovstk.dat", "kovost.dat", "kovohs.dat",
                        "kovoln.dat", "kovvar.dat", "kovoad.dat"};
  {
    testing::TestHost host(testing::TestHostOptions{.data_dir = dir});
    host.add_user({.id = "bob", .full_name = "Bob Baker"});
    host.add_user({.id = "carol", .full_name = "Carol Smith"});
    records::Shop shop = testing::shop_record("bob", "Bob Books");
    put_text(shop.pay_name[0], "Invoice");
    put_text(shop.ship_name[0], "Ground");
    ASSERT_TRUE(testing::insert_record(host, records::kShops, &shop));
    records::ShopDepartment d = testing::shop_department_record("bob", "MAIN", "Main");
    ASSERT_TRUE(testing::insert_record(host, records::kShopDepartments, &d));
    records::Item a =
        testing::item_record("bob", "MAIN", "A100", "Widget", 1999, 0, records::kItemAskSize);
    ASSERT_TRUE(testing::insert_record(host, records::kItems, &a));
  }
  // The new files' tables and their entries in the store's list go.
  std::string sql;
  for (const char* name : kNew)
    sql += std::string("DROP TABLE \"") + name + "\"; DELETE FROM \"store:files\" WHERE name = '" +
           name + "';";
  if (testing::tests_on_postgresql()) {
    PGconn* db = PQconnectdb(testing::test_store_conninfo(dir).c_str());
    PGresult* res = PQexec(db, sql.c_str());
    EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQerrorMessage(db);
    PQclear(res);
    PQfinish(db);
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "quindora.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  testing::TestHost host(testing::TestHostOptions{.data_dir = dir});
  int ch = host.enter_mall("carol");
  host.type(ch, "E 1");
  EXPECT_THAT(host.type(ch, "B 1"), Not(HasSubstr("{31")));
  host.type(ch, "Y");
  host.type(ch, "30000");
  host.type(ch, "Any size");
  host.type(ch, "Y");
  host.type(ch, "X");
  host.type(ch, "X");
  for (const char* line :
       {"T", "Carol", "1 Elm", "Troy", "NY", "12180", "", "Y", "Y", "1", "1", "Y"})
    host.type(ch, line);
  EXPECT_THAT(host.type(ch, "N"), HasSubstr("{260|1}"));
  host::RecordFiles& f = host.files();
  f.select_file(host.file(records::kOrders));
  EXPECT_TRUE(f.query_key(nullptr, 0, host::kQueryFirst)) << "the order has a status";
  f.select_file(host.file(records::kStock));
  EXPECT_FALSE(f.query_key(nullptr, 0, host::kQueryFirst)) << "nothing is counted";
}

}  // namespace
}  // namespace quindora::checkout
