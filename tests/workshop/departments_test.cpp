// Shop departments: adding, deleting with the busy check, the listing with
// codes, and the shopper's choice by number.
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

using Departments = Workshop;

// The name is cut to 30 characters, which ends it at "young a".
TEST_F(Departments, ANewCodeIsOfferedAddedAndCounted) {
  type("D");
  EXPECT_TRUE(Shows(type("toys"), "{60|TOYS}"));
  type("Y");
  EXPECT_EQ(host_.state(owner_), 64);
  type("Toys and games for the young and the old alike");  // cut to 30
  EXPECT_EQ(host_.state(owner_), 59);
  ASSERT_TRUE(has_department("TOYS"));
  records::ShopDepartment d;
  // has_department has just selected the department file, so its record area is copied here,
  // before shop() turns to another file.
  std::memcpy(&d, host_.files().record_area(), sizeof d);
  EXPECT_STREQ(d.name, "Toys and games for the young a");
  // The main department counts too: 1 + 1 = 2.
  EXPECT_EQ(+shop().department_count, 2);
  // An empty line at the offer asks again; N adds nothing.
  type("BOOKS");
  EXPECT_TRUE(Shows(type(""), "{60|BOOKS}\n"));
  EXPECT_EQ(host_.state(owner_), 60);
  type("N");
  EXPECT_EQ(host_.state(owner_), 59);
  EXPECT_FALSE(has_department("BOOKS"));
}

TEST_F(Departments, TheMainDepartmentCannotBeDeleted) {
  type("D");
  for (const char* code : {"MAIN", "Main"}) {
    EXPECT_TRUE(Shows(type(code), "{226}")) << code;
    EXPECT_EQ(host_.state(owner_), 59);
  }
  EXPECT_TRUE(has_department("MAIN"));
}

TEST_F(Departments, DeletingTheLastButMainLeadsItemsStraightToMain) {
  add_department("TOYS", "Toys");
  type("I");
  EXPECT_EQ(host_.state(owner_), 58);
  type("x");
  type("D TOYS");
  EXPECT_EQ(host_.state(owner_), 62);
  EXPECT_TRUE(Shows(type("Y"), "{63}"));
  EXPECT_EQ(host_.state(owner_), 59);
  EXPECT_FALSE(has_department("TOYS"));
  EXPECT_EQ(+shop().department_count, 1);
  type("x");
  type("I");
  EXPECT_EQ(host_.state(owner_), 122);
}

TEST_F(Departments, DeletingWhileAnotherUserIsInADepartmentOfThatCodeWarns) {
  // Another shop's owner works in a department TOYS of their own shop; the
  // warning names them by the sex byte of their account.
  const struct {
    const char* id;
    char sex;
    const char* warning;
  } cases[] = {
      {"SUE", 'F', "{225|Toys|SUE|SUE|she}"},
      {"BOB", 'M', "{225|Toys|BOB|BOB|he}"},
      {"SAM", 0, "{225|Toys|SAM|SAM|she}"},
  };
  // Each round adds the owner's TOYS again, since the round before deleted it. The x brings the
  // owner back to the menu for that, and the hang-up takes the other user out of their TOYS before
  // the next case.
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
    ASSERT_EQ(host_.state(ch), 123) << c.id;

    add_department("TOYS", "Toys");
    type("D TOYS");
    EXPECT_TRUE(Shows(type("Y"), c.warning)) << c.id;
    EXPECT_FALSE(has_department("TOYS")) << c.id;  // deleted all the same
    // Built by hand because has_department looks only in the owner's shop. The shop key fills
    // bytes 0 to 29 and the code starts at 30; the zeroed buffer supplies the padding. The other
    // shop's TOYS must survive the deletion.
    char key[37] = {};
    std::strncpy(key, c.id, 29);
    std::strncpy(key + 30, "TOYS", 6);
    EXPECT_TRUE(host_.files().query_key(key, 0, host::kQueryEqual)) << c.id;
    type("x");
    host_.hang_up(ch);
  }
}

// Two sessions race: the owner waits at the confirmation while the manager deletes the same
// department. The late Y must find the record gone and leave the count alone; taking one off twice
// would turn 2 into 0 instead of 1.
TEST_F(Departments, DepartmentRemovedMeanwhileIsNotDeletedAgain) {
  add_department("TOYS", "Toys");
  type("D TOYS");
  ASSERT_EQ(host_.state(owner_), 62);
  int boss = manager_in_owner_shop();
  host_.type(boss, "D TOYS");
  host_.type(boss, "Y");
  ASSERT_FALSE(has_department("TOYS"));
  EXPECT_TRUE(Shows(type("Y"), "{229}"));
  EXPECT_EQ(host_.state(owner_), 59);
  EXPECT_EQ(+shop().department_count, 1);
}

TEST_F(Departments, HelpListsTheCodesAndAChosenCodeLeadsToItsItems) {
  add_department("TOYS", "Toys");
  type("I");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, "{66}"));
  EXPECT_TRUE(Shows(out, "{67|MAIN|Main department}"));
  EXPECT_TRUE(Shows(out, "{67|TOYS|Toys}"));
  EXPECT_LT(out.find("{67|MAIN"), out.find("{67|TOYS"));
  EXPECT_EQ(host_.state(owner_), 58);
  // An unknown code is refused and the prompt stays, so the next line is again read as a
  // department code.
  EXPECT_TRUE(Shows(type("GAMES"), "{56}"));
  type("toys");
  EXPECT_EQ(host_.state(owner_), 123);
}

TEST_F(Departments, ShopperChoosesADepartmentByItsNumber) {
  // Added out of alphabetical order on purpose: the shopper's numbers follow the order of adding,
  // so MAIN is 1, TOYS 2 and FOOD 5. Sorted by code, BOOKS would come first.
  for (const char* code : {"TOYS", "BOOKS", "TOOLS", "FOOD"}) add_department(code, code);
  TestUser shopper;
  shopper.id = "ANN";
  host_.add_user(shopper);
  int ann = host_.enter_mall("ANN");
  host_.type(ann, "E");  // all shops
  std::string out = host_.type(ann, "1");
  EXPECT_TRUE(Shows(out, "{68}"));
  EXPECT_TRUE(Shows(out, "{69|1|Main department}"));
  EXPECT_TRUE(Shows(out, "{69|5|FOOD}"));
  ASSERT_EQ(host_.state(ann), 70);
  EXPECT_TRUE(Shows(host_.type(ann, "6"), "{214|5}"));
  // The shopper answers by number only. A valid code such as toys gets the same refusal as 6, one
  // past the last of the five.
  EXPECT_TRUE(Shows(host_.type(ann, "toys"), "{214|5}"));
  EXPECT_TRUE(Shows(host_.type(ann, "2"), "TOYS"));
  EXPECT_EQ(host_.state(ann), 144);
}

}  // namespace
}  // namespace quindora::workshop_test
