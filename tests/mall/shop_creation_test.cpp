// Shop creation from the account record, the manager's way into any shop,
// and the manager's list of all shops.
#include "mall/mall_fixture.h"
#include "support/said.h"

namespace quindora::mall {
namespace {

using ShopCreationTest = MallTest;

TEST_F(ShopCreationTest, NewShopTakesTheAccountTextsAndItsMainDepartment) {
  put_shop_department("bob", "MAIN", "Bob's main");  // another shop's department
  int ch = manager_at_menu();
  EXPECT_THAT(type(ch, "M"), HasSubstr(said(State::kShopUserId)));
  EXPECT_THAT(type(ch, "alice"), HasSubstr(said(State::kCreateShop, "alice")));
  EXPECT_EQ(count(records::kShops), 0);
  std::string out = type(ch, "Y");
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kManagerOwnerMenu)));
  EXPECT_THAT(out, HasSubstr("Alice Toys"));
  EXPECT_EQ(host_.state(ch), number(State::kManagerOwnerMenu));

  records::Shop shop;
  ASSERT_TRUE(get_shop("alice", &shop));
  EXPECT_STREQ(shop.name, "Alice Toys");
  EXPECT_STREQ(shop.text2, "2 Elm Road");
  EXPECT_STREQ(shop.text3, "Springfield");
  EXPECT_STREQ(shop.text4, "555-0101");
  EXPECT_EQ(+shop.department_count, 1);
  int32_t last_order = shop.last_order_number;
  EXPECT_EQ(last_order, 0);
  EXPECT_EQ(shop.description_file[0], '\0');

  records::ShopDepartment main_dept;
  char key[37] = "alice";
  std::memcpy(key + 30, "MAIN", 5);
  ASSERT_TRUE(files(records::kShopDepartments).acquire(&main_dept, key, 0, host::kEqual));
  EXPECT_STREQ(main_dept.name, "Main department");
  EXPECT_EQ(count(records::kShopDepartments), 2);
}

// An id no account has is refused with the reason, at both prompts that
// take a user id.
TEST_F(ShopCreationTest, AnUnknownUserIdIsNamedInTheRefusal) {
  put_department("TOYS", "Toys");
  int ch = manager_at_menu();
  type(ch, "M");
  EXPECT_THAT(type(ch, "nobody"),
              HasSubstr(said(msg::kNoSuchUser, "nobody") + "\n" + said(State::kShopUserId)));
  EXPECT_EQ(host_.state(ch), number(State::kShopUserId));
  type(ch, "X");
  type(ch, "L");
  type(ch, "TOYS");
  EXPECT_EQ(host_.state(ch), number(State::kLinkShopUserId));
  EXPECT_THAT(type(ch, "nobody"), HasSubstr(said(msg::kNoSuchUser, "nobody") + "\n" +
                                            said_with_args(State::kLinkShopUserId)));
  EXPECT_EQ(host_.state(ch), number(State::kLinkShopUserId));
}

// A user without a company text still gets a shop whose title names them.
TEST_F(ShopCreationTest, AShopWithoutACompanyTextIsNamedForItsOwner) {
  host_.add_user({.id = "nell", .full_name = "Nell Nash", .company = ""});
  int ch = manager_at_menu();
  type(ch, "M");
  type(ch, "nell");
  type(ch, "Y");
  records::Shop shop;
  ASSERT_TRUE(get_shop("nell", &shop));
  EXPECT_STREQ(shop.name, "Nell Nash");
}

TEST_F(ShopCreationTest, AnEarlierShopsDepartmentsAreFoundAndCounted) {
  put_shop_department("alice", "MAIN", "Old main");
  put_shop_department("alice", "TOYS", "Toys");
  put_shop_department("bob", "BOOKS", "Books");
  int ch = manager_at_menu();
  type(ch, "M");
  type(ch, "alice");
  type(ch, "Y");
  records::Shop shop;
  ASSERT_TRUE(get_shop("alice", &shop));
  EXPECT_EQ(+shop.department_count, 2);
  EXPECT_EQ(count(records::kShopDepartments), 3);  // the old main one kept
}

TEST_F(ShopCreationTest, ExistingShopOpensItsOwnerMenuAndNWritesNothing) {
  put_shop("bob", "Bob Books");
  int ch = manager_at_menu();
  type(ch, "M");
  std::string out = type(ch, "bob");
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kManagerOwnerMenu)));
  EXPECT_THAT(out, HasSubstr("Bob Books"));
  EXPECT_EQ(host_.state(ch), number(State::kManagerOwnerMenu));

  type(ch, "X");
  type(ch, "O");
  type(ch, "M");
  type(ch, "alice");
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(State::kShopUserId)));
  EXPECT_EQ(host_.state(ch), number(State::kShopUserId));
  EXPECT_EQ(count(records::kShops), 1);
  EXPECT_EQ(count(records::kShopDepartments), 0);

  // A user the host does not know: the prompt again, nothing of our own.
  out = type(ch, "nobody");
  EXPECT_EQ(host_.state(ch), number(State::kShopUserId));
  EXPECT_THAT(out, HasSubstr(said(State::kShopUserId)));
  EXPECT_THAT(out, Not(HasSubstr(said_any(msg::kNoAccountRecord))));

  // A unique beginning finds the user; several matches are the host's to list.
  EXPECT_THAT(type(ch, "ali"), HasSubstr(said(State::kCreateShop, "alice")));
  type(ch, "N");
  host_.add_user({.id = "bobby"});
  out = type(ch, "bo Y");
  EXPECT_THAT(out, HasSubstr("bobby"));
  EXPECT_THAT(out, Not(HasSubstr(said_any(State::kCreateShop))));
  EXPECT_THAT(out, Not(HasSubstr(said_any(State::kManagerOwnerMenu))));
  EXPECT_EQ(host_.state(ch), number(State::kShopUserId));
  EXPECT_EQ(count(records::kShops), 1);
}

TEST_F(ShopCreationTest, QuestionMarkListsEveryShopAndLeavesTheLastInTheSession) {
  int ch = manager_at_menu();
  type(ch, "M");
  EXPECT_THAT(type(ch, "?"), HasSubstr(said(msg::kNoShops)));

  put_shop("bob", "Bob Books");
  put_shop("alice", "Alice Toys");
  std::string out = type(ch, "?");
  EXPECT_THAT(out, HasSubstr(said(msg::kManagerShopsHeader)));
  ASSERT_TRUE(ShowsInOrder(out, {said_with_args(msg::kManagerShopRow) + "alice|Alice Toys|",
                                 said_with_args(msg::kManagerShopRow) + "bob|Bob Books|"}));
  EXPECT_EQ(host_.state(ch), number(State::kShopUserId));

  // The shop listed last is the one the link prompt names.
  type(ch, "X");
  type(ch, "L");
  put_department("TOYS", "Toys");
  EXPECT_THAT(type(ch, "TOYS"), HasSubstr(said(State::kLinkShopUserId, "Toys|bob")));
}

}  // namespace
}  // namespace quindora::mall
