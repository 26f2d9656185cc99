// Item search across all shops in name order, a screen at a time.
#include <cstdio>

#include "core/host_core.h"
#include "mall/mall_fixture.h"

namespace quindora::mall {
namespace {

class SearchTest : public MallTest {
 protected:
  SearchTest() {
    put_shop("alice", "Alice Toys");
    put_shop("bob", "Bob Books");
    put_item("alice", "MAIN", "A1", "Yo-yo", 250);
    put_item("bob", "MAIN", "B1", "Atlas", 1999);
    put_item("alice", "MAIN", "A2", "kite", 1000);
    put_item("bob", "MAIN", "B2", "Kite book", 705);
    put_item("gone", "MAIN", "G1", "Kitchen scale", 100);  // its shop is gone
  }

  // `n` items "Zone 01".. in bob's shop at the end of the file, each
  // followed in name order by one of a shop that is gone; pages of 10 rows
  // for "dave".
  void put_pieces(int n) {
    host_.add_user({.id = "dave", .screen_length = 16});
    for (int i = 1; i <= n; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Zone %02d", i);
      put_item("bob", "MAIN", "P" + std::to_string(i), name, 100 * i);
      put_item("gone", "MAIN", "Q" + std::to_string(i), std::string(name) + "x", 1);
    }
  }

  static std::string piece_row(int row, int piece) {
    char text[64];
    std::snprintf(text, sizeof text, "{292|%d|Zone %02d|Bob Books|%d.00}", row, piece, piece);
    return text;
  }
};

TEST_F(SearchTest, ListsFromTheFirstNameAtOrAfterTheTextToTheEnd) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "I"), HasSubstr("{53}"));
  std::string out = type(ch, "KIT");  // sorts before "kite", after "Atlas"
  EXPECT_THAT(out, HasSubstr("{294}"));
  EXPECT_THAT(out, Not(HasSubstr("Atlas")));
  EXPECT_THAT(out, Not(HasSubstr("Kitchen scale")));
  ASSERT_TRUE(
      ShowsInOrder(out, {"{292|1|kite|Alice Toys|10.00}", "{292|2|Kite book|Bob Books|7.05}",
                         "{292|3|Yo-yo|Alice Toys|2.50}", "{291|3}"}));
  EXPECT_EQ(host_.state(ch), 291);
  // Nothing runs on after the call: the page was written within it.
  EXPECT_EQ(session(ch).flags & records::kAnyListing, 0);
  // X leaves the end of the list for the menu the search came from, which
  // names the shop of the last row.
  EXPECT_THAT(type(ch, "X"), HasSubstr("{31|Alice Toys|"));
  EXPECT_EQ(host_.state(ch), 30);

  // Letter case does not matter, and a typed-ahead I takes its text too.
  out = type(ch, "I yo-YO");
  EXPECT_THAT(out, HasSubstr("{292|1|Yo-yo|Alice Toys|2.50}"));
  EXPECT_THAT(out, Not(HasSubstr("kite")));
}

// Pages of the user's screen length less six; the items of a shop that is
// gone take neither a row nor a number. A list that fills its last page
// exactly ends there, without an empty page after it.
struct PagingCase {
  int pieces;
  std::vector<std::string> prompts;  // after the search, then after each Enter
};

