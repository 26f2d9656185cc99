// The mall manager's departments and the links between departments and shops.
#include "mall/mall_fixture.h"
#include "support/said.h"

namespace quindora::mall {
namespace {

class DepartmentsAdminTest : public MallTest {
 protected:
  bool get_department(const char* code, records::MallDepartment* d) {
    char key[7] = {};
    std::strncpy(key, code, sizeof key - 1);
    return files(records::kDepartments).acquire(d, key, 0, host::kEqual);
  }
};

TEST_F(DepartmentsAdminTest, CreateRenameAndDeleteByCode) {
  int ch = manager_at_menu();
  type(ch, "C");
  // Lower case is stored upper case; a longer code is cut to six characters.
  EXPECT_THAT(type(ch, "toysandgames"), HasSubstr(said(State::kCreateMallDepartment, "TOYSAN")));
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(State::kMallDepartmentCode)));
  EXPECT_EQ(count(records::kDepartments), 0);

  type(ch, "toys");
  EXPECT_EQ(host_.state(ch), number(State::kCreateMallDepartment));
  type(ch, "Y");
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentName));
  type(ch, "Toys and Games");
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  records::MallDepartment d;
  ASSERT_TRUE(get_department("TOYS", &d));
  EXPECT_STREQ(d.name, "Toys and Games");

  EXPECT_THAT(type(ch, "Toys"),
              HasSubstr(said(State::kRenameMallDepartment, "TOYS|Toys and Games")));
  type(ch, "Games");
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  ASSERT_TRUE(get_department("TOYS", &d));
  EXPECT_STREQ(d.name, "Games");
  EXPECT_EQ(count(records::kDepartments), 1);

  // D deletes, in either case, once the manager confirms that the
  // department lists shops; the department's links stay.
  put_shop("alice", "Alice Toys");
  put_link("TOYS", "alice");
  type(ch, "TOYS");
  EXPECT_THAT(type(ch, "d"), HasSubstr(said(State::kDeleteMallDepartment, "TOYS|1")));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(msg::kMallDepartmentDeleted)));
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  EXPECT_FALSE(get_department("TOYS", &d));
  EXPECT_EQ(count(records::kLinks), 1);

  // X at the name prompt goes back to the code prompt, creating nothing.
  type(ch, "NEW");
  type(ch, "Y");
  type(ch, "X");
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  EXPECT_EQ(count(records::kDepartments), 0);
}

// A department that lists shops is deleted only when the manager says yes;
// N goes back to its name, an empty department goes at once.
TEST_F(DepartmentsAdminTest, DeletingADepartmentThatListsShopsAsksFirst) {
  put_department("TOYS", "Toys");
  put_department("GAMES", "Games");
  put_shop("alice", "Alice Toys");
  put_shop("bob", "Bob's Games");
  put_link("TOYS", "alice");
  put_link("TOYS", "bob");
  put_link("GAMES", "bob");
  int ch = manager_at_menu();
  type(ch, "C");
  type(ch, "TOYS");
  EXPECT_THAT(type(ch, "D"), HasSubstr(said(State::kDeleteMallDepartment, "TOYS|2")));
  EXPECT_EQ(host_.state(ch), number(State::kDeleteMallDepartment));
  EXPECT_THAT(type(ch, "N"), HasSubstr(said(State::kRenameMallDepartment, "TOYS|Toys")));
  EXPECT_EQ(count(records::kDepartments), 2);
  type(ch, "D");
  EXPECT_THAT(type(ch, "?"), HasSubstr(said(msg::kYesNoHelp)));
  type(ch, "Y");
  records::MallDepartment d;
  EXPECT_FALSE(get_department("TOYS", &d));
  EXPECT_TRUE(get_department("GAMES", &d));
  put_department("EMPTY", "Empty");
  type(ch, "EMPTY");
  std::string out = type(ch, "D");
  EXPECT_THAT(out, HasSubstr(said(msg::kMallDepartmentDeleted)));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(State::kDeleteMallDepartment))));
}

// Another manager deleted the department while this one typed its new name:
// nothing is written back, and the user is told.
TEST_F(DepartmentsAdminTest, RenameOfADepartmentDeletedMeanwhileWritesNothing) {
  host_.add_user({.id = "boss", .keys = {quindora::testing::kManagerKey}});
  put_department("TOYS", "Toys");
  int ch = manager_at_menu();
  type(ch, "C");
  type(ch, "TOYS");
  int other = host_.enter_mall("boss");
  type(other, "O");
  type(other, "C");
  type(other, "TOYS");
  type(other, "D");
  std::string out = type(ch, "Games");
  EXPECT_THAT(out, HasSubstr(said(msg::kRecordGone)));
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  EXPECT_EQ(count(records::kDepartments), 0);
}

