// Copying and moving items from another department into the current one.
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

// A shop with departments MAIN and TOYS; TOYS holds A1, B1 and C1, MAIN
// holds its own A1. The owner is at the item code prompt of MAIN.
class CopyMove : public Workshop {
 protected:
  void SetUp() override {
    Workshop::SetUp();
    add_department("TOYS", "Toys");
    add_item("TOYS", "A1", "Toy A1", "1");
    add_item("TOYS", "B1", "Toy B1", "2");
    add_item("TOYS", "C1", "Toy C1", "3");
    add_item("MAIN", "A1", "Main A1", "9");
    type("I");
    type("MAIN");
    ASSERT_EQ(host_.state(owner_), number(State::kItemCodeOrCopyMove));
  }

  std::string name_of(const char* department, const char* code) {
    records::Item it;
    return item(department, code, &it) ? std::string(it.head.name) : "(none)";
  }
};

TEST_F(CopyMove, CopiedItemsExistInBothDepartments) {
  type("C");
  EXPECT_EQ(host_.state(owner_), number(State::kCopySourceDepartment));
  type("toys");
  EXPECT_EQ(host_.state(owner_), number(State::kCopyItemCode));
  EXPECT_TRUE(Shows(type("b1"), said(msg::kItemCopied)));
  EXPECT_TRUE(Shows(type("C1"), said(msg::kItemCopied)));
  // A copy stays at the code prompt, so several items can be copied in a row until x.
  EXPECT_EQ(host_.state(owner_), number(State::kCopyItemCode));
  EXPECT_EQ(name_of("MAIN", "B1"), "Toy B1");
  EXPECT_EQ(name_of("TOYS", "B1"), "Toy B1");
  records::Item it;
  ASSERT_TRUE(item("MAIN", "C1", &it));
  // C1 was entered with price "3", stored as 300, so this shows that the copy carries more than
  // code and name.
  EXPECT_EQ(+it.head.price, 300);
  type("x");
  EXPECT_EQ(host_.state(owner_), number(State::kItemCodeOrCopyMove));
  std::string out = type("?");
  // The expected text stops after the name, leaving the row's later fields unchecked.
  EXPECT_TRUE(Shows(out, said_with_args(msg::kOwnerItemRow) + "B1|Toy B1|"));
  EXPECT_TRUE(Shows(out, said_with_args(msg::kOwnerItemRow) + "C1|Toy C1|"));
}

TEST_F(CopyMove, MovedItemLeavesTheSourceDepartment) {
  type("M");
  type("TOYS");
  ASSERT_EQ(host_.state(owner_), number(State::kMoveItemCode));
  EXPECT_TRUE(Shows(type("B1"), said(msg::kItemMoved)));
  EXPECT_EQ(name_of("MAIN", "B1"), "Toy B1");
  // The check that tells a move from a copy, which would pass the one above as well.
  EXPECT_EQ(name_of("TOYS", "B1"), "(none)");
}

TEST_F(CopyMove, ACodeAlreadyInTheCurrentDepartmentChangesNothing) {
  for (const char* start : {"C", "M"}) {
    type(start);
    type("TOYS");
    EXPECT_TRUE(Shows(type("A1"), said(msg::kCopyMoveFailed))) << start;
    // The two A1 items have different names, so an overwritten target or a lost source would show
    // up here.
    EXPECT_EQ(name_of("MAIN", "A1"), "Main A1") << start;
    EXPECT_EQ(name_of("TOYS", "A1"), "Toy A1") << start;
    // Back to the item code prompt, where the next round's M is read as a command and not as an
    // item code.
    type("x");
  }
}

TEST_F(CopyMove, UnknownSourcesAndCodesAreRefused) {
  put_shop("SUE", "Sue's Corner");
  put_department("SUE", "GARDEN", "Garden");
  type("C");
  // GARDEN exists, but only in Sue's shop: the source is looked up among the current shop's
  // departments.
  EXPECT_TRUE(Shows(type("garden"), said(msg::kNoSuchSourceDepartment, "GARDEN")));
  EXPECT_TRUE(Shows(type("main"), said(msg::kSourceIsHere)));
  EXPECT_EQ(host_.state(owner_), number(State::kCopySourceDepartment));
  type("TOYS");
  // A code missing from the source gets the same message as one already present in the target.
  EXPECT_TRUE(Shows(type("Z9"), said(msg::kCopyMoveFailed)));
  EXPECT_EQ(host_.state(owner_), number(State::kCopyItemCode));
  EXPECT_EQ(name_of("MAIN", "Z9"), "(none)");
}

TEST_F(CopyMove, HelpListsTheSourceDepartmentsItems) {
  type("C");
  EXPECT_TRUE(Shows(type("?"), said(msg::kShopDepartmentCodeRow, "TOYS|Toys")));
  type("TOYS");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, said_with_args(msg::kOwnerItemRow) + "A1|Toy A1|"));
  EXPECT_TRUE(Shows(out, said_with_args(msg::kOwnerItemRow) + "C1|Toy C1|"));
  // Both departments have an A1; only the name proves that the list comes from the source and not
  // from MAIN.
  EXPECT_EQ(out.find("Main A1"), std::string::npos);
}

}  // namespace
}  // namespace quindora::workshop_test
