#include "frame/stock.h"

#include <cstring>
#include <limits>

#include "frame/frame.h"
#include "records/cart_line.h"
#include "records/files.h"

namespace quindora::frame {
namespace {

namespace rec = records;

// The key 0 value of an item's stock: shop key, upper-cased code, no variant.
void build_key(rec::Stock& s, const char* shop_key, const char* code) {
  std::memset(&s, 0, sizeof s);
  copy_bounded(s.shop_key, shop_key, sizeof s.shop_key);
  copy_bounded(s.code, code, sizeof s.code);
  upper_case(s.code);
}

int32_t clamp_units(int64_t n) {
  if (n < 0) return 0;
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

// The 30-byte key segment ends the shop key in a stock_key().
constexpr size_t kShopPart = sizeof(rec::Stock::shop_key);

}  // namespace

bool read_stock(const char* shop_key, const char* code, rec::Stock* into) {
  rec::Stock key;
  build_key(key, shop_key, code);
  select(rec::kStock);
  return rf().acquire(into, &key, 0, host::kEqual);
}

int64_t stock_left(const char* shop_key, const char* code) {
  rec::Stock s;
  if (!read_stock(shop_key, code, &s)) return -1;
  int32_t n = s.on_hand;
  return n < 0 ? 0 : n;
}

bool set_stock(const char* shop_key, const char* code, int64_t count) {
  rec::Stock s;
  bool found = read_stock(shop_key, code, &s);
  if (count < 0) return !found || rf().delete_current();
  if (!found) {
    build_key(s, shop_key, code);
    s.on_hand = clamp_units(count);
    return rf().insert(&s);
  }
  s.on_hand = clamp_units(count);
  return rf().update(&s);
}

bool restock(const char* shop_key, const char* code, int64_t count) {
  rec::Stock s;
  if (!read_stock(shop_key, code, &s)) return set_stock(shop_key, code, count);
  int64_t on_hand = s.on_hand;
  s.on_hand = clamp_units(on_hand + count);
  return rf().update(&s);
}

std::string stock_key(const char* shop_key, const char* code) {
  rec::Stock s;
  build_key(s, shop_key, code);
  std::string key(s.shop_key, kShopPart);
  key.append(s.code, sizeof s.code);
  return key;
}

std::string stock_key_shop(const std::string& key) {
  return field_text(key.c_str(), std::min(key.size(), kShopPart));
}

std::string stock_key_code(const std::string& key) {
  if (key.size() <= kShopPart) return {};
  return field_text(key.c_str() + kShopPart, key.size() - kShopPart);
}

StockNeeds cart_needs() {
  StockNeeds needs;
  TextKey own(user_id());
  rec::CartLine c;
  select(rec::kCart);
  bool more = rf().acquire(&c, own.bytes, 0, host::kEqual);
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; more && i < 1000000; ++i) {
    if (!same_field(c.shopper, own.bytes, sizeof own.bytes)) break;
    int64_t q = c.quantity;
    if (q > 0) needs[stock_key(c.shop_key, c.item_code)] += q;
    more = rf().step(&c, host::kStepNext);
  }
  return needs;
}

int64_t in_cart(const char* shop_key, const char* code) {
  StockNeeds needs = cart_needs();
  auto it = needs.find(stock_key(shop_key, code));
  return it == needs.end() ? 0 : it->second;
}

bool short_item(const StockNeeds& needs, std::string* key, int64_t* left) {
  for (const auto& [k, wanted] : needs) {
    rec::Stock s;
    if (!read_stock(stock_key_shop(k).c_str(), stock_key_code(k).c_str(), &s)) continue;
    int64_t on_hand = s.on_hand;
    if (on_hand < wanted) {
      *key = k;
      *left = on_hand < 0 ? 0 : on_hand;
      return true;
    }
  }
  return false;
}

void move_stock(const StockNeeds& needs, int sign) {
  for (const auto& [k, units] : needs) {
    rec::Stock s;
    if (!read_stock(stock_key_shop(k).c_str(), stock_key_code(k).c_str(), &s)) continue;
    int64_t on_hand = s.on_hand, taken = s.taken;
    s.on_hand = clamp_units(on_hand - sign * units);
    s.taken = clamp_units(taken + sign * units);
    // Read just above, within this call: nothing can have removed it since.
    (void)rf().update(&s);
  }
}

}  // namespace quindora::frame
