// Item search across all shops, by words or by first letters, a screen at
// a time.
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

TEST_F(SearchTest, ByLettersListsFromTheFirstNameAtOrAfterThemToTheEnd) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "I"), HasSubstr("{53}"));
  std::string out = type(ch, "KIT*");  // sorts before "kite", after "Atlas"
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
  out = type(ch, "I yo-YO *");
  EXPECT_THAT(out, HasSubstr("{292|1|Yo-yo|Alice Toys|2.50}"));
  EXPECT_THAT(out, Not(HasSubstr("kite")));
}

// A name is found by its letters typed without their accents or case, and
// shown with them; the shop of an owner whose id has an accent is entered
// from the row.
TEST_F(SearchTest, ByLettersFindsANameTypedWithoutItsAccents) {
  put_shop("zo\xc3\xab", "Caf\xc3\xa9 Zo\xc3\xab");
  put_item("zo\xc3\xab", "MAIN", "Z1", "Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65 dish", 1200);
  // Between the two in byte order, after the dish once accents fold.
  put_item("alice", "MAIN", "A3", "Cress seeds", 150);
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  std::string out = type(ch, "CREME BRULEE*");
  ASSERT_TRUE(
      ShowsInOrder(out, {"{292|1|Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65 dish|Caf\xc3\xa9 "
                         "Zo\xc3\xab|12.00}",
                         "{292|2|Cress seeds|Alice Toys|1.50}", "{292|3|kite|Alice Toys|10.00}"}))
      << out;
  EXPECT_THAT(type(ch, "1"), HasSubstr("Cr\xc3\xa8me br\xc3\xbbl\xc3\xa9\x65 dish"));
  EXPECT_EQ(std::string(session(ch).shop.name), "Caf\xc3\xa9 Zo\xc3\xab");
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
  out = type(ch, "Zone 2*");
  EXPECT_THAT(out, HasSubstr(piece_row(1, 20)));
  EXPECT_THAT(out, HasSubstr("{291|4}"));
  out = type(ch, "X");
  EXPECT_THAT(out, HasSubstr("{31|Bob Books|"));
  EXPECT_EQ(host_.state(ch), 30);
}

// A number chosen after the page's items went away names nothing now, also
// when an item went without the workshop (its words are still filed).
TEST_F(SearchTest, AChoiceAfterThePageChangedIsRefused) {
  for (const char* text : {"I kite*", "I kite"}) {
    SCOPED_TRACE(text);
    if (text[6] == 0) put_item("bob", "MAIN", "B2", "Kite book", 705);  // the second round
    int ch = host_.enter_mall("carol");
    std::string out = type(ch, text);
    EXPECT_THAT(out, HasSubstr("{292|1|kite|Alice Toys|10.00}"));
    EXPECT_THAT(out, HasSubstr("{292|2|Kite book|Bob Books|7.05}"));
    records::Item key = testing::item_record("bob", "MAIN", "B2", "", 0);
    auto& f = files(records::kItems);
    ASSERT_TRUE(f.acquire(nullptr, &key, 0, host::kEqual));
    ASSERT_TRUE(f.delete_current());
    int rows = session(ch).row_counter;
    out = type(ch, std::to_string(rows));
    EXPECT_THAT(out, HasSubstr("{214|" + std::to_string(rows) + "}"));
    EXPECT_EQ(host_.state(ch), 291);
    EXPECT_THAT(type(ch, "1"), HasSubstr("{152|kite||10.00}"));
    host_.hang_up(ch);
  }
}

TEST_F(SearchTest, TextBeyondEveryNameFindsNothing) {
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  std::string out = type(ch, "zzz*");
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
  std::string out = type(ch, "yo-yo*");
  EXPECT_THAT(out, HasSubstr("{292|1|Yo-yo|Alice Toys|2.50}"));
  EXPECT_THAT(out, HasSubstr("{291|1}"));
  EXPECT_EQ(host_.state(ch), 291);
  out = type(ch, "yz*");
  EXPECT_THAT(out, HasSubstr("{56}"));
  EXPECT_THAT(out, Not(HasSubstr("Zebra")));
  EXPECT_EQ(host_.state(ch), 53);
}

// Words are found anywhere in names and descriptions, whole, case and
// accents aside; items with every word in the name come first, each group
// in name order; items of shops that are gone are left out.
TEST_F(SearchTest, ByWordsInNamesAndDescriptions) {
  put_item("alice", "MAIN", "T1", "Stoneware Teapot", 3200, "Glazed; holds a litre.");
  put_item("bob", "MAIN", "T2", "Tea cosy", 900, "Keeps a TEAPOT warm");
  put_item("bob", "MAIN", "T3", "Teapot stand", 450);
  put_item("alice", "MAIN", "T4", "Café crème cups", 1200, "Small, for espresso");
  put_item("bob", "MAIN", "T5", "Petite table", 5000, "A small folding table, light and  handy");
  put_item("gone", "MAIN", "T6", "Teapot of a shop gone", 1);
  const struct {
    const char* text;
    std::vector<std::string> rows;  // names in order; none: nothing found
  } cases[] = {
      {"teapot", {"Stoneware Teapot", "Teapot stand", "Tea cosy"}},
      {"TEAPOT stand", {"Teapot stand"}},
      {"warm teapot", {"Tea cosy"}},
      {"tea", {"Tea cosy"}},  // whole words: not "teapot"
      {"cafe CRÈME", {"Café crème cups"}},
      {"small", {"Café crème cups", "Petite table"}},
      {"small folding table", {"Petite table"}},
      {"table table", {"Petite table"}},
      {"teapot lid", {}},
      {"-- !", {}},
  };
  int ch = host_.enter_mall("carol");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    type(ch, "I");
    std::string out = type(ch, c.text);
    if (c.rows.empty()) {
      EXPECT_THAT(out, HasSubstr("{56}"));
      EXPECT_THAT(out, Not(HasSubstr("{294}")));
      EXPECT_EQ(host_.state(ch), 53);
      type(ch, "X");
      continue;
    }
    std::vector<std::string> shown;
    for (size_t at = out.find("{292|"); at != std::string::npos; at = out.find("{292|", at + 1)) {
      size_t name = out.find('|', at + 5) + 1;
      shown.push_back(out.substr(name, out.find('|', name) - name));
    }
    EXPECT_EQ(shown, c.rows);
    EXPECT_THAT(out, HasSubstr("{291|" + std::to_string(c.rows.size()) + "}"));
    type(ch, "X");
  }
  // A row chosen from a word search is that item.
  type(ch, "I");
  type(ch, "teapot");
  EXPECT_THAT(type(ch, "3"), HasSubstr("{152|Tea cosy|Keeps a TEAPOT warm|9.00}"));
}

