// Dialogues the random runs once broke, kept as plain cases.
#include <gtest/gtest.h>
#include <strings.h>

#include "frame/state.h"
#include "fuzz/mall_records.h"

namespace quindora::fuzz {
namespace {

using frame::State;
using testing::TestHost;

class DialogueRegressions : public ::testing::Test {
 protected:
  DialogueRegressions() : records_(host_) {
    host_.add_user({.id = "ann"});
    host_.add_user({.id = "dan"});
    records_.insert_shop(records_.shop("ann", "Ann's Toys", 2));
    records_.shop_department("ann", "MAIN", "Main department");
    records_.shop_department("ann", "GAME", "Games");
    records_.insert_item(records_.item("ann", "GAME", "K1", "Kite", 1000));
  }

  int cart_lines_of(const std::string& id) {
    int n = 0;
    for (const auto& c : records_.all<records::CartLine>(records::kCart))
      if (strncasecmp(c.shopper, id.c_str(), sizeof c.shopper) == 0) ++n;
    return n;
  }

  TestHost host_;
  RecordWriter records_;
};

// A department chosen from the numbered list with a shop command typed
// after it: the back key must still lead to the shop front and from there to
// the cart, never past the cart to the main menu and out of the mall.
TEST_F(DialogueRegressions, DepartmentChosenWithCommandTypedAheadKeepsTheShopFront) {
  int ch = host_.enter_mall("dan");
  host_.type(ch, "E 1");
  ASSERT_EQ(host_.state(ch), number(State::kDepartmentNumber));
  host_.type(ch, "2 B 1");
  ASSERT_EQ(host_.state(ch), number(State::kAddToCart));
  host_.type(ch, "Y");
  host_.type(ch, "1");
  host_.type(ch, "Y");
  ASSERT_EQ(cart_lines_of("dan"), 1);
  host_.type(ch, "X");
  EXPECT_EQ(host_.state(ch), number(State::kShopFront));
  host_.type(ch, "X");
  EXPECT_EQ(host_.state(ch), number(State::kCartMenu));
  host_.type(ch, "X");
  host_.type(ch, "X");
  EXPECT_TRUE(host_.in_mall(ch));
}

// Hang-up deletes the user's cart lines also when it comes at the host menu,
// outside the mall.
TEST_F(DialogueRegressions, HangUpOutsideTheMallStillEmptiesTheCart) {
  int ch = host_.log_on("dan");
  records::CartLine line;
  std::memset(&line, 0, sizeof line);
  put_text(line.shopper, "dan");
  put_text(line.shop_key, "ann");
  put_text(line.item_code, "K1");
  ASSERT_TRUE(records_.on(records::kCart).insert(&line));
  host_.hang_up(ch);
  EXPECT_EQ(cart_lines_of("dan"), 0);
}

}  // namespace
}  // namespace quindora::fuzz
