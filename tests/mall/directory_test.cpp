// The mall directory: department list, a department's shops, all shops, and
// choices by number at page breaks, at the end and typed ahead.
#include "mall/mall_fixture.h"
#include "support/said.h"

namespace quindora::mall {
namespace {

using DirectoryTest = MallTest;

// The manager builds the directory through the dialogue; a shopper then
// reaches the shops by L, by E and by numbers typed ahead.
TEST_F(DirectoryTest, ManagerBuildsTheDirectoryAndAShopperFindsTheShops) {
  int mgr = manager_at_menu();
  create_shop(mgr, "alice");
  create_shop(mgr, "bob");
  create_department(mgr, "toys", "Toys");
  create_department(mgr, "books", "Books");
  create_department(mgr, "gifts", "Gifts");
  link(mgr, "TOYS", {"alice"});
  link(mgr, "BOOKS", {"bob"});
  link(mgr, "GIFTS", {"bob", "alice"});
  EXPECT_EQ(count(records::kShops), 2);
  EXPECT_EQ(count(records::kDepartments), 3);
  EXPECT_EQ(count(records::kLinks), 4);

  int ch = host_.enter_mall("carol");
  // Departments in name order, then the end prompt with the rows shown.
  std::string out = type(ch, "L");
  EXPECT_THAT(out, HasSubstr(said(msg::kDepartmentListHeader)));
  ASSERT_TRUE(
      ShowsInOrder(out, {said(msg::kDepartmentRow, "1|Books"), said(msg::kDepartmentRow, "2|Gifts"),
                         said(msg::kDepartmentRow, "3|Toys")}));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentListEnd, "3")));
  EXPECT_EQ(host_.state(ch), number(State::kDepartmentListEnd));

  // A department's shops, names upper-cased, in the order they were linked.
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr(said(msg::kDepartmentShopsHeader, "GIFTS")));
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "1|BOB BOOKS|"));
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "2|ALICE TOYS|"));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentShopsEnd, "2")));
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kShopFrontMainOnly)));
  EXPECT_THAT(out, HasSubstr("Main department"));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));

  // All shops in name order; a number typed after E opens it at once.
  type(ch, "X");
  out = type(ch, "E");
  EXPECT_THAT(out, HasSubstr(said(msg::kAllShopsHeader)));
  EXPECT_THAT(out, HasSubstr(said(msg::kAllShopsRow, "1|Alice Toys")));
  EXPECT_THAT(out, HasSubstr(said(msg::kAllShopsRow, "2|Bob Books")));
  EXPECT_THAT(out, HasSubstr(said(State::kAllShopsEnd, "2")));
  type(ch, "X");
  out = type(ch, "E 2");
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kAllShopsRow))));
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kShopFrontMainOnly)));
  EXPECT_THAT(out, HasSubstr("Bob Books"));

  // L 3 1: the first shop of the third department, without any list.
  type(ch, "X");
  out = type(ch, "L 3 1");
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kDepartmentRow))));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kDepartmentShopRow))));
  EXPECT_THAT(out, HasSubstr("Alice Toys"));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));

  // L 2 alone lists the second department's shops.
  type(ch, "X");
  out = type(ch, "L 2");
  EXPECT_THAT(out, HasSubstr(said(msg::kDepartmentShopsHeader, "GIFTS")));
  EXPECT_EQ(host_.state(ch), number(State::kDepartmentShopsEnd));
}

TEST_F(DirectoryTest, BadNumbersGiveNotAListNumberAndTheMenuAgain) {
  put_shop("alice", "Alice Toys");
  put_shop("bob", "Bob Books");
  put_department("TOYS", "Toys");
  put_link("TOYS", "alice");
  int ch = host_.enter_mall("carol");
  for (const char* line : {"E 0", "E 3", "E x", "L 2", "L 1 2", "L 1 0"}) {
    std::string out = type(ch, line);
    EXPECT_THAT(out, HasSubstr(said(msg::kNotAListNumber, ""))) << line;
    EXPECT_THAT(out, HasSubstr(said_with_args(msg::kShopperMainMenuShort)))
        << line;  // the short main menu
    EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu)) << line;
  }
  // At an end prompt only the rows listed can be chosen.
  type(ch, "E");
  EXPECT_THAT(type(ch, "3"), HasSubstr(said(msg::kNotAListNumber, "")));
  EXPECT_EQ(host_.state(ch), number(State::kAllShopsEnd));
}

