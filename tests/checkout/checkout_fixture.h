// A mall with one shop (Bob Books, owned by bob) whose payment and shipping
// options cover every kind, its items, and a shopper (carol); helpers that
// walk a channel to the shop, put items into the cart and read the session.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "records/files.h"
#include "records/session.h"
#include "support/records_builder.h"
#include "support/said.h"
#include "support/test_host.h"

namespace quindora::checkout {

using frame::State;

using ::testing::HasSubstr;
using ::testing::Not;
using testing::put_text;

// A fixed local time: 15 March 2026, 10:30.
inline std::time_t fixed_time() {
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 10;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

class CheckoutTest : public ::testing::Test {
 protected:
  explicit CheckoutTest(testing::TestHostOptions options = {}) : host_(std::move(options)) {
    host_.core().set_clock(fixed_time);
    host_.add_user({.id = "bob", .full_name = "Bob Baker"});
    host_.add_user({.id = "carol", .full_name = "Carol Smith"});

    shop_ = testing::shop_record("bob", "Bob Books");
    put_text(shop_.home_state, "NY");
    shop_.tax_rate = 825;
    shop_.last_order_number = 41;
    shop_.discount_rate = 1000;
    pay(0, "VISA", 0, records::kPayCard);
    pay(1, "Purchase Order", 0, records::kPayPurchaseOrder);
    pay(2, "Invoice", 0, 0);
    pay(3, "Cash", 200, records::kPayPercent);  // 2.00 % discount
    ship(0, "Ground", 500, 0, 0);
    ship(1, "By pound", 300, 100, 0);
    ship(2, "By ounce", 300, 100, records::kShipOunce);
    ship(3, "Insured", 500, 0, records::kShipPercent);  // 5.00 %
    ship(4, "Free", 0, 0, 0);
  }

  // ---- records put in directly ----------------------------------------

  host::RecordFiles& files(int index) {
    host_.files().select_file(host_.file(index));
    return host_.files();
  }

  void pay(int k, const char* name, int32_t amount, uint16_t flags) {
    put_text(shop_.pay_name[k], name);
    shop_.pay_amount[k] = amount;
    shop_.pay_flags[k] = flags;
  }
  void ship(int k, const char* name, int32_t first, int32_t additional, uint16_t flags) {
    put_text(shop_.ship_name[k], name);
    shop_.ship_first[k] = first;
    shop_.ship_additional[k] = additional;
    shop_.ship_flags[k] = flags;
  }

  // The shop as set up in shop_, with its main department.
  void put_shop() {
    ASSERT_TRUE(files(records::kShops).insert(&shop_));
    records::ShopDepartment d = testing::shop_department_record("bob", "MAIN", "Main department");
    ASSERT_TRUE(files(records::kShopDepartments).insert(&d));
  }

  void put_item(const std::string& code, const std::string& name, int32_t price, int16_t weight = 0,
                uint16_t flags = 0) {
    records::Item item = testing::item_record("bob", "MAIN", code, name, price, weight, flags);
    put_text(item.description, "About " + name);
    ASSERT_TRUE(files(records::kItems).insert(&item));
  }

  void put_customer(const records::Customer& c) {
    ASSERT_TRUE(files(records::kCustomers).insert(&c));
  }

  // A stored customer record for carol.
  static records::Customer carol_record() {
    records::Customer c = testing::customer_record("carol");
    testing::put_address(c.billing, "Carol Smith", "9 Oak Lane", "Albany", "NY", "12207", "Apt 3");
    testing::put_address(c.shipping, "Carol's Office", "1 Main St", "Troy", "ny", "12180",
                         "Floor 2");
    put_text(c.tax_exemption, "NONE");
    return c;
  }

  // A 30-byte user-id key value, zero-padded as the store compares it.
  using UserKey = testing::KeyText<30>;

  // The first record of `file` whose key 0 is the user id, or false.
  bool get_by_user(int file, const std::string& user, void* record) {
    return files(file).acquire(record, UserKey(user).bytes, 0, host::kEqual);
  }

  // The stored customer record of a user, or false.
  bool get_customer(const std::string& user, records::Customer* c) {
    return get_by_user(records::kCustomers, user, c);
  }

  records::Shop stored_shop() {
    records::Shop s;
    std::memset(&s, 0, sizeof s);
    EXPECT_TRUE(get_by_user(records::kShops, "bob", &s));
    return s;
  }

  // The user's cart lines, oldest first.
  std::vector<records::CartLine> cart_of(const std::string& user) {
    std::vector<records::CartLine> lines;
    auto& f = files(records::kCart);
    records::CartLine line;
    for (bool more = get_by_user(records::kCart, user, &line); more;
         more = f.step(&line, host::kStepNext)) {
      if (std::string(line.shopper, strnlen(line.shopper, sizeof line.shopper)) != user) break;
      lines.push_back(line);
    }
    return lines;
  }

  // ---- the dialogue ------------------------------------------------------

  std::string type(int ch, std::string_view line) { return host_.type(ch, line); }

  // The user at the shop menu of Bob Books (kShopFrontMainOnly); the shop
  // and items must be in the files.
  int enter_shop(const std::string& user) {
    int ch = host_.enter_mall(user);
    type(ch, "E 1");
    EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
    return ch;
  }

  // From the shop menu: item number n put into the cart with the quantity
  // and the answers its size and colour questions need; back at the list.
  void add(int ch, int n, int quantity, const std::vector<std::string>& answers = {}) {
    type(ch, "B " + std::to_string(n));
    type(ch, "Y");
    type(ch, std::to_string(quantity));
    for (const auto& a : answers) type(ch, a);
    EXPECT_EQ(host_.state(ch), number(State::kConfirmLine));
    type(ch, "Y");
    type(ch, "X");  // the list, back to the shop menu
  }

  // The session record of a channel, for checking totals and for putting a
  // channel straight into a state.
  records::Session& session(int ch) {
    return *reinterpret_cast<records::Session*>(const_cast<uint8_t*>(host_.core().session_of(ch)));
  }
  void set_state(int ch, int state) {
    host_.core().channel_record(ch).substate = static_cast<uint16_t>(state);
  }
  void set_state(int ch, State state) { set_state(ch, number(state)); }

  // The order attachments written so far, by their stored names.
  std::vector<std::string> attachment_names() {
    return host_.core().store().text_table().names("EMAIL/");
  }
  // The one order attachment written so far, or empty.
  std::string attachment() {
    std::vector<std::string> names = attachment_names();
    return names.empty() ? std::string() : host_.file_text(names[0]);
  }
  int attachment_count() { return static_cast<int>(attachment_names().size()); }

  testing::TestHost host_;
  records::Shop shop_;
};

}  // namespace quindora::checkout
