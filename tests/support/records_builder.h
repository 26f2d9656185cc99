// Records built in memory and put straight into a test host's files, for
// tests that need more records than a dialogue would make in a few lines.
// Every builder starts from a cleared record, so fields not named stay zero.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "records/cart_line.h"
#include "records/customer.h"
#include "records/files.h"
#include "records/item.h"
#include "records/mall_department.h"
#include "records/shop.h"
#include "records/shop_department.h"
#include "records/stock.h"
#include "records/welcome_message.h"
#include "support/test_host.h"

namespace quindora::testing {

// Copies text into a fixed field, cut to fit, zero-padded and terminated.
template <size_t N>
void put_text(char (&field)[N], std::string_view text) {
  static_assert(N > 0);
  std::memset(field, 0, N);
  // An empty view may hold no pointer at all, and memcpy takes none.
  if (!text.empty()) std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// A key value of N bytes, zero-padded as the store compares it.
template <size_t N = 30>
struct KeyText {
  char bytes[N] = {};
  explicit KeyText(std::string_view text) { put_text(bytes, text); }
};

// A shop with its owner's key, name and department count.
inline records::Shop shop_record(std::string_view key, std::string_view name,
                                 uint16_t departments = 1) {
  records::Shop s;
  std::memset(&s, 0, sizeof s);
  put_text(s.shop_key, key);
  put_text(s.name, name);
  s.department_count = departments;
  return s;
}

// A department of a shop.
inline records::ShopDepartment shop_department_record(std::string_view shop, std::string_view code,
                                                      std::string_view name) {
  records::ShopDepartment d;
  std::memset(&d, 0, sizeof d);
  put_text(d.shop_key, shop);
  put_text(d.code, code);
  put_text(d.name, name);
  return d;
}

// A mall department.
inline records::MallDepartment mall_department_record(std::string_view code,
                                                      std::string_view name) {
  records::MallDepartment d;
  std::memset(&d, 0, sizeof d);
  put_text(d.code, code);
  put_text(d.name, name);
  return d;
}

// The link of a shop to a mall department.
inline records::DepartmentLink link_record(std::string_view code, std::string_view shop) {
  records::DepartmentLink l;
  std::memset(&l, 0, sizeof l);
  put_text(l.code, code);
  put_text(l.shop_key, shop);
  return l;
}

// An item of a shop department, with no description. The packed scalars are
// assigned as values: no reference to a misaligned field is formed.
inline records::Item item_record(std::string_view shop, std::string_view department,
                                 std::string_view code, std::string_view name, int32_t price,
                                 int16_t weight = 0, uint16_t flags = 0) {
  records::Item it;
  std::memset(&it, 0, sizeof it);
  put_text(it.head.shop_key, shop);
  put_text(it.head.department, department);
  put_text(it.head.code, code);
  put_text(it.head.name, name);
  it.head.price = price;
  it.head.weight = weight;
  it.head.flags = flags;
  return it;
}

// A cart line of a shopper naming an item.
inline records::CartLine cart_line_record(std::string_view shopper, std::string_view item_name,
                                          int16_t quantity = 1) {
  records::CartLine line;
  std::memset(&line, 0, sizeof line);
  put_text(line.shopper, shopper);
  put_text(line.item_name, item_name);
  line.quantity = quantity;
  return line;
}

// The stock of a shop's item: units on hand, none taken yet.
inline records::Stock stock_record(std::string_view shop, std::string_view code, int32_t on_hand) {
  records::Stock st;
  std::memset(&st, 0, sizeof st);
  put_text(st.shop_key, shop);
  put_text(st.code, code);
  st.on_hand = on_hand;
  return st;
}

// Reads the stock of a shop's item (or of its size "S:NAME" or colour
// "C:NAME") into `out`; false when it is not counted.
inline bool read_stock(TestHost& host, std::string_view shop, std::string_view code,
                       records::Stock* out, std::string_view variant = {}) {
  records::Stock key = stock_record(shop, code, 0);
  put_text(key.variant, variant);
  host.files().select_file(host.file(records::kStock));
  return host.files().acquire(out, &key, 0, host::kEqual);
}

// A customer record of a user with empty addresses.
inline records::Customer customer_record(std::string_view user_id) {
  records::Customer c;
  std::memset(&c, 0, sizeof c);
  put_text(c.user_id, user_id);
  return c;
}

// Fills every field of an address block.
inline void put_address(records::AddressBlock& b, std::string_view name, std::string_view street,
                        std::string_view city, std::string_view state, std::string_view zip,
                        std::string_view extra = {}) {
  put_text(b.name, name);
  put_text(b.address, street);
  put_text(b.city, city);
  put_text(b.state, state);
  put_text(b.zip, zip);
  put_text(b.extra, extra);
}

// A welcome message under its key.
inline records::WelcomeMessage welcome_record(std::string_view key, std::string_view text) {
  records::WelcomeMessage m;
  std::memset(&m, 0, sizeof m);
  put_text(m.key, key);
  put_text(m.text, text);
  return m;
}

// Inserts a record into file `index` (a records::FileIndex) of the host;
// false when the store refuses it.
inline bool insert_record(TestHost& host, int index, const void* record) {
  host.files().select_file(host.file(index));
  return host.files().insert(record);
}

// Reads the shop record of `key` into `out`; false when there is none.
inline bool read_shop(TestHost& host, std::string_view key, records::Shop* out) {
  host.files().select_file(host.file(records::kShops));
  return host.files().acquire(out, KeyText<>(key).bytes, 0, host::kEqual);
}

}  // namespace quindora::testing
