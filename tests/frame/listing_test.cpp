// Listings paced by host events: paging, the end, interruption, and the
// text display driven by the same status handler.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "frame_fixture.h"
#include "support/said.h"

namespace quindora::frame::test {
namespace {

// Mall departments "Dept 01".. in name order, so row n is "Dept n".
void put_departments(testing::TestHost& host, int n) {
  for (int i = 1; i <= n; ++i) {
    std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    records::MallDepartment d = testing::mall_department_record("D" + number, "Dept " + number);
    ASSERT_TRUE(testing::insert_record(host, records::kDepartments, &d));
  }
}

class Listing : public FrameTest {
 protected:
  void add_departments(int n) { put_departments(host_, n); }
  static std::string row(int n) {
    return said_with_args(msg::kDepartmentRow) + std::to_string(n) + "|";
  }
};

// One host per screen length: the module serves one host at a time.
TEST(ListingPages, PagesByTheScreenLength) {
  struct Case {
    int screen;
    int rows;
    State stop;  // page full or end, after the last row shown
    int last_shown;
  } cases[] = {
      {24, 18, State::kDepartmentListEnd, 18},   // exactly one page: ends, no page break
      {24, 19, State::kDepartmentListPage, 18},  // one more: the page is full first
      {2, 19, State::kDepartmentListPage, 18},   // 2 stands for 24
      {16, 11, State::kDepartmentListPage, 10}, {40, 34, State::kDepartmentListEnd, 34},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.screen) + " " + std::to_string(c.rows));
    testing::TestHost host;
    std::string id = "u" + std::to_string(c.screen);
    host.add_user({.id = id, .screen_length = c.screen});
    put_departments(host, c.rows);
    int ch = host.enter_mall(id);
    host.read(ch);
    std::string out = host.type(ch, "L");
    EXPECT_HAS(out, said_with_args(msg::kDepartmentRow) + std::to_string(c.last_shown) + "|");
    EXPECT_LACKS(out, said_with_args(msg::kDepartmentRow) + std::to_string(c.last_shown + 1) + "|");
    EXPECT_HAS(out, said(c.stop, std::to_string(c.last_shown)));
    EXPECT_EQ(host.state(ch), number(c.stop));
  }
}

TEST_F(Listing, EmptyLineAtAPageBreakShowsTheNextPage) {
  add_departments(40);
  int ch = enter("ann");
  EXPECT_HAS(host_.type(ch, "L"), said(State::kDepartmentListPage, "18"));
  std::string out = host_.type(ch, "");
  EXPECT_HAS(out, row(19));
  EXPECT_HAS(out, row(36));
  EXPECT_HAS(out, said(State::kDepartmentListPage, "36"));
  EXPECT_LACKS(out, row(37));
  out = host_.type(ch, "");
  EXPECT_HAS(out, row(40));
  EXPECT_HAS(out, said(State::kDepartmentListEnd, "40"));
  EXPECT_EQ(+session(ch).page_start_row, 36);
}