TEST_F(DirectoryTest, EmptyFilesAndEmptyDepartments) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "E"), HasSubstr(said(msg::kNoShops)));
  EXPECT_THAT(type(ch, "L 1"), HasSubstr(said(msg::kNoMallDepartments)));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));

  put_department("TOYS", "Toys");
  // A department without shops: nothing found, back to the main menu; numbers
  // typed ahead for its shops are dropped.
  std::string out = type(ch, "L 1 1");
  EXPECT_THAT(out, HasSubstr(said(msg::kNothingFound)));
  EXPECT_THAT(out, Not(HasSubstr(said(msg::kNotAListNumber, ""))));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
}

TEST_F(DirectoryTest, LinksWhoseShopIsGoneAreNeitherShownNorCounted) {
  put_shop("alice", "Alice Toys");
  put_shop("bob", "Bob Books");
  put_department("TOYS", "Toys");
  put_link("TOYS", "gone");
  put_link("TOYS", "alice");
  put_link("TOYS", "vanished");
  put_link("TOYS", "bob");
  int ch = host_.enter_mall("carol");
  std::string out = type(ch, "L 1");
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "1|ALICE TOYS|"));
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "2|BOB BOOKS|"));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kDepartmentShopRow) + "3|")));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentShopsEnd, "2")));
  EXPECT_THAT(type(ch, "2"), HasSubstr("Bob Books"));

  type(ch, "X");
  EXPECT_THAT(type(ch, "L 1 3"), HasSubstr(said(msg::kNotAListNumber, "")));
  EXPECT_THAT(type(ch, "L 1 2"), HasSubstr("Bob Books"));
}

// Whatever the cart dialogue left in the running totals, a shop chosen from
// any list starts from zero.
TEST_F(DirectoryTest, ChoosingAShopClearsTheRunningTotals) {
  put_shop("alice", "Alice Toys");
  put_department("TOYS", "Toys");
  put_link("TOYS", "alice");
  const std::vector<std::vector<std::string>> ways = {
      {"E 1"}, {"E", "1"}, {"L 1 1"}, {"L", "1", "1"}, {"L 1", "1"}};
  int ch = host_.enter_mall("carol");
  for (const auto& lines : ways) {
    SCOPED_TRACE(lines.front());
    session(ch).goods_total = 1234;
    session(ch).discount_total = 56;
    for (const auto& line : lines) type(ch, line);
    ASSERT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
    EXPECT_EQ(+session(ch).goods_total, 0);
    EXPECT_EQ(+session(ch).discount_total, 0);
    type(ch, "X");
  }
}