class SearchPaging : public SearchTest, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(SearchPaging, PagesByTheScreenLength) {
  const PagingCase& c = GetParam();
  put_pieces(c.pieces);
  int ch = host_.enter_mall("dave");
  std::string out = type(ch, "I zone");
  int piece = 1;
  for (size_t page = 0; page < c.prompts.size(); ++page) {
    SCOPED_TRACE(page);
    bool last = page + 1 == c.prompts.size();
    if (page > 0) out = type(ch, "");
    int rows = last ? (c.pieces - 1) % 10 + 1 : 10;
    for (int row = 1; row <= rows; ++row, ++piece)
      EXPECT_THAT(out, HasSubstr(piece_row(row, piece)));
    EXPECT_THAT(out, Not(HasSubstr("|Zone " + std::to_string(piece))));
    EXPECT_THAT(out, Not(HasSubstr("x|")));
    EXPECT_THAT(out, HasSubstr(c.prompts[page]));
    EXPECT_EQ(host_.state(ch), last ? 291 : 290);
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, SearchPaging,
                         ::testing::Values(PagingCase{10, {"{291|10}"}},
                                           PagingCase{11, {"{290|10}", "{291|1}"}},
                                           PagingCase{23, {"{290|10}", "{290|10}", "{291|3}"}}));

// The choice at a page: a number shows that row's item in its shop and
// department, ready for the cart; a number off the page is refused; another
// text searches again; X stops.
TEST_F(SearchTest, TheChoiceAtAPage) {
  put_pieces(23);
  put_shop("toys", "Toy Town", 3);
  put_shop_department("toys", "MAIN", "Main department");
  put_shop_department("toys", "GAME", "Games");
  put_item("toys", "GAME", "T1", "Zone 11a", 425);
  int ch = host_.enter_mall("dave");
  type(ch, "I zone");
  std::string out = type(ch, "");
  EXPECT_THAT(out, HasSubstr("{292|2|Zone 11a|Toy Town|4.25}"));
  EXPECT_THAT(out, HasSubstr("{290|10}"));
  for (const char* bad : {"0", "11", "99999999999"}) {
    SCOPED_TRACE(bad);
    out = type(ch, bad);
    EXPECT_THAT(out, HasSubstr("{214|10}"));
    EXPECT_THAT(out, HasSubstr("{290|10}"));
    EXPECT_EQ(host_.state(ch), 290);
  }
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr("{152|Zone 11a||4.25}"));
  EXPECT_THAT(out, HasSubstr("{154}"));
  EXPECT_EQ(host_.state(ch), 154);
  EXPECT_STREQ(session(ch).shop_key, "toys");
  EXPECT_STREQ(session(ch).department_code, "GAME");
  EXPECT_STREQ(session(ch).department_name, "Games");
  EXPECT_EQ(session(ch).menu_state, 144);
  // Left out of the cart, the item's department is listed, and X leads to
  // its shop's menu.
  out = type(ch, "N");
  EXPECT_THAT(out, HasSubstr("{149|1|Zone 11a|4.25}"));
  EXPECT_EQ(host_.state(ch), 151);
  EXPECT_THAT(type(ch, "X"), HasSubstr("{145|Toy Town|Games}"));

  // Another text at a page prompt is a new search; X stops the list.
  type(ch, "X");
  type(ch, "I zone");
  out = type(ch, "Zone 2");
  EXPECT_THAT(out, HasSubstr(piece_row(1, 20)));
  EXPECT_THAT(out, HasSubstr("{291|4}"));
  out = type(ch, "X");
  EXPECT_THAT(out, HasSubstr("{31|Bob Books|"));
  EXPECT_EQ(host_.state(ch), 30);
}

// A number chosen after the page's items went away names nothing now.
TEST_F(SearchTest, AChoiceAfterThePageChangedIsRefused) {
  int ch = host_.enter_mall("carol");
  type(ch, "I kite");
  records::Item key = testing::item_record("bob", "MAIN", "B2", "", 0);
  auto& f = files(records::kItems);
  ASSERT_TRUE(f.acquire(nullptr, &key, 0, host::kEqual));
  ASSERT_TRUE(f.delete_current());
  std::string out = type(ch, "3");  // the page had three rows; two are left
  EXPECT_THAT(out, HasSubstr("{214|3}"));
  EXPECT_EQ(host_.state(ch), 291);
  EXPECT_THAT(type(ch, "2"), HasSubstr("{152|Yo-yo||2.50}"));
}

TEST_F(SearchTest, TextBeyondEveryNameFindsNothing) {
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  std::string out = type(ch, "zzz");
  EXPECT_THAT(out, HasSubstr("{56}"));
  EXPECT_THAT(out, HasSubstr("{53}"));
  EXPECT_EQ(host_.state(ch), 53);
  EXPECT_THAT(type(ch, "?"), HasSubstr("{52}"));
  EXPECT_EQ(host_.state(ch), 53);
}

// The last names of the file: one row and the end prompt; names followed
// only by items of shops that are gone find nothing.
TEST_F(SearchTest, AtTheEndOfTheFile) {
  put_item("gone", "MAIN", "G2", "Zebra", 100);
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  std::string out = type(ch, "yo-yo");
  EXPECT_THAT(out, HasSubstr("{292|1|Yo-yo|Alice Toys|2.50}"));
  EXPECT_THAT(out, HasSubstr("{291|1}"));
  EXPECT_EQ(host_.state(ch), 291);
  out = type(ch, "yz");
  EXPECT_THAT(out, HasSubstr("{56}"));
  EXPECT_THAT(out, Not(HasSubstr("Zebra")));
  EXPECT_EQ(host_.state(ch), 53);
}

}  // namespace
}  // namespace quindora::mall
