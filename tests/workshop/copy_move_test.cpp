// Copying and moving items from another department into the current one.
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
    ASSERT_EQ(host_.state(owner_), 123);
  }

  // Reads the item file directly, past the dialogue. A failed lookup gives "(none)", so one
  // comparison covers both absence and a wrong name.
  std::string name_of(const char* department, const char* code) {
    records::Item it;
    return item(department, code, &it) ? std::string(it.head.name) : "(none)";
  }
};

TEST_F(CopyMove, CopiedItemsExistInBothDepartments) {
  type("C");
  EXPECT_EQ(host_.state(owner_), 126);
  type("toys");
  EXPECT_EQ(host_.state(owner_), 124);
  // The small b1 finds B1, and the prompt stays at 124 after a copy, so C1 can follow without
  // another C.
  EXPECT_TRUE(Shows(type("b1"), "{130}"));
  EXPECT_TRUE(Shows(type("C1"), "{130}"));
  EXPECT_EQ(host_.state(owner_), 124);
  EXPECT_EQ(name_of("MAIN", "B1"), "Toy B1");
  EXPECT_EQ(name_of("TOYS", "B1"), "Toy B1");
  records::Item it;
  ASSERT_TRUE(item("MAIN", "C1", &it));
  EXPECT_EQ(+it.head.price, 300);
  type("x");
  EXPECT_EQ(host_.state(owner_), 123);
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, "{134|B1|Toy B1|"));
  EXPECT_TRUE(Shows(out, "{134|C1|Toy C1|"));
}

TEST_F(CopyMove, MovedItemLeavesTheSourceDepartment) {
  type("M");
  type("TOYS");
  // Moving has its own code prompt, 125, where copying uses 124.
  ASSERT_EQ(host_.state(owner_), 125);
  EXPECT_TRUE(Shows(type("B1"), "{129}"));
  EXPECT_EQ(name_of("MAIN", "B1"), "Toy B1");
  EXPECT_EQ(name_of("TOYS", "B1"), "(none)");
}

TEST_F(CopyMove, ACodeAlreadyInTheCurrentDepartmentChangesNothing) {
  // A1 exists on both sides under different names, so an overwrite or a lost source would show in
  // either name. The x leaves the code prompt before the next letter is typed.
  for (const char* start : {"C", "M"}) {
    type(start);
    type("TOYS");
    EXPECT_TRUE(Shows(type("A1"), "{128}")) << start;
    EXPECT_EQ(name_of("MAIN", "A1"), "Main A1") << start;
    EXPECT_EQ(name_of("TOYS", "A1"), "Toy A1") << start;
    type("x");
  }
}

TEST_F(CopyMove, UnknownSourcesAndCodesAreRefused) {
  // GARDEN exists, but only in SUE's shop, so the source must be looked up under the owner's own
  // key. MAIN is refused with another message because it is the current department.
  put_shop("SUE", "Sue's Corner");
  put_department("SUE", "GARDEN", "Garden");
  type("C");
  EXPECT_TRUE(Shows(type("garden"), "{227|GARDEN}"));
  EXPECT_TRUE(Shows(type("main"), "{228}"));
  EXPECT_EQ(host_.state(owner_), 126);
  type("TOYS");
  EXPECT_TRUE(Shows(type("Z9"), "{128}"));
  EXPECT_EQ(host_.state(owner_), 124);
  EXPECT_EQ(name_of("MAIN", "Z9"), "(none)");
}

TEST_F(CopyMove, HelpListsTheSourceDepartmentsItems) {
  type("C");
  EXPECT_TRUE(Shows(type("?"), "{67|TOYS|Toys}"));
  type("TOYS");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, "{134|A1|Toy A1|"));
  EXPECT_TRUE(Shows(out, "{134|C1|Toy C1|"));
  EXPECT_EQ(out.find("Main A1"), std::string::npos);
}

}  // namespace
}  // namespace quindora::workshop_test