// On a 24-line screen the department list and the all-shops list page every
// 18 rows, a department's shop list every 6; a page break comes only when a
// further row exists, and a number can be typed at every break.
TEST_F(DirectoryTest, ListsPageByTheScreenLength) {
  for (int i = 1; i <= 19; ++i) {
    char code[8], name[16];
    std::snprintf(code, sizeof code, "D%02d", i);
    std::snprintf(name, sizeof name, "Dept %02d", i);
    put_department(code, name);
  }
  for (int i = 1; i <= 19; ++i) {
    char key[8], name[16];
    std::snprintf(key, sizeof key, "s%02d", i);
    std::snprintf(name, sizeof name, "Shop %02d", i);
    put_shop(key, name);
    // A link whose shop is gone, right after a full page, adds no empty page.
    if (i == 7) put_link("D01", "gone");
    if (i <= 7) put_link("D01", key);
  }
  for (int i = 1; i <= 6; ++i) put_link("D02", "s0" + std::to_string(i));
  host_.add_user({.id = "tiny", .screen_length = 2});  // 2 stands for 24

  int ch = host_.enter_mall("tiny");
  std::string out = type(ch, "L");
  EXPECT_THAT(out, HasSubstr(said(msg::kDepartmentRow, "18|Dept 18")));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kDepartmentRow) + "19|")));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentListPage, "18")));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr(said(msg::kDepartmentRow, "19|Dept 19")));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentListEnd, "19")));

  // Six shops exactly fill a page: the list ends, no page break.
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "6|SHOP 06|"));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentShopsEnd, "6")));

  type(ch, "X");
  out = type(ch, "L");
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentListPage, "18")));
  out = type(ch, "1");  // chosen at the page break
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "6|SHOP 06|"));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentShopsPage, "6")));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kDepartmentShopRow) + "7|SHOP 07|"));
  EXPECT_THAT(out, HasSubstr(said(State::kDepartmentShopsEnd, "7")));
  EXPECT_THAT(type(ch, "7"), HasSubstr("Shop 07"));

  type(ch, "X");
  out = type(ch, "E");
  EXPECT_THAT(out, HasSubstr(said(msg::kAllShopsRow, "18|Shop 18")));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kAllShopsRow) + "19|")));
  EXPECT_THAT(out, HasSubstr(said(State::kAllShopsPage, "18")));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr(said(msg::kAllShopsRow, "19|Shop 19")));
  EXPECT_THAT(out, HasSubstr(said(State::kAllShopsEnd, "19")));
  type(ch, "X");
  type(ch, "E");
  EXPECT_THAT(type(ch, "5"), HasSubstr("Shop 05"));  // chosen at the page break
}

TEST_F(DirectoryTest, AWideScreenListsAShopALineWithItsDescriptionAndCity) {
  put_department("D01", "Dept 01");
  for (int i = 1; i <= 7; ++i) {
    std::string key = "s0" + std::to_string(i);
    put_shop(key, "Shop 0" + std::to_string(i));
    put_link("D01", key);
  }
  records::Shop city = testing::shop_record("z", "Zed");
  testing::put_text(city.text3, "Troy, NY");
  ASSERT_TRUE(files(records::kShops).insert(&city));
  const struct {
    int width;  // as the terminal said; 0: it said nothing
    std::string department_row;
    std::string department_end;  // six two-line rows fill a 24-line page
    std::string all_shops_row;
  } cases[] = {
      {0, said(msg::kDepartmentShopRow, "1|SHOP 01|Shop 01 sells things"),
       said(State::kDepartmentShopsPage, "6"), said(msg::kAllShopsRow, "8|Zed")},
      {80, said(msg::kDepartmentShopRow, "1|SHOP 01|Shop 01 sells things"),
       said(State::kDepartmentShopsPage, "6"), said(msg::kAllShopsRow, "8|Zed")},
      {132, said(msg::kWideDepartmentShopRow, "1|SHOP 01|Shop 01 sells things|"),
       said(State::kDepartmentShopsEnd, "7"), said(msg::kWideAllShopsRow, "8|Zed||Troy, NY")},
      {1000, said(msg::kWideDepartmentShopRow, "7|SHOP 07|Shop 07 sells things|"),
       said(State::kDepartmentShopsEnd, "7"), said_with_args(msg::kWideAllShopsRow) + "1|Shop 01|"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    int ch = host_.log_on("carol");
    host_.core().set_screen_width(ch, c.width);
    host_.enter_mall_on(ch);
    host_.read(ch);
    std::string out = type(ch, "L 1");
    EXPECT_THAT(out, HasSubstr(c.department_row));
    EXPECT_THAT(out, HasSubstr(c.department_end));
    type(ch, "X");
    EXPECT_THAT(type(ch, "E"), HasSubstr(c.all_shops_row));
    host_.hang_up(ch);
  }
}

}  // namespace
}  // namespace quindora::mall
