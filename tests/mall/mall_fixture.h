// A mall with a manager, two future shop owners and a shopper, and helpers
// that put records straight into the files where a test needs many of them.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_core.h"
#include "frame/word_index.h"
#include "records/files.h"
#include "records/session.h"
#include "support/records_builder.h"
#include "support/said.h"
#include "support/test_host.h"

namespace quindora::mall {

using frame::State;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class MallTest : public ::testing::Test {
 protected:
  MallTest() {
    host_.add_user({.id = "manager", .keys = {quindora::testing::kManagerKey}});
    host_.add_user({.id = "alice",
                    .company = "Alice Toys",
                    .address = "2 Elm Road",
                    .city = "Springfield",
                    .phone = "555-0101"});
    host_.add_user({.id = "bob", .company = "Bob Books"});
    host_.add_user({.id = "carol"});
  }

  std::string type(int ch, std::string_view line) { return host_.type(ch, line); }

  // Whether `out` shows every part, the first showing of each after the
  // first showing of the part before it; the output is printed on failure.
  static ::testing::AssertionResult ShowsInOrder(const std::string& out,
                                                 std::initializer_list<std::string_view> parts) {
    size_t last = 0;
    std::string_view before;
    for (std::string_view part : parts) {
      size_t at = out.find(part);
      if (at == std::string::npos)
        return ::testing::AssertionFailure() << "expected " << part << " in:\n" << out;
      if (!before.empty() && at <= last)
        return ::testing::AssertionFailure()
               << "expected " << part << " after " << before << " in:\n"
               << out;
      last = at;
      before = part;
    }
    return ::testing::AssertionSuccess();
  }

  // The manager, logged in and at the mall manager's menu.
  int manager_at_menu() {
    int ch = host_.enter_mall("manager");
    type(ch, "O");
    return ch;
  }

  // From the manager's menu: a shop for `user`, then back to that menu.
  void create_shop(int ch, const std::string& user) {
    type(ch, "M");
    type(ch, user);
    type(ch, "Y");
    type(ch, "X");  // the owner's menu of the shop, back to the main menu
    type(ch, "O");
  }

  // From the manager's menu: a mall department, then back to that menu.
  void create_department(int ch, const std::string& code, const std::string& name) {
    type(ch, "C");
    type(ch, code);
    type(ch, "Y");
    type(ch, name);
    type(ch, "X");
  }

  // From the manager's menu: shops linked to a department, then back.
  void link(int ch, const std::string& code, const std::vector<std::string>& users) {
    type(ch, "L");
    type(ch, code);
    for (const auto& u : users) {
      type(ch, u);
      type(ch, "Y");
    }
    type(ch, "X");
    type(ch, "X");
  }

  // The session record of a channel, for values no prompt shows.
  records::Session& session(int ch) {
    const uint8_t* bytes = host_.core().session_of(ch);
    EXPECT_NE(bytes, nullptr);
    return *reinterpret_cast<records::Session*>(const_cast<uint8_t*>(bytes));
  }

  // ---- records put in directly ----------------------------------------

  host::RecordFiles& files(int index) {
    host_.files().select_file(host_.file(index));
    return host_.files();
  }

  void put_shop(const std::string& key, const std::string& name, int departments = 1,
                const std::string& description_file = "") {
    records::Shop shop = testing::shop_record(key, name, static_cast<uint16_t>(departments));
    testing::put_text(shop.short_description, name + " sells things");
    testing::put_text(shop.description_file, description_file);
    ASSERT_TRUE(files(records::kShops).insert(&shop));
  }

  void put_department(const std::string& code, const std::string& name) {
    records::MallDepartment d = testing::mall_department_record(code, name);
    ASSERT_TRUE(files(records::kDepartments).insert(&d));
  }

  void put_link(const std::string& code, const std::string& shop) {
    records::DepartmentLink l = testing::link_record(code, shop);
    ASSERT_TRUE(files(records::kLinks).insert(&l));
  }

  void put_shop_department(const std::string& shop, const std::string& code,
                           const std::string& name) {
    records::ShopDepartment d = testing::shop_department_record(shop, code, name);
    ASSERT_TRUE(files(records::kShopDepartments).insert(&d));
  }

  void put_item(const std::string& shop, const std::string& dept, const std::string& code,
                const std::string& name, int32_t price, const std::string& description = "") {
    records::Item item = testing::item_record(shop, dept, code, name, price);
    testing::put_text(item.description, description);
    ASSERT_TRUE(files(records::kItems).insert(&item));
    // As the workshop files an item: with its words.
    EXPECT_TRUE(frame::index_item(item, host_.files().position()));
  }

  void put_welcome(const std::string& key, const std::string& text) {
    records::WelcomeMessage m = testing::welcome_record(key, text);
    ASSERT_TRUE(files(records::kMessages).insert(&m));
  }

  // The shop record of `key`, or false.
  bool get_shop(const std::string& key, records::Shop* shop) {
    return testing::read_shop(host_, key, shop);
  }

  // Number of records in a file (along key 0).
  int count(int index) {
    auto& f = files(index);
    int n = 0;
    for (bool more = f.query_key(nullptr, 0, host::kQueryFirst); more;
         more = f.query_next(host::kQueryNext))
      ++n;
    return n;
  }

  quindora::testing::TestHost host_;
};

}  // namespace quindora::mall
