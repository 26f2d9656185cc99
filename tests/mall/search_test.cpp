// Item search across all shops in name order, a screen at a time.
#include <cstdio>

#include "core/host_core.h"
#include "mall/mall_fixture.h"
#include "support/said.h"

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
    char args[64];
    std::snprintf(args, sizeof args, "%d|Zone %02d|Bob Books|%d.00", row, piece, piece);
    return said(msg::kSearchRow, args);
  }
};

TEST_F(SearchTest, ListsFromTheFirstNameAtOrAfterTheTextToTheEnd) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "I"), HasSubstr(said(State::kSearchText)));
  std::string out = type(ch, "KIT");  // sorts before "kite", after "Atlas"
  EXPECT_THAT(out, HasSubstr(said(msg::kSearchHeader)));
  EXPECT_THAT(out, Not(HasSubstr("Atlas")));
  EXPECT_THAT(out, Not(HasSubstr("Kitchen scale")));
  ASSERT_TRUE(ShowsInOrder(
      out, {said(msg::kSearchRow, "1|kite|Alice Toys|10.00"),
            said(msg::kSearchRow, "2|Kite book|Bob Books|7.05"),
            said(msg::kSearchRow, "3|Yo-yo|Alice Toys|2.50"), said(State::kSearchEnd, "3")}));
  EXPECT_EQ(host_.state(ch), number(State::kSearchEnd));
  // Nothing runs on after the call: the page was written within it.
  EXPECT_EQ(session(ch).flags & records::kAnyListing, 0);
  // X leaves the end of the list for the menu the search came from, which
  // names the shop of the last row.
  EXPECT_THAT(type(ch, "X"), HasSubstr(said_with_args(msg::kShopperMainMenuShort) + "Alice Toys|"));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));

  // Letter case does not matter, and a typed-ahead I takes its text too.
  out = type(ch, "I yo-YO");
  EXPECT_THAT(out, HasSubstr(said(msg::kSearchRow, "1|Yo-yo|Alice Toys|2.50")));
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
    EXPECT_EQ(host_.state(ch), number(last ? State::kSearchEnd : State::kSearchPage));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SearchPaging,
    ::testing::Values(PagingCase{10, {said(State::kSearchEnd, "10")}},
                      PagingCase{11,
                                 {said(State::kSearchPage, "10"), said(State::kSearchEnd, "1")}},
                      PagingCase{23,
                                 {said(State::kSearchPage, "10"), said(State::kSearchPage, "10"),
                                  said(State::kSearchEnd, "3")}}));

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
  EXPECT_THAT(out, HasSubstr(said(msg::kSearchRow, "2|Zone 11a|Toy Town|4.25")));
  EXPECT_THAT(out, HasSubstr(said(State::kSearchPage, "10")));
  for (const char* bad : {"0", "11", "99999999999"}) {
    SCOPED_TRACE(bad);
    out = type(ch, bad);
    EXPECT_THAT(out, HasSubstr(said(msg::kNotAListNumber, "10")));
    EXPECT_THAT(out, HasSubstr(said(State::kSearchPage, "10")));
    EXPECT_EQ(host_.state(ch), number(State::kSearchPage));
  }
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemDetail, "Zone 11a||4.25")));
  EXPECT_THAT(out, HasSubstr(said(State::kAddToCart)));
  EXPECT_EQ(host_.state(ch), number(State::kAddToCart));
  EXPECT_STREQ(session(ch).shop_key, "toys");
  EXPECT_STREQ(session(ch).department_code, "GAME");
  EXPECT_STREQ(session(ch).department_name, "Games");
  EXPECT_EQ(session(ch).menu_state, number(State::kShopFront));
  // Left out of the cart, the item's department is listed, and X leads to
  // its shop's menu.
  out = type(ch, "N");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "1|Zone 11a|4.25")));
  EXPECT_EQ(host_.state(ch), number(State::kItemListEnd));
  EXPECT_THAT(type(ch, "X"), HasSubstr(said(msg::kShopFrontShort, "Toy Town|Games")));

  // Another text at a page prompt is a new search; X stops the list.
  type(ch, "X");
  type(ch, "I zone");
  out = type(ch, "Zone 2");
  EXPECT_THAT(out, HasSubstr(piece_row(1, 20)));
  EXPECT_THAT(out, HasSubstr(said(State::kSearchEnd, "4")));
  out = type(ch, "X");
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kShopperMainMenuShort) + "Bob Books|"));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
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
  EXPECT_THAT(out, HasSubstr(said(msg::kNotAListNumber, "3")));
  EXPECT_EQ(host_.state(ch), number(State::kSearchEnd));
  EXPECT_THAT(type(ch, "2"), HasSubstr(said(msg::kItemDetail, "Yo-yo||2.50")));
}

TEST_F(SearchTest, TextBeyondEveryNameFindsNothing) {
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  std::string out = type(ch, "zzz");
  EXPECT_THAT(out, HasSubstr(said(msg::kNothingFound)));
  EXPECT_THAT(out, HasSubstr(said(State::kSearchText)));
  EXPECT_EQ(host_.state(ch), number(State::kSearchText));
  EXPECT_THAT(type(ch, "?"), HasSubstr(said(msg::kSearchHelp)));
  EXPECT_EQ(host_.state(ch), number(State::kSearchText));
}

// The last names of the file: one row and the end prompt; names followed
// only by items of shops that are gone find nothing.
TEST_F(SearchTest, AtTheEndOfTheFile) {
  put_item("gone", "MAIN", "G2", "Zebra", 100);
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  std::string out = type(ch, "yo-yo");
  EXPECT_THAT(out, HasSubstr(said(msg::kSearchRow, "1|Yo-yo|Alice Toys|2.50")));
  EXPECT_THAT(out, HasSubstr(said(State::kSearchEnd, "1")));
  EXPECT_EQ(host_.state(ch), number(State::kSearchEnd));
  out = type(ch, "yz");
  EXPECT_THAT(out, HasSubstr(said(msg::kNothingFound)));
  EXPECT_THAT(out, Not(HasSubstr("Zebra")));
  EXPECT_EQ(host_.state(ch), number(State::kSearchText));
}

}  // namespace
}  // namespace quindora::mall