// The all-shops list and the shopper's item list page the same way: each
// page-full state takes an empty line as "the next page".
TEST_F(Listing, EveryPagedListContinuesOnAnEmptyLine) {
  for (int i = 1; i <= 19; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    add_shop(("shop" + n).c_str(), ("Shop " + n).c_str());
    records::Item item = testing::item_record("shop01", "MAIN", "C" + n, "Item " + n, 0);
    insert(records::kItems, &item);
  }
  struct Case {
    std::vector<std::string> start;  // lines that start the list
    std::string row;                 // the row message, before its number
    State page_full, ended;
  } cases[] = {
      {{"E"}, said_with_args(msg::kAllShopsRow), State::kAllShopsPage, State::kAllShopsEnd},
      {{"E 1", "B"}, said_with_args(msg::kItemRow), State::kItemListPage, State::kItemListEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(number(c.page_full));
    int ch = enter("ann");
    std::string out;
    for (const std::string& line : c.start) out = host_.type(ch, line);
    EXPECT_HAS(out, c.row + "18|");
    EXPECT_LACKS(out, c.row + "19|");
    EXPECT_HAS(out, said(c.page_full, "18"));
    EXPECT_EQ(host_.state(ch), number(c.page_full));
    out = host_.type(ch, "");
    EXPECT_HAS(out, c.row + "19|");
    EXPECT_LACKS(out, c.row + "1|");
    EXPECT_HAS(out, said(c.ended, "19"));
    EXPECT_EQ(host_.state(ch), number(c.ended));
    host_.hang_up(ch);
  }
}

TEST_F(Listing, ATypedLineStopsTheListingAndShowsThePromptAgain) {
  add_departments(15);
  int ch = enter("ann");
  host_.core().line(ch, "L");
  host_.step_events(3);
  host_.core().line(ch, "2");  // a line typed while rows are written
  host_.settle();
  std::string out = host_.read(ch);
  EXPECT_HAS(out, row(1));
  EXPECT_LACKS(out, row(15));
  EXPECT_LACKS(out, said_with_args(State::kDepartmentListEnd));
  EXPECT_LACKS(out, said_with_args(msg::kManagerDepartmentRow));  // the "2" chose nothing
  EXPECT_TRUE(out.size() >= 5 &&
              out.rfind(said_with_args(msg::kShopperMainMenuShort)) != std::string::npos)
      << out;
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
  EXPECT_EQ(session(ch).flags & records::kAnyListing, 0);
  // The next line is a command again.
  EXPECT_HAS(host_.type(ch, "L"), said(State::kDepartmentListEnd, "15"));
}

TEST_F(Listing, ATypedLineStopsADrainedListing) {
  add_departments(12);
  int ch = enter("mia");
  set_state(ch, State::kMallDepartmentCode);
  host_.core().line(ch, "?");  // the manager's department list, paced by status 5
  host_.step_events(2);
  host_.core().line(ch, "D01");
  host_.settle();
  std::string out = host_.read(ch);
  EXPECT_HAS(out, said(msg::kManagerDepartmentsHeader));
  EXPECT_HAS(out, said(msg::kManagerDepartmentRow, "D01|Dept 01"));
  EXPECT_LACKS(out, said_with_args(msg::kManagerDepartmentRow) + "D12|");
  EXPECT_LACKS(
      out,
      said_with_args(State::kRenameMallDepartment));  // the typed code was not taken as an answer
  EXPECT_HAS(out.substr(out.rfind('{')), said(State::kMallDepartmentCode));
  EXPECT_EQ(host_.state(ch), number(State::kMallDepartmentCode));
  EXPECT_EQ(session(ch).flags & records::kAnyListing, 0);
  // Left to itself the list runs to its end and prompts again.
  out = host_.type(ch, "?");
  EXPECT_HAS(out, said(msg::kManagerDepartmentRow, "D12|Dept 12"));
  EXPECT_HAS(out.substr(out.rfind('{')), said(State::kMallDepartmentCode));
}

// The shop-department lists run on the listing flags: a line typed while
// one runs is an answer to the state, not an interruption.
TEST_F(Listing, LinesTypedDuringTheShopDepartmentListGoToTheState) {
  add_shop("owen", "Owen's Oddments", 12);
  for (int i = 0; i < 12; ++i) {
    std::string number = (i < 10 ? "0" : "") + std::to_string(i);
    records::ShopDepartment d =
        testing::shop_department_record("owen", "D" + number, "Dept " + number);
    insert(records::kShopDepartments, &d);
  }
  int ch = host_.enter_mall("owen");
  host_.type(ch, "O");
  host_.type(ch, "I");
  ASSERT_EQ(host_.state(ch), number(State::kItemDepartmentCode));
  host_.core().line(ch, "?");
  host_.step_events(2);
  host_.core().line(ch, "D05");  // the department whose items are maintained
  host_.settle();
  std::string out = host_.read(ch);
  EXPECT_HAS(out, said(msg::kShopDepartmentCodeRow, "D00|Dept 00"));
  EXPECT_HAS(out, said(msg::kShopDepartmentCodeRow, "D11|Dept 11"));  // the list ran on to its end
  EXPECT_HAS(out, said(State::kItemCodeOrCopyMove));
  EXPECT_EQ(host_.state(ch), number(State::kItemCodeOrCopyMove));
  EXPECT_STREQ(session(ch).department_code, "D05");
  EXPECT_EQ(+session(ch).listing_flags, 0);
}

TEST_F(Listing, TextDisplayEndsWithThePromptOrStopsAtATypedLine) {
  host_.write_file("kovord.ins", "How to shop here.\n");
  int ch = enter("ann");
  std::string out = host_.type(ch, "G");
  host_.settle();
  out += host_.read(ch);
  EXPECT_HAS(out, "How to shop here.");
  EXPECT_HAS(out, said_with_args(msg::kShopperMainMenuShort));
  EXPECT_EQ(session(ch).flags & records::kShowingText, 0);

  std::string long_text;
  for (int i = 1; i <= 200; ++i) long_text += "Guide line " + std::to_string(i) + "\n";
  host_.write_file("kovord.ins", long_text);
  out = host_.type(ch, "G");
  EXPECT_HAS(out, "Guide line 1\n");
  EXPECT_LACKS(out, "Guide line 200");
  EXPECT_NE(session(ch).flags & records::kShowingText, 0);
  out = host_.type(ch, "x");  // any typed line stops it, even the back key
  EXPECT_HAS(out, said_with_args(msg::kShopperMainMenuShort));
  EXPECT_LACKS(out, "Guide line 200");
  EXPECT_TRUE(host_.in_mall(ch));
  EXPECT_EQ(host_.state(ch), number(State::kShopperMainMenu));
  EXPECT_EQ(session(ch).flags & records::kShowingText, 0);
}

}  // namespace
}  // namespace quindora::frame::test
