// The main road through the whole host, every record made by a dialogue: the
// manager opens a shop for a user and lists it in a mall department, the
// owner stocks it and sets a payment and a shipping option, and a shopper
// finds it by the department list, buys and orders. The owner then has the
// order mail with its attachment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "records/cart_line.h"
#include "records/files.h"
#include "records/shop.h"
#include "support/records_builder.h"
#include "support/said.h"
#include "support/test_host.h"

namespace quindora::e2e {
namespace {

using frame::State;
using ::testing::HasSubstr;
using testing::TestHost;

// 2 May 2026, noon.
std::time_t fixed_time() {
  // tm counts years from 1900 and months from 0, so 4 is May. With tm_isdst at -1 mktime() works
  // out for itself whether summer time applies, and noon local time stays noon in any zone. The
  // order form is expected to show this date as 05/02/2026.
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 2;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// Holds one host for the whole road, so what one user's dialogue stores is there for the next
// user. gtest builds a new fixture for each test, which starts with no shops, carts or mail from
// another.
class MainRoad : public ::testing::Test {
 protected:
  MainRoad() {
    // Set before anybody enters, so the order is dated by the fixed clock.
    host_.core().set_clock(fixed_time);
    host_.add_user({.id = "boss", .keys = {testing::kManagerKey}});
    // No dialogue below asks for the shop's name, yet the order mail shows "Owen's Gifts": it
    // comes from the company given here.
    host_.add_user({.id = "owen", .full_name = "Owen Owner", .company = "Owen's Gifts"});
    host_.add_user({.id = "sara", .full_name = "Sara Shopper"});
  }

  // Lines to type, each with the state it must leave the user in.
  using Steps = std::vector<std::pair<std::string, State>>;

  // The ASSERT ends just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE; without that,
  // the test would go on from the wrong menu and bury the first failure under others. The last
  // screen stays in last_ for checks after the walk.
  void walk(int ch, const Steps& steps) {
    for (const auto& [line, state] : steps) {
      last_ = host_.type(ch, line);
      ASSERT_EQ(host_.state(ch), number(state)) << "after \"" << line << "\":\n" << last_;
    }
  }

  records::Shop shop_of(const char* owner) {
    records::Shop s;
    // Zeroed first, so a failed read leaves defined values for the checks that follow. ASSERT
    // cannot be used in a function that returns a value.
    std::memset(&s, 0, sizeof s);
    EXPECT_TRUE(testing::read_shop(host_, owner, &s));
    return s;
  }

  int cart_lines() {
    int n = 0;
    // The queries name no file, so the cart file must be selected first. The count takes in the
    // lines of all shoppers, not those of one.
    host_.files().select_file(host_.file(records::kCart));
    for (bool more = host_.files().query_key(nullptr, 0, host::kQueryFirst); more;
         more = host_.files().query_next(host::kQueryNext))
      ++n;
    return n;
  }

  TestHost host_;
  std::string last_;
};

TEST_F(MainRoad, ShopOpenedStockedAndOrderedFromByDialogue) {
  // The shop has to exist before it can be linked to a department, so the road opens it for owen,
  // makes GIFT, and then joins the two. The X lines climb back one level at a time.
  const Steps manager = {{"O", State::kManagerMenu},        {"M", State::kShopUserId},
                         {"owen", State::kCreateShop},      {"Y", State::kManagerOwnerMenu},
                         {"X", State::kManagerMainMenu},    {"O", State::kManagerMenu},
                         {"C", State::kMallDepartmentCode}, {"GIFT", State::kCreateMallDepartment},
                         {"Y", State::kMallDepartmentName}, {"Gifts", State::kMallDepartmentCode},
                         {"X", State::kManagerMenu},        {"L", State::kLinkDepartmentCode},
                         {"GIFT", State::kLinkShopUserId},  {"owen", State::kLinkShop},
                         {"Y", State::kLinkShopUserId},     {"X", State::kLinkDepartmentCode},
                         {"X", State::kManagerMenu}};
  // The same "O" that took the manager to the manager's menu takes owen to the owner's menu. At
  // the item card a number picks the field to change and N leaves the card. The price of 12.50 and
  // the flat 5 for Ground give the totals expected later: 2 x 12.50 = 25.00, plus 5.00 makes
  // 30.00.
  const Steps owner = {{"O", State::kOwnerMenu},
                       {"D", State::kShopDepartmentCode},
                       {"TOYS", State::kCreateShopDepartment},
                       {"Y", State::kShopDepartmentName},
                       {"Toys and games", State::kShopDepartmentCode},
                       {"X", State::kOwnerMenu},
                       {"I", State::kItemDepartmentCode},
                       {"TOYS", State::kItemCodeOrCopyMove},
                       {"T100", State::kAddItem},
                       {"Y", State::kItemField},
                       {"1", State::kItemName},
                       {"Kite", State::kItemField},
                       {"6", State::kItemPrice},
                       {"12.50", State::kItemField},
                       {"2", State::kItemWeight},
                       {"1 4", State::kItemField},
                       {"N", State::kItemCodeOrCopyMove},
                       {"X", State::kOwnerMenu},
                       {"P", State::kPaymentSlot},
                       {"1", State::kPaymentMethod},
                       {"1", State::kPaymentAdjustmentKind},
                       {"N", State::kPaymentSlot},
                       {"X", State::kOwnerMenu},
                       {"S", State::kShippingSlot},
                       {"1", State::kShippingMethodName},
                       {"Ground", State::kShippingChargeRule},
                       {"5", State::kShippingSlot},
                       {"X", State::kOwnerMenu}};
  // Shop department 2 is picked because TOYS is the second one. The empty line at the extra
  // billing line leaves it blank, while at the name on the card it takes the name already known. Y
  // at the ship-to question reuses the billing address, which is why the form lists each part
  // twice.
  const Steps shopper = {{"L", State::kDepartmentListEnd},
                         {"1", State::kDepartmentShopsEnd},
                         {"1", State::kDepartmentNumber},
                         {"2", State::kShopFront},
                         {"B", State::kItemListEnd},
                         {"1", State::kAddToCart},
                         {"Y", State::kQuantity},
                         {"2", State::kConfirmLine},
                         {"Y", State::kItemListEnd},
                         {"X", State::kShopFront},
                         {"X", State::kCartMenu},
                         {"T", State::kBillingName},
                         {"Sara Shopper", State::kBillingStreet},
                         {"3 Elm St", State::kBillingCity},
                         {"Reno", State::kBillingState},
                         {"NV", State::kBillingZip},
                         {"89501", State::kBillingExtra},
                         {"", State::kBillingCorrect},
                         {"Y", State::kShipToCorrect},
                         {"Y", State::kPaymentNumber},
                         {"1", State::kPaymentReference},
                         {"4111111111111111", State::kCardExpiry},
                         {"12/30", State::kNameOnCard},
                         {"", State::kNameOnCardCorrect},
                         {"Y", State::kShippingNumber},
                         {"1", State::kTotalsAccepted},
                         {"Y", State::kWatchOrder},
                         {"N", State::kShopFront}};

  int boss = host_.enter_mall("boss");
  ASSERT_NO_FATAL_FAILURE(walk(boss, manager));
  // Each user hangs up before the next enters, and the order of the three matters: owen needs the
  // shop the manager opened, and sara needs goods, a payment and a shipping option.
  host_.hang_up(boss);

  int owen = host_.enter_mall("owen");
  ASSERT_NO_FATAL_FAILURE(walk(owen, owner));
  host_.hang_up(owen);
  records::Shop shop = shop_of("owen");
  // Owen typed one department, so the other was made when the shop was opened. The unary plus
  // hands gtest a plain number instead of a reference into the record.
  EXPECT_EQ(+shop.department_count, 2);
  EXPECT_EQ(+shop.last_order_number, 0);

  int sara = host_.enter_mall("sara");
  ASSERT_NO_FATAL_FAILURE(walk(sara, shopper));
  EXPECT_THAT(last_, HasSubstr(said(msg::kOrderSent)));

  // The shop numbers its own orders, from 0 before the first; the same 1 appears in the mail's
  // topic.
  EXPECT_EQ(+shop_of("owen").last_order_number, 1);
  // Sending the order must empty the cart, or the goods could be ordered twice.
  EXPECT_EQ(cart_lines(), 0);
  std::vector<TestHost::Mail> mail = host_.mail_for("owen");
  // ASSERT, because the checks below read mail[0].
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].from, "sara");
  EXPECT_EQ(mail[0].topic, said(msg::kOrderMailTopic, "1|Owen's Gifts"));
  // The form: head, one line "%-12s %-30s %5d %9s %12s" per cart line (code,
  // name, quantity, unit price, line total), goods total and the totals.
  EXPECT_EQ(host_.file_text(mail[0].attachment),
            said_with_args(msg::kOrderFormHead) +
                "Owen's Gifts|05/02/2026|1|Sara Shopper|Sara Shopper|3 Elm St|3 Elm St|" +
                "Reno, NV 89501|Reno, NV 89501|||Ground|VISA| #4111111111111111| EXP: 12/30|"
                "NAME ON CARD : Sara Shopper}\n" +
                said(msg::kOrderFormColumns) + "\n" + "T100" + std::string(9, ' ') + "Kite" +
                std::string(27, ' ') + "    2     12.50        25.00\n" +
                said(msg::kFormGoodsTotal, "25.00") + "\n" +
                said(msg::kFormTotals, "Ground|5.00|  |0.00|30.00") + "\n");
}

}  // namespace
}  // namespace quindora::e2e