// Another manager created the same code while this one typed its name: the
// first department stays as it is, and the user is told nothing was saved.
TEST_F(DepartmentsAdminTest, CreatingACodeAnotherManagerCreatedMeanwhileWritesNothing) {
  host_.add_user({.id = "boss", .keys = {quindora::testing::kManagerKey}});
  int ch = manager_at_menu();
  type(ch, "C");
  type(ch, "TOYS");
  type(ch, "Y");
  ASSERT_EQ(host_.state(ch), number(State::kMallDepartmentName));
  int other = host_.enter_mall("boss");
  type(other, "O");
  type(other, "C");
  type(other, "TOYS");
  type(other, "Y");
  type(other, "Toys and Games");
  std::string out = type(ch, "Games");
  EXPECT_THAT(out, HasSubstr(said(msg::kRecordAdded)));
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  records::MallDepartment d;
  ASSERT_TRUE(get_department("TOYS", &d));
  EXPECT_STREQ(d.name, "Toys and Games");
  EXPECT_EQ(count(records::kDepartments), 1);
}

TEST_F(DepartmentsAdminTest, ShopsAreLinkedAndUnlinkedOneAfterAnother) {
  put_shop("alice", "Alice Toys");
  put_shop("bob", "Bob Books");
  put_department("TOYS", "Toys");
  int ch = manager_at_menu();
  type(ch, "L");
  std::string out = type(ch, "GAMES");
  EXPECT_THAT(out, HasSubstr(said(msg::kNoSuchMallDepartment, "GAMES")));
  EXPECT_EQ(host_.state(ch), number(State::kLinkDepartmentCode));

  EXPECT_THAT(type(ch, "toys"), HasSubstr(said_with_args(State::kLinkShopUserId) + "Toys|"));
  EXPECT_THAT(type(ch, "alice"), HasSubstr(said(State::kLinkShop, "Toys|alice")));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(msg::kShopLinked)));
  EXPECT_EQ(host_.state(ch), number(State::kLinkShopUserId));
  type(ch, "bob Y");  // the answer typed ahead
  EXPECT_EQ(count(records::kLinks), 2);

  // A shop already in the department is offered for removal, never linked twice.
  EXPECT_THAT(type(ch, "alice"), HasSubstr(said(State::kUnlinkShop, "Toys|alice")));
  EXPECT_THAT(type(ch, "Y"), HasSubstr(said(msg::kShopUnlinked)));
  EXPECT_EQ(count(records::kLinks), 1);
  EXPECT_THAT(type(ch, "bob"), HasSubstr(said(State::kUnlinkShop, "Toys|bob")));
  type(ch, "N");
  EXPECT_EQ(count(records::kLinks), 1);

  // A known user without a shop, and a user the host does not know.
  EXPECT_THAT(type(ch, "carol"), HasSubstr(said(msg::kUserHasNoShop, "carol")));
  out = type(ch, "nobody");
  EXPECT_THAT(out, Not(HasSubstr(said_any(msg::kUserHasNoShop))));
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kLinkShopUserId)));
  EXPECT_EQ(host_.state(ch), number(State::kLinkShopUserId));

  type(ch, "X");
  EXPECT_EQ(host_.state(ch), number(State::kLinkDepartmentCode));
}

TEST_F(DepartmentsAdminTest, QuestionMarkListsTheDepartmentsWithTheirCodes) {
  int ch = manager_at_menu();
  type(ch, "C");
  EXPECT_THAT(type(ch, "?"), HasSubstr(said(msg::kNoMallDepartments)));
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));

  put_department("TOYS", "Toys");
  put_department("BOOKS", "Books");
  std::string out = type(ch, "?");
  EXPECT_THAT(out, HasSubstr(said(msg::kManagerDepartmentsHeader)));
  std::string toys = said(msg::kManagerDepartmentRow, "TOYS|Toys");
  ASSERT_TRUE(ShowsInOrder(out, {said(msg::kManagerDepartmentRow, "BOOKS|Books"), toys}));
  EXPECT_THAT(out.substr(out.find(toys)), HasSubstr(said(State::kMallDepartmentCode)));
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
}

}  // namespace
}  // namespace quindora::mall
