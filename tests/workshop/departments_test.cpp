// Shop departments: adding, deleting with the busy check, the listing with
// codes, and the shopper's choice by number.
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

using Departments = Workshop;

TEST_F(Departments, ANewCodeIsOfferedAddedAndCounted) {
  type("D");
  // A code not yet in the shop leads to an offer to create it, shown in capitals however it was
  // typed.
  EXPECT_TRUE(Shows(type("toys"), said(State::kCreateShopDepartment, "TOYS")));
  type("Y");
  EXPECT_EQ(host_.state(owner_), number(State::kShopDepartmentName));
  type("Toys and games for the young and the old alike");  // cut to 30
  EXPECT_EQ(host_.state(owner_), number(State::kShopDepartmentCode));
  ASSERT_TRUE(has_department("TOYS"));
  records::ShopDepartment d;
  // Reads the record that the has_department() lookup left in the shared record area, so no other
  // file operation, such as shop() below, may come in between.
  std::memcpy(&d, host_.files().record_area(), sizeof d);
  // The 30th character is the "a" of "and".
  EXPECT_STREQ(d.name, "Toys and games for the young a");
  EXPECT_EQ(+shop().department_count, 2);
  // An empty line at the offer asks again; N adds nothing.
  type("BOOKS");
  EXPECT_TRUE(Shows(type(""), said(State::kCreateShopDepartment, "BOOKS") + "\n"));
  EXPECT_EQ(host_.state(owner_), number(State::kCreateShopDepartment));
  type("N");
  EXPECT_EQ(host_.state(owner_), number(State::kShopDepartmentCode));
  EXPECT_FALSE(has_department("BOOKS"));
}

TEST_F(Departments, TheMainDepartmentCannotBeDeleted) {
  type("D");
  for (const char* code : {"MAIN", "Main"}) {
    // The refusal comes at the code itself, before any question whether to delete, and in either
    // case of letters.
    EXPECT_TRUE(Shows(type(code), said(msg::kMainDepartmentKept))) << code;
    EXPECT_EQ(host_.state(owner_), number(State::kShopDepartmentCode));
  }
  EXPECT_TRUE(has_department("MAIN"));
}

TEST_F(Departments, DeletingTheLastButMainLeadsItemsStraightToMain) {
  add_department("TOYS", "Toys");
  type("I");
  EXPECT_EQ(host_.state(owner_), number(State::kItemDepartmentCode));
  type("x");
  // One line holds both the menu choice and the answer to the prompt it leads to.
  type("D TOYS");
  EXPECT_EQ(host_.state(owner_), number(State::kDeleteShopDepartment));
  EXPECT_TRUE(Shows(type("Y"), said(msg::kShopDepartmentDeleted)));
  EXPECT_EQ(host_.state(owner_), number(State::kShopDepartmentCode));
  EXPECT_FALSE(has_department("TOYS"));
  EXPECT_EQ(+shop().department_count, 1);
  type("x");
  type("I");
  EXPECT_EQ(host_.state(owner_), number(State::kItemCode));
}

TEST_F(Departments, DeletingWhileAnotherUserIsInADepartmentOfThatCodeWarns) {
  // Another shop's owner works in a department TOYS of their own shop; the
  // warning names them by the sex byte of their account.
  const struct {
    const char* id;
    char sex;
    // The first argument is the name of the department being deleted, "Toys", not the other shop's
    // "Their toys". A sex byte of 0 is worded like 'F'.
    std::string warning;
  } cases[] = {
      {"SUE", 'F', said(msg::kDepartmentInUse, "Toys|SUE|SUE|she")},
      {"BOB", 'M', said(msg::kDepartmentInUse, "Toys|BOB|BOB|he")},
      {"SAM", 0, said(msg::kDepartmentInUse, "Toys|SAM|SAM|she")},
  };
  for (const auto& c : cases) {
    TestUser other;
    other.id = c.id;
    other.sex = c.sex;
    host_.add_user(other);
    put_shop(c.id, "Corner shop");
    put_department(c.id, "TOYS", "Their toys");
    records::Shop theirs = shop(c.id);
    theirs.department_count = 2;
    host_.files().select_file(host_.file(records::kShops));
    ASSERT_TRUE(host_.files().update(&theirs));
    int ch = host_.enter_mall(c.id);
    host_.type(ch, "O");
    host_.type(ch, "I");
    host_.type(ch, "TOYS");
    ASSERT_EQ(host_.state(ch), number(State::kItemCodeOrCopyMove)) << c.id;

    add_department("TOYS", "Toys");
    type("D TOYS");
    EXPECT_TRUE(Shows(type("Y"), c.warning)) << c.id;
    EXPECT_FALSE(has_department("TOYS")) << c.id;  // deleted all the same
    // The key is the shop's user id in 30 bytes, zero-padded, then the department code from offset
    // 30. For SUE, bytes 0 to 2 hold the id and 30 to 33 hold TOYS.
    char key[37] = {};
    std::strncpy(key, c.id, 29);
    std::strncpy(key + 30, "TOYS", 6);
    // The busy check goes by code across shops, but the deletion goes by shop and code, so the
    // other owner's TOYS must still be there.
    EXPECT_TRUE(host_.files().query_key(key, 0, host::kQueryEqual)) << c.id;
    type("x");
    // Takes this user out of their TOYS, so that the next round's warning can only name the next
    // user.
    host_.hang_up(ch);
  }
}

