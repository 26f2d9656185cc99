// Records put straight into the files, for the robustness tests: a small
// mall set up in a few calls, and raw writes that may break any invariant
// a dialogue would keep.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame/word_index.h"
#include "records/files.h"
#include "support/records_builder.h"
#include "support/test_host.h"

namespace quindora::fuzz {

using testing::put_text;

// Fills a field to its last byte, leaving no terminator.
template <size_t N>
void fill_unterminated(char (&field)[N], char c = 'Z') {
  std::memset(field, c, N);
}

// Writes a packed scalar field by value (no reference to it is formed).
template <typename T, typename V>
void put_value(T* record, size_t offset, V value) {
  std::memcpy(reinterpret_cast<char*>(record) + offset, &value, sizeof value);
}

class RecordWriter {
 public:
  explicit RecordWriter(testing::TestHost& host) : host_(host) {}

  host::RecordFiles& on(int index) {
    host_.files().select_file(host_.file(index));
    return host_.files();
  }

  records::Shop shop(const std::string& key, const std::string& name, int departments) {
    records::Shop s = testing::shop_record(key, name, static_cast<uint16_t>(departments));
    put_text(s.short_description, name + " sells things");
    put_text(s.home_state, "CA");
    return s;
  }

  void insert_shop(const records::Shop& s) { EXPECT_TRUE(on(records::kShops).insert(&s)); }

  void department(const std::string& code, const std::string& name) {
    records::MallDepartment d = testing::mall_department_record(code, name);
    EXPECT_TRUE(on(records::kDepartments).insert(&d));
  }

  void link(const std::string& code, const std::string& shop) {
    records::DepartmentLink l = testing::link_record(code, shop);
    EXPECT_TRUE(on(records::kLinks).insert(&l));
  }

  void shop_department(const std::string& shop, const std::string& code, const std::string& name) {
    records::ShopDepartment d = testing::shop_department_record(shop, code, name);
    EXPECT_TRUE(on(records::kShopDepartments).insert(&d));
  }

  records::Item item(const std::string& shop, const std::string& dept, const std::string& code,
                     const std::string& name, int32_t price, uint16_t flags = 0) {
    records::Item it = testing::item_record(shop, dept, code, name, price, 20, flags);
    put_text(it.description, name + ": a fine thing");
    return it;
  }

  // Filed with its words, as the workshop files an item.
  void insert_item(const records::Item& it) {
    EXPECT_TRUE(on(records::kItems).insert(&it));
    EXPECT_TRUE(frame::index_item(it, host_.files().position()));
  }
  void stock(const std::string& shop, const std::string& code, int32_t on_hand) {
    records::Stock st = testing::stock_record(shop, code, on_hand);
    EXPECT_TRUE(on(records::kStock).insert(&st));
  }

  void welcome(const std::string& key, const std::string& text) {
    records::WelcomeMessage m = testing::welcome_record(key, text);
    EXPECT_TRUE(on(records::kMessages).insert(&m));
  }

  // Rewrites every record of file `index` with `change` applied; keys may
  // change too, since each record is reached again by its position.
  template <typename R, typename F>
  void rewrite_all(int index, F change) {
    std::vector<int32_t> positions;
    auto& f = on(index);
    char none[64] = {};
    R r;
    for (bool more = f.acquire(&r, none, 0, host::kGreaterOrEqual); more;
         more = f.step(&r, host::kStepNext))
      positions.push_back(f.position());
    for (int32_t p : positions) {
      ASSERT_TRUE(f.get_at(&r, p, 0));
      change(r);
      ASSERT_TRUE(f.update(&r));
    }
  }

  // Records of file `index` read along key 0.
  template <typename R>
  std::vector<R> all(int index) {
    std::vector<R> out;
    auto& f = on(index);
    R r;
    char none[64] = {};
    for (bool more = f.acquire(&r, none, 0, host::kGreaterOrEqual); more;
         more = f.step(&r, host::kStepNext))
      out.push_back(r);
    return out;
  }

 private:
  testing::TestHost& host_;
};

// A payment slot: its name, amount and flags.
inline void set_payment(records::Shop* s, int k, const std::string& name, int32_t amount,
                        uint16_t flags) {
  put_text(s->pay_name[k], name);
  put_value(s, offsetof(records::Shop, pay_amount) + 4 * k, amount);
  put_value(s, offsetof(records::Shop, pay_flags) + 2 * k, flags);
}

// A shipping slot: its name, first and additional charge and flags.
inline void set_shipping(records::Shop* s, int k, const std::string& name, int32_t first,
                         int32_t additional, uint16_t flags) {
  put_text(s->ship_name[k], name);
  put_value(s, offsetof(records::Shop, ship_first) + 4 * k, first);
  put_value(s, offsetof(records::Shop, ship_additional) + 4 * k, additional);
  put_value(s, offsetof(records::Shop, ship_flags) + 2 * k, flags);
}

}  // namespace quindora::fuzz
