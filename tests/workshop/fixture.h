// A mall with one shop, its owner in the owner's menu, and the record reads
// the workshop tests check.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "records/files.h"
#include "support/records_builder.h"
#include "support/said.h"
#include "support/test_host.h"

namespace quindora::workshop_test {

using frame::State;
using testing::TestHost;
using testing::TestUser;

inline constexpr const char* kOwner = "OWNER";
inline constexpr const char* kManager = "BOSS";

// True when `text` holds `part`; the output is printed on failure.
inline ::testing::AssertionResult Shows(const std::string& text, std::string_view part) {
  if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << part << " in:\n" << text;
}

class Workshop : public ::testing::Test {
 protected:
  explicit Workshop(testing::TestHostOptions options = {}) : host_(std::move(options)) {}

  void SetUp() override {
    TestUser owner;
    owner.id = kOwner;
    host_.add_user(owner);
    TestUser boss;
    boss.id = kManager;
    boss.keys = {testing::kManagerKey};
    host_.add_user(boss);
    put_shop(kOwner, "Owner Goods");
    owner_ = host_.enter_mall(kOwner);
    type("O");
    ASSERT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  }

  std::string type(std::string_view line) { return host_.type(owner_, line); }

  // A shop record as the manager creates it, with its main department.
  void put_shop(const char* key, const char* name) {
    records::Shop s = testing::shop_record(key, name);
    ASSERT_TRUE(testing::insert_record(host_, records::kShops, &s));
    put_department(key, "MAIN", "Main department");
  }

  void put_department(const char* key, const char* code, const char* name) {
    records::ShopDepartment d = testing::shop_department_record(key, code, name);
    ASSERT_TRUE(testing::insert_record(host_, records::kShopDepartments, &d));
  }

  // The mall manager on a channel of its own, in the owner's shop through
  // the manager's menu (kManagerOwnerMenu).
  int manager_in_owner_shop() {
    int boss = host_.enter_mall(kManager);
    for (const char* line : {"O", "M", kOwner}) host_.type(boss, line);
    EXPECT_EQ(host_.state(boss), number(State::kManagerOwnerMenu));
    return boss;
  }

  records::Shop shop(const char* key = kOwner) {
    records::Shop s;
    std::memset(&s, 0, sizeof s);
    found_ = testing::read_shop(host_, key, &s);
    return s;
  }

  // The item of the owner's shop with this department and code.
  bool item(const char* department, const char* code, records::Item* out) {
    records::ItemHead key = testing::item_record(kOwner, department, code, "", 0).head;
    host_.files().select_file(host_.file(records::kItems));
    return host_.files().acquire(out, &key, 0, host::kEqual);
  }

  bool has_department(const char* code) {
    // Key 0 is the shop key and the code, as they stand at the record's start.
    records::ShopDepartment key = testing::shop_department_record(kOwner, code, "");
    host_.files().select_file(host_.file(records::kShopDepartments));
    return host_.files().query_key(&key, 0, host::kQueryEqual);
  }

  // Adds a department through the dialogue and comes back to the menu.
  void add_department(const char* code, const char* name) {
    type("D");
    type(code);
    type("Y");
    type(name);
    type("x");
    ASSERT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  }

  // Adds an item to the department through the dialogue (the owner's menu
  // first and last); name and price set.
  void add_item(const char* department, const char* code, const char* name, const char* price) {
    type("I");
    if (host_.state(owner_) == number(State::kItemDepartmentCode)) type(department);
    type(code);
    ASSERT_EQ(host_.state(owner_), number(State::kAddItem));
    type("Y");
    type("1");
    type(name);
    type("6");
    type(price);
    type("N");
    type("x");
    ASSERT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  }

  TestHost host_;
  int owner_ = -1;
  bool found_ = false;
};

}  // namespace quindora::workshop_test