TEST_F(Departments, DepartmentRemovedMeanwhileIsNotDeletedAgain) {
  add_department("TOYS", "Toys");
  type("D TOYS");
  ASSERT_EQ(host_.state(owner_), number(State::kDeleteShopDepartment));
  // A second channel in the same shop deletes TOYS while the owner's own question is still open,
  // so the owner's Y answers for a record that is gone.
  int boss = manager_in_owner_shop();
  host_.type(boss, "D TOYS");
  host_.type(boss, "Y");
  ASSERT_FALSE(has_department("TOYS"));
  EXPECT_TRUE(Shows(type("Y"), said(msg::kRecordGone)));
  EXPECT_EQ(host_.state(owner_), number(State::kShopDepartmentCode));
  // Adding TOYS made the count 2 and the manager's deletion made it 1; a second decrement by the
  // owner's Y would leave 0.
  EXPECT_EQ(+shop().department_count, 1);
}

TEST_F(Departments, HelpListsTheCodesAndAChosenCodeLeadsToItsItems) {
  add_department("TOYS", "Toys");
  type("I");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, said(msg::kShopDepartmentCodesHeader)));
  EXPECT_TRUE(Shows(out, said(msg::kShopDepartmentCodeRow, "MAIN|Main department")));
  EXPECT_TRUE(Shows(out, said(msg::kShopDepartmentCodeRow, "TOYS|Toys")));
  // Both rows were found above, so this compares real positions and checks only their order.
  EXPECT_LT(out.find(said_with_args(msg::kShopDepartmentCodeRow) + "MAIN"),
            out.find(said_with_args(msg::kShopDepartmentCodeRow) + "TOYS"));
  EXPECT_EQ(host_.state(owner_), number(State::kItemDepartmentCode));
  // Unlike under D, an unknown code is not offered for creation here; the prompt stays and takes
  // the next code.
  EXPECT_TRUE(Shows(type("GAMES"), said(msg::kNothingFound)));
  type("toys");
  EXPECT_EQ(host_.state(owner_), number(State::kItemCodeOrCopyMove));
}

TEST_F(Departments, ShopperChoosesADepartmentByItsNumber) {
  // Together with MAIN this makes five departments, so the valid list numbers are 1 to 5.
  for (const char* code : {"TOYS", "BOOKS", "TOOLS", "FOOD"}) add_department(code, code);
  TestUser shopper;
  shopper.id = "ANN";
  host_.add_user(shopper);
  int ann = host_.enter_mall("ANN");
  host_.type(ann, "E");  // all shops
  std::string out = host_.type(ann, "1");
  EXPECT_TRUE(Shows(out, said(msg::kShopDepartmentsHeader)));
  EXPECT_TRUE(Shows(out, said(msg::kShopDepartmentRow, "1|Main department")));
  EXPECT_TRUE(Shows(out, said(msg::kShopDepartmentRow, "5|FOOD")));
  ASSERT_EQ(host_.state(ann), number(State::kDepartmentNumber));
  EXPECT_TRUE(Shows(host_.type(ann, "6"), said(msg::kNotAListNumber, "5")));
  // Shoppers choose by number only: even an existing code is refused, with the highest number in
  // the message.
  EXPECT_TRUE(Shows(host_.type(ann, "toys"), said(msg::kNotAListNumber, "5")));
  // Numbers follow the order of adding, not the alphabet: MAIN is 1, TOYS 2 and FOOD, added last,
  // 5.
  EXPECT_TRUE(Shows(host_.type(ann, "2"), "TOYS"));
  EXPECT_EQ(host_.state(ann), number(State::kShopFront));
}

}  // namespace
}  // namespace quindora::workshop_test
