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
#include "support/test_host.h"

namespace quindora::e2e {
namespace {

using ::testing::HasSubstr;
using testing::TestHost;

// 2 May 2026, noon.
std::time_t fixed_time() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 2;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class MainRoad : public ::testing::Test {
 protected:
  MainRoad() {
    host_.core().set_clock(fixed_time);
    host_.add_user({.id = "boss", .keys = {testing::kManagerKey}});
    host_.add_user({.id = "owen", .full_name = "Owen Owner", .company = "Owen's Gifts"});
    host_.add_user({.id = "sara", .full_name = "Sara Shopper"});
  }

  // Lines to type, each with the state it must leave the user in.
  using Steps = std::vector<std::pair<std::string, int>>;

  void walk(int ch, const Steps& steps) {
    for (const auto& [line, state] : steps) {
      last_ = host_.type(ch, line);
      ASSERT_EQ(host_.state(ch), state) << "after \"" << line << "\":\n" << last_;
    }
  }

  records::Shop shop_of(const char* owner) {
    records::Shop s;
    std::memset(&s, 0, sizeof s);
    EXPECT_TRUE(testing::read_shop(host_, owner, &s));
    return s;
  }

  int cart_lines() {
    int n = 0;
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
  // clang-format off
  const Steps manager = {
      {"O", 36}, {"M", 57}, {"owen", 72}, {"Y", 93}, {"X", 34}, {"O", 36},
      {"C", 75}, {"GIFT", 78}, {"Y", 79}, {"Gifts", 75}, {"X", 36},
      {"L", 83}, {"GIFT", 85}, {"owen", 89}, {"Y", 85}, {"X", 83}, {"X", 36}};
  const Steps owner = {
      {"O", 91}, {"D", 59}, {"TOYS", 60}, {"Y", 64}, {"Toys and games", 59}, {"X", 91},
      {"I", 58}, {"TOYS", 123}, {"T100", 132}, {"Y", 136}, {"1", 137}, {"Kite", 136},
      {"6", 142}, {"12.50", 136}, {"2", 138}, {"1 4", 136}, {"N", 123}, {"X", 91},
      {"P", 113}, {"1", 114}, {"1", 116}, {"N", 113}, {"X", 91},
      {"S", 119}, {"1", 120}, {"Ground", 121}, {"5", 119}, {"X", 91}};
  const Steps shopper = {
      {"L", 42}, {"1", 44}, {"1", 70}, {"2", 144}, {"B", 151}, {"1", 154}, {"Y", 155},
      {"2", 159}, {"Y", 151}, {"X", 144}, {"X", 161},
      {"T", 165}, {"Sara Shopper", 166}, {"3 Elm St", 167}, {"Reno", 168}, {"NV", 169},
      {"89501", 170}, {"", 171}, {"Y", 178}, {"Y", 181},
      {"1", 182}, {"4111111111111111", 185}, {"12/30", 223}, {"", 224}, {"Y", 188},
      {"1", 193}, {"Y", 194}, {"N", 144}};
  // clang-format on

  int boss = host_.enter_mall("boss");
  ASSERT_NO_FATAL_FAILURE(walk(boss, manager));
  host_.hang_up(boss);

  int owen = host_.enter_mall("owen");
  ASSERT_NO_FATAL_FAILURE(walk(owen, owner));
  host_.hang_up(owen);
  records::Shop shop = shop_of("owen");
  EXPECT_EQ(+shop.department_count, 2);
  EXPECT_EQ(+shop.last_order_number, 0);

  int sara = host_.enter_mall("sara");
  ASSERT_NO_FATAL_FAILURE(walk(sara, shopper));
  EXPECT_THAT(last_, HasSubstr("{202}"));

  EXPECT_EQ(+shop_of("owen").last_order_number, 1);
  EXPECT_EQ(cart_lines(), 0);
  std::vector<TestHost::Mail> mail = host_.mail_for("owen");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].from, "sara");
  EXPECT_EQ(mail[0].topic, "{261|1|Owen's Gifts}");
  // The form: head, one line "%-12s %-30s %5d %9s %12s" per cart line (code,
  // name, quantity, unit price, line total), goods total and the totals.
  EXPECT_EQ(host_.file_text(mail[0].attachment),
            "{195|Owen's Gifts|05/02/2026|1|Sara Shopper|Sara Shopper|3 Elm St|3 Elm St|"
            "Reno, NV 89501|Reno, NV 89501|||Ground|VISA| #4111111111111111| EXP: 12/30|"
            "NAME ON CARD : Sara Shopper}\n"
            "{197}\n"
            "T100" +
                std::string(9, ' ') + "Kite" + std::string(27, ' ') +
                "    2     12.50        25.00\n"
                "{198|25.00}\n"
                "{200|Ground|5.00|  |0.00|30.00}\n");
}

}  // namespace
}  // namespace quindora::e2e