// Later pages of a word search go on where the page before ended, from the
// name matches into the others.
TEST_F(SearchTest, ByWordsPageOnAcrossBothGroups) {
  host_.add_user({.id = "dave", .screen_length = 16});  // pages of 10 rows
  for (int i = 1; i <= 12; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Lamp %02d", i);
    put_item("bob", "MAIN", "L" + std::to_string(i), name, 100);
    put_item("alice", "MAIN", "D" + std::to_string(i), "Desk " + std::to_string(i), 100,
             "Has a lamp");
  }
  int ch = host_.enter_mall("dave");
  std::string out = type(ch, "I lamp");
  EXPECT_THAT(out, HasSubstr("{292|10|Lamp 10|"));
  EXPECT_THAT(out, HasSubstr("{290|10}"));
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr("{292|1|Lamp 11|"));
  EXPECT_THAT(out, HasSubstr("{292|3|Desk 1|"));
  EXPECT_THAT(out, HasSubstr("{292|10|Desk 5|"));  // name order: 1, 10, 11, 12, 2, ...
  out = type(ch, "");
  EXPECT_THAT(out, HasSubstr("{292|4|Desk 9|"));
  EXPECT_THAT(out, HasSubstr("{291|4}"));
  EXPECT_THAT(type(ch, "4"), HasSubstr("{152|Desk 9|Has a lamp|"));
}

// Two common words that meet in few items: the lamps come after more items
// of each word alone (in name order) than a page may pass over, and are
// found at once all the same.
TEST_F(SearchTest, ByWordsFindsFewItemsBehindManyOfEachWord) {
  ASSERT_TRUE(host_.core().store().begin());  // one commit for them all
  for (int i = 0; i < 1100; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Amber basket %04d", i);
    put_item("bob", "MAIN", "A" + std::to_string(i), name, 100);
    std::snprintf(name, sizeof name, "Zinc lamp %04d", i);
    put_item("bob", "MAIN", "Z" + std::to_string(i), name, 100);
  }
  ASSERT_TRUE(host_.core().store().commit());
  put_item("alice", "MAIN", "L1", "Amber lamp", 700);
  put_item("alice", "MAIN", "L2", "Lamp shade", 300, "in amber glass");
  int ch = host_.enter_mall("carol");
  std::string out = type(ch, "I lamp amber");
  EXPECT_THAT(out, HasSubstr("{292|1|Amber lamp|Alice Toys|7.00}"));
  EXPECT_THAT(out, HasSubstr("{292|2|Lamp shade|Alice Toys|3.00}"));
  EXPECT_THAT(out, HasSubstr("{291|2}"));
}

// A line typed while a page is still going out stops the list and shows the
// search prompt again; the line itself is dropped, not searched for.
TEST_F(SearchTest, ALineTypedWhileThePageRunsStopsIt) {
  put_pieces(23);
  const struct {
    std::vector<std::string> before;  // lines typed and answered first
    std::string search, ahead;        // then these two typed at once
  } cases[] = {
      {{"I"}, "zone", "L"},
      {{"I"}, "zone*", "kite"},
      {{"I", "zone"}, "", "3"},
      {{"I", "zone"}, "kite", "X"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search + "/" + c.ahead);
    int ch = host_.enter_mall("dave");
    for (const std::string& line : c.before) type(ch, line);
    host_.core().line(ch, c.search);
    host_.core().line(ch, c.ahead);
    host_.settle();
    std::string out = host_.read(ch);
    EXPECT_THAT(out, HasSubstr("{292|1|"));
    EXPECT_THAT(out, Not(HasSubstr("{290|")));
    EXPECT_THAT(out, Not(HasSubstr("{152|")));
    EXPECT_THAT(out.substr(out.rfind('{')), StartsWith("{53}"));
    EXPECT_EQ(host_.state(ch), 53);
    EXPECT_EQ(session(ch).flags & records::kAnyListing, 0);
    EXPECT_EQ(host_.core().channel_record(ch).flags & host::kChanSearchList, 0);
    // The next line is a search again.
    EXPECT_THAT(type(ch, "kite"), HasSubstr("{292|1|kite|"));
    host_.hang_up(ch);
  }
}

}  // namespace
}  // namespace quindora::mall
