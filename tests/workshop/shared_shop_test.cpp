// The owner and the mall manager working on one shop while orders come in:
// a working copy written back never turns back what others changed in the
// counters, and a shop removed meanwhile is not written again.
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

class SharedShop : public Workshop {
 protected:
  void SetUp() override {
    Workshop::SetUp();
    boss_ = manager_in_owner_shop();
    ASSERT_EQ(host_.state(boss_), number(State::kManagerOwnerMenu));
  }

  // What checkout does when an order is placed: the counter advances.
  void place_order() {
    records::Shop s = shop();
    s.last_order_number += 1;
    host_.files().select_file(host_.file(records::kShops));
    char key[30] = "OWNER";
    ASSERT_TRUE(host_.files().get(nullptr, key, 0, host::kEqual));
    ASSERT_TRUE(host_.files().update(&s));
  }

  int boss_ = -1;
};

TEST_F(SharedShop, OrdersPlacedMeanwhileKeepTheirNumber) {
  type("A");
  type("1");
  type("Owner's name");
  host_.type(boss_, "A");
  host_.type(boss_, "2");
  host_.type(boss_, "Manager's text");
  place_order();
  place_order();
  type("x");
  type("x");  // the owner's copy is written
  EXPECT_EQ(+shop().last_order_number, 2);
  host_.type(boss_, "x");
  host_.type(boss_, "x");  // and the manager's
  records::Shop s = shop();
  EXPECT_EQ(+s.last_order_number, 2);
  EXPECT_STREQ(s.text2, "Manager's text");
  // The owner's description-file write also keeps the counter.
  place_order();
  type("G");
  type("OK");
  EXPECT_EQ(+shop().last_order_number, 3);
}

TEST_F(SharedShop, AnOrderPlacedWhileBothEditIsNotTurnedBack) {
  // The shop sells one item, paid by invoice and shipped by ground.
  records::Shop s = shop();
  std::strcpy(s.pay_name[0], "Invoice");
  std::strcpy(s.ship_name[0], "Ground");
  s.ship_first[0] = 500;
  host_.files().select_file(host_.file(records::kShops));
  ASSERT_TRUE(host_.files().get(nullptr, s.shop_key, 0, host::kEqual));
  ASSERT_TRUE(host_.files().update(&s));
  records::Item it = testing::item_record(kOwner, "MAIN", "W1", "Widget", 1000);
  ASSERT_TRUE(testing::insert_record(host_, records::kItems, &it));
  TestUser ann;
  ann.id = "ANN";
  host_.add_user(ann);
  records::Customer c = testing::customer_record("ANN");
  for (records::AddressBlock* b : {&c.billing, &c.shipping})
    testing::put_address(*b, "Ann", "1 Road", "Town", "CA", "90000");
  testing::put_text(c.tax_exemption, "NONE");
  ASSERT_TRUE(testing::insert_record(host_, records::kCustomers, &c));

  for (const char* line : {"A", "1", "Owner's name"}) type(line);
  for (const char* line : {"A", "2", "Manager's text"}) host_.type(boss_, line);

  int shopper = host_.enter_mall("ANN");
  for (const char* line : {"E 1", "B 1", "Y", "1", "Y", "X", "X", "T", "Y", "Y", "1", "1", "Y"})
    host_.type(shopper, line);
  ASSERT_EQ(host_.state(shopper), number(State::kWatchOrder));
  host_.type(shopper, "N");
  ASSERT_EQ(+shop().last_order_number, 1);

  type("x");
  type("x");
  host_.type(boss_, "x");
  host_.type(boss_, "x");
  EXPECT_EQ(+shop().last_order_number, 1);
  EXPECT_STREQ(shop().text2, "Manager's text");
}

TEST_F(SharedShop, OwnerSettingTheNextNumberStillWins) {
  type("A");
  type("8");
  type("500");
  type("x");
  EXPECT_EQ(+shop().last_order_number, 499);
}

TEST_F(SharedShop, DepartmentsAddedMeanwhileAreCounted) {
  type("P");
  type("1");
  type("Cheque");
  type("N");
  host_.type(boss_, "D TOYS");
  host_.type(boss_, "Y");
  host_.type(boss_, "Toys");
  EXPECT_EQ(+shop().department_count, 2);
  type("x");  // the owner's copy still says 1 department
  records::Shop s = shop();
  EXPECT_EQ(+s.department_count, 2);
  EXPECT_STREQ(s.pay_name[0], "Cheque");
  type("I");
  EXPECT_EQ(host_.state(owner_), number(State::kItemDepartmentCode));
}

TEST_F(SharedShop, AShopDeletedMeanwhileIsNotWrittenAgain) {
  type("A");
  type("1");
  type("Too late");
  host_.type(boss_, "K");
  host_.type(boss_, "Y");
  EXPECT_TRUE(Shows(type("x"), said(msg::kRecordGone)));
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));  // the dialogue goes on
  shop();
  EXPECT_FALSE(found_);
}

}  // namespace
}  // namespace quindora::workshop_test
