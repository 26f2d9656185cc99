// The shipped wording in colour and plain: a colour user sees the palette's
// escapes around headings, prompts, errors and totals, and the prompts'
// default answers still work; a plain user walking the same road sees the
// same screens with every escape taken out.
#include <gtest/gtest.h>

#include <string>

#include "core/escapes.h"
#include "core/host_core.h"
#include "frame/state.h"
#include "records/files.h"
#include "records/welcome_message.h"
#include "support/records_builder.h"
#include "support/test_host.h"

namespace quindora::e2e {
namespace {

using frame::State;
using testing::TestHost;

constexpr const char* kHeading = "\x1b[1;36m";
constexpr const char* kPrompt = "\x1b[1;33m";
constexpr const char* kError = "\x1b[1;31m";
constexpr const char* kTotals = "\x1b[1;32m";

TEST(ShippedColours, AColourUserSeesThePaletteAndAPlainUserTheSameScreensWithout) {
  TestHost host(testing::TestHostOptions{.shipped_messages = true});
  records::Shop shop = testing::shop_record("bob", "Bob Books");
  records::ShopDepartment main = testing::shop_department_record("bob", "MAIN", "Main department");
  records::Item kite = testing::item_record("bob", "MAIN", "K1", "Kite", 500);
  ASSERT_TRUE(testing::insert_record(host, records::kShops, &shop));
  ASSERT_TRUE(testing::insert_record(host, records::kShopDepartments, &main));
  ASSERT_TRUE(testing::insert_record(host, records::kItems, &kite));
  // As the editor keeps it: each line ended, the last one empty.
  records::WelcomeMessage hello =
      testing::welcome_record(records::kMallWelcomeKey, "Welcome to the mall!\r\r");
  ASSERT_TRUE(testing::insert_record(host, records::kMessages, &hello));
  host.add_user({.id = "cora"});
  host.add_user({.id = "pete"});
  int colour = host.log_on("cora");
  host.core().set_colour(colour, true);
  host.enter_mall_on(colour);
  int plain = host.log_on("pete");
  host.enter_mall_on(plain);

  // Each line typed by both, and what only the colour user's screen shows.
  const struct {
    const char* line;
    std::string shows;
  } steps[] = {
      {nullptr, std::string(kHeading) + "MALL MAIN MENU\x1b[0m"},
      {"Q", std::string(kError) + "\"Q\" is not a command here"},
      {"E", std::string(kPrompt) + "End of the list. Type a shop number (1-1) or X:\x1b[0m "},
      {"1", std::string(kPrompt) + "Your choice:\x1b[0m "},
      {"B", std::string(kHeading) + " No.  Item"},
      {"1", "Put this item in your cart (Y/n)?\x1b[0m "},
      {"", std::string(kPrompt) + "How many of Kite at 5.00 each?\x1b[0m "},  // Enter took Y
      {"2", "Put this in your cart (Y/n)?\x1b[0m "},
      {"", "Added to your cart."},  // Enter took Y
      {"X", "(B,G,F,?,X):\x1b[0m "},
      {"X", std::string(kHeading) + "YOUR CART\x1b[0m"},
      {"R", "Keep this in your cart (Y/n)?\x1b[0m "},
      {"", std::string(kTotals) + "Your cart now holds goods priced at 10.00"},
  };
  std::string road;
  for (const auto& step : steps) {
    std::string seen = step.line ? host.type(colour, step.line) : host.read(colour);
    std::string plain_seen = step.line ? host.type(plain, step.line) : host.read(plain);
    const char* line = step.line ? step.line : "<entry>";
    EXPECT_NE(seen.find(step.shows), std::string::npos) << line << ":\n" << seen;
    EXPECT_EQ(plain_seen.find('\x1b'), std::string::npos) << line << ":\n" << plain_seen;
    EXPECT_EQ(core::strip_escapes(seen), plain_seen) << line;
    EXPECT_EQ(host.state(colour), host.state(plain)) << line;
    road += plain_seen;
  }
  // Welcome texts, menus, the item card and the cart leave one empty line
  // between their parts, never two.
  EXPECT_NE(road.find("Welcome to the mall!\n\nMALL MAIN MENU"), std::string::npos) << road;
  EXPECT_EQ(road.find("\n\n\n"), std::string::npos) << road;
  EXPECT_EQ(host.state(colour), number(State::kCartMenu));  // back at the cart menu
}

}  // namespace
}  // namespace quindora::e2e
