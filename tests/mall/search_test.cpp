// Item search across all shops in name order.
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
};

TEST_F(SearchTest, ListsFromTheFirstNameAtOrAfterTheTextToTheEnd) {
  int ch = host_.enter_mall("carol");
  EXPECT_THAT(type(ch, "I"), HasSubstr("{53}"));
  std::string out = type(ch, "KIT");  // sorts before "kite", after "Atlas"
  EXPECT_THAT(out, HasSubstr("{54}"));
  EXPECT_THAT(out, Not(HasSubstr("Atlas")));
  EXPECT_THAT(out, Not(HasSubstr("Kitchen scale")));
  const char* yoyo = "{55|Yo-yo|Alice Toys|2.50}";
  ASSERT_TRUE(
      ShowsInOrder(out, {"{55|kite|Alice Toys|10.00}", "{55|Kite book|Bob Books|7.05}", yoyo}));
  // The end of the file leads back to the menu the search came from, which
  // names the shop of the last row.
  EXPECT_THAT(out.substr(out.find(yoyo)), HasSubstr("{31|Alice Toys|"));
  EXPECT_EQ(host_.state(ch), 30);

  // Letter case does not matter, and a typed-ahead I takes its text too.
  out = type(ch, "I yo-YO");
  EXPECT_THAT(out, HasSubstr("{55|Yo-yo|Alice Toys|2.50}"));
  EXPECT_THAT(out, Not(HasSubstr("kite")));
}

// A line typed while the rows are written stops the list; the search prompt
// comes back and the line is not taken as a new search text.
TEST_F(SearchTest, ATypedLineStopsTheList) {
  int ch = host_.enter_mall("carol");
  type(ch, "I");
  host_.core().line(ch, "atlas");
  host_.step_events(1);
  host_.core().line(ch, "zzz");
  host_.settle();
  std::string out = host_.read(ch);
  EXPECT_THAT(out, HasSubstr("{55|Atlas|Bob Books|19.99}"));
  EXPECT_THAT(out, Not(HasSubstr("Yo-yo")));
  EXPECT_THAT(out, Not(HasSubstr("{56}")));
  EXPECT_THAT(out.substr(out.rfind('{')), StartsWith("{53}"));
  EXPECT_EQ(host_.state(ch), 53);
  // The next line is a search text again.
  EXPECT_THAT(type(ch, "yo"), HasSubstr("{55|Yo-yo|Alice Toys|2.50}"));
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

}  // namespace
}  // namespace quindora::mall
