// The mall directory: department list, a department's shops, all shops, and
// choices by number at page breaks, at the end and typed ahead.
#include "mall/mall_fixture.h"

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
  EXPECT_THAT(out, HasSubstr("{38}"));
  ASSERT_TRUE(ShowsInOrder(out, {"{39|1|Books}", "{39|2|Gifts}", "{39|3|Toys}"}));
  EXPECT_THAT(out, HasSubstr("{42|3}"));
  EXPECT_EQ(host_.state(ch), 42);

  // A department's shops, names upper-cased, in the order they were linked.
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr("{47|GIFTS}"));
  EXPECT_THAT(out, HasSubstr("{48|1|BOB BOOKS|"));
  EXPECT_THAT(out, HasSubstr("{48|2|ALICE TOYS|"));
  EXPECT_THAT(out, HasSubstr("{44|2}"));
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr("{146|"));
  EXPECT_THAT(out, HasSubstr("Main department"));
  EXPECT_EQ(host_.state(ch), 146);

  // All shops in name order; a number typed after E opens it at once.
  type(ch, "X");
  out = type(ch, "E");
  EXPECT_THAT(out, HasSubstr("{45}"));
  EXPECT_THAT(out, HasSubstr("{46|1|Alice Toys}"));
  EXPECT_THAT(out, HasSubstr("{46|2|Bob Books}"));
  EXPECT_THAT(out, HasSubstr("{51|2}"));
  type(ch, "X");
  out = type(ch, "E 2");
  EXPECT_THAT(out, Not(HasSubstr("{46|")));
  EXPECT_THAT(out, HasSubstr("{146|"));
  EXPECT_THAT(out, HasSubstr("Bob Books"));

  // L 3 1: the first shop of the third department, without any list.
  type(ch, "X");
  out = type(ch, "L 3 1");
  EXPECT_THAT(out, Not(HasSubstr("{39|")));
  EXPECT_THAT(out, Not(HasSubstr("{48|")));
  EXPECT_THAT(out, HasSubstr("Alice Toys"));
  EXPECT_EQ(host_.state(ch), 146);

  // L 2 alone lists the second department's shops.
  type(ch, "X");
  out = type(ch, "L 2");
  EXPECT_THAT(out, HasSubstr("{47|GIFTS}"));
  EXPECT_EQ(host_.state(ch), 44);
}

TEST_F(DirectoryTest, BadNumbersGiveError214AndTheMenuAgain) {
  put_shop("alice", "Alice Toys");
  put_shop("bob", "Bob Books");
  put_department("TOYS", "Toys");
  put_link("TOYS", "alice");
  int ch = host_.enter_mall("carol");
  for (const char* line : {"E 0", "E 3", "E x", "L 2", "L 1 2", "L 1 0"}) {
    std::string out = type(ch, line);
    EXPECT_THAT(out, HasSubstr("{214|}")) << line;
    EXPECT_THAT(out, HasSubstr("{31|")) << line;  // the short main menu
    EXPECT_EQ(host_.state(ch), 30) << line;
  }
  // At an end prompt only the rows listed can be chosen.
  type(ch, "E");
  EXPECT_THAT(type(ch, "3"), HasSubstr("{214|}"));
  EXPECT_EQ(host_.state(ch), 51);
}

TEST_F(DirectoryTest, EmptyFilesAndEmptyDepartments) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "E"), HasSubstr("{71}"));
  EXPECT_THAT(type(ch, "L 1"), HasSubstr("{76}"));
  EXPECT_EQ(host_.state(ch), 30);

  put_department("TOYS", "Toys");
  // A department without shops: message 56, back to the main menu; numbers
  // typed ahead for its shops are dropped.
  std::string out = type(ch, "L 1 1");
  EXPECT_THAT(out, HasSubstr("{56}"));
  EXPECT_THAT(out, Not(HasSubstr("{214|}")));
  EXPECT_EQ(host_.state(ch), 30);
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
  EXPECT_THAT(out, HasSubstr("{48|1|ALICE TOYS|"));
  EXPECT_THAT(out, HasSubstr("{48|2|BOB BOOKS|"));
  EXPECT_THAT(out, Not(HasSubstr("{48|3|")));
  EXPECT_THAT(out, HasSubstr("{44|2}"));
  EXPECT_THAT(type(ch, "2"), HasSubstr("Bob Books"));

  type(ch, "X");
  EXPECT_THAT(type(ch, "L 1 3"), HasSubstr("{214|}"));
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
    ASSERT_EQ(host_.state(ch), 146);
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
  EXPECT_THAT(out, HasSubstr("{39|18|Dept 18}"));
  EXPECT_THAT(out, Not(HasSubstr("{39|19|")));
  EXPECT_THAT(out, HasSubstr("{41|18}"));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr("{39|19|Dept 19}"));
  EXPECT_THAT(out, HasSubstr("{42|19}"));

  // Six shops exactly fill a page: the list ends, no page break.
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr("{48|6|SHOP 06|"));
  EXPECT_THAT(out, HasSubstr("{44|6}"));

  type(ch, "X");
  out = type(ch, "L");
  EXPECT_THAT(out, HasSubstr("{41|18}"));
  out = type(ch, "1");  // chosen at the page break
  EXPECT_THAT(out, HasSubstr("{48|6|SHOP 06|"));
  EXPECT_THAT(out, HasSubstr("{43|6}"));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr("{48|7|SHOP 07|"));
  EXPECT_THAT(out, HasSubstr("{44|7}"));
  EXPECT_THAT(type(ch, "7"), HasSubstr("Shop 07"));

  type(ch, "X");
  out = type(ch, "E");
  EXPECT_THAT(out, HasSubstr("{46|18|Shop 18}"));
  EXPECT_THAT(out, Not(HasSubstr("{46|19|")));
  EXPECT_THAT(out, HasSubstr("{50|18}"));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr("{46|19|Shop 19}"));
  EXPECT_THAT(out, HasSubstr("{51|19}"));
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
    const char* department_row;
    const char* department_end;  // six two-line rows fill a 24-line page
    const char* all_shops_row;
  } cases[] = {
      {0, "{48|1|SHOP 01|Shop 01 sells things}", "{43|6}", "{46|8|Zed}"},
      {80, "{48|1|SHOP 01|Shop 01 sells things}", "{43|6}", "{46|8|Zed}"},
      {132, "{300|1|SHOP 01|Shop 01 sells things|}", "{44|7}", "{301|8|Zed||Troy, NY}"},
      {1000, "{300|7|SHOP 07|Shop 07 sells things|}", "{44|7}", "{301|1|Shop 01|"},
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
