/*
 * Keeps a count of units for an item and for its sizes and colours, where a missing record means
 * no limit. Wanted units travel in a StockNeeds map: cart_needs() sums the cart into one,
 * short_item() compares it with the records, and move_stock() applies it. Changes write to the
 * record that read_stock() has just made current, so nothing may move the file position between
 * the read and the write.
 */
#include "frame/stock.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "frame/frame.h"
#include "records/cart_line.h"
#include "records/files.h"

namespace quindora::frame {
namespace {

namespace rec = records;

// The key 0 value of a stock: shop key, upper-cased code, variant.
void build_key(rec::Stock& s, const char* shop_key, const char* code, const std::string& variant) {
  std::memset(&s, 0, sizeof s);
  copy_bounded(s.shop_key, shop_key, sizeof s.shop_key);
  copy_bounded(s.code, code, sizeof s.code);
  upper_case(s.code);
  copy_bounded(s.variant, variant, sizeof s.variant);
}

// Callers add and subtract in 64 bits and narrow only here, so 3 on hand less 5 is stored as 0,
// and a sum past 2147483647 stays at that value instead of wrapping.
int32_t clamp_units(int64_t n) {
  if (n < 0) return 0;
  if (n > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(n);
}

// Where the parts of a stock_key() end: shop key, then code.
constexpr size_t kShopPart = sizeof(rec::Stock::shop_key);
constexpr size_t kCodePart = kShopPart + sizeof(rec::Stock::code);

}  // namespace

// The prefix keeps a size and a colour of the same name apart: "S:Rose" and "C:Rose" are two
// stocks.
std::string variant_stock_name(const char* kind, const std::string& name) {
  return std::string(kind) + ":" + name;
}

bool read_stock(const char* shop_key, const char* code, rec::Stock* into,
                const std::string& variant) {
  rec::Stock key;
  build_key(key, shop_key, code, variant);
  select(rec::kStock);
  return rf().acquire(into, &key, 0, host::kEqual);
}

int64_t stock_left(const char* shop_key, const char* code, const std::string& variant) {
  rec::Stock s;
  // -1 is kept for unlimited, so a negative count on file is returned as 0 and cannot be mistaken
  // for it.
  if (!read_stock(shop_key, code, &s, variant)) return -1;
  int32_t n = s.on_hand;
  return n < 0 ? 0 : n;
}

bool set_stock(const char* shop_key, const char* code, int64_t count, const std::string& variant) {
  rec::Stock s;
  bool found = read_stock(shop_key, code, &s, variant);
  // Removing a record that does not exist counts as success, with nothing written.
  if (count < 0) return !found || rf().delete_current();
  if (!found) {
    build_key(s, shop_key, code, variant);
    s.on_hand = clamp_units(count);
    return rf().insert(&s);
  }
  // Only the count changes; the units already taken stay as they were read.
  s.on_hand = clamp_units(count);
  return rf().update(&s);
}

bool restock(const char* shop_key, const char* code, int64_t count, const std::string& variant) {
  rec::Stock s;
  if (!read_stock(shop_key, code, &s, variant)) return set_stock(shop_key, code, count, variant);
  int64_t on_hand = s.on_hand;
  s.on_hand = clamp_units(on_hand + count);
  return rf().update(&s);
}

std::string stock_key(const char* shop_key, const char* code, const std::string& variant) {
  rec::Stock s;
  build_key(s, shop_key, code, variant);
  // Shop key and code go in at full width with their zero padding, so the key can be cut apart at
  // fixed offsets, and shop "A" with code "BC" never equals shop "AB" with code "C".
  std::string key(s.shop_key, kShopPart);
  key.append(s.code, sizeof s.code);
  key.append(field_text(s.variant));
  return key;
}

void add_line_needs(StockNeeds& needs, const char* shop_key, const char* code, const char* size,
                    const char* colour, int64_t quantity) {
  if (quantity <= 0) return;
  // A line of 2 in size "L" and colour "Red" adds 2 to three entries: the item's own, "S:L" and
  // "C:Red".
  needs[stock_key(shop_key, code)] += quantity;
  if (size[0] != 0) needs[stock_key(shop_key, code, variant_stock_name("S", size))] += quantity;
  if (colour[0] != 0) needs[stock_key(shop_key, code, variant_stock_name("C", colour))] += quantity;
}

std::string stock_key_shop(const std::string& key) {
  return field_text(key.c_str(), std::min(key.size(), kShopPart));
}

std::string stock_key_code(const std::string& key) {
  if (key.size() <= kShopPart) return {};
  return field_text(key.c_str() + kShopPart, std::min(key.size(), kCodePart) - kShopPart);
}

std::string stock_key_variant(const std::string& key) {
  return key.size() <= kCodePart ? std::string() : key.substr(kCodePart);
}

StockNeeds cart_needs() {
  StockNeeds needs;
  TextKey own(user_id());
  rec::CartLine c;
  select(rec::kCart);
  bool more = rf().acquire(&c, own.bytes, 0, host::kEqual);
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; more && i < 1000000; ++i) {
    // Stepping runs on into the next shopper's lines, so the first foreign one ends the sum.
    if (!same_field(c.shopper, own.bytes, sizeof own.bytes)) break;
    std::string size = field_text(c.size), colour = field_text(c.colour);
    add_line_needs(needs, field_text(c.shop_key).c_str(), field_text(c.item_code).c_str(),
                   size.c_str(), colour.c_str(), c.quantity);
    more = rf().step(&c, host::kStepNext);
  }
  return needs;
}

int64_t in_cart(const char* shop_key, const char* code, const std::string& variant) {
  StockNeeds needs = cart_needs();
  auto it = needs.find(stock_key(shop_key, code, variant));
  return it == needs.end() ? 0 : it->second;
}

bool short_item(const StockNeeds& needs, std::string* key, int64_t* left) {
  for (const auto& [k, wanted] : needs) {
    rec::Stock s;
    if (!read_stock(stock_key_shop(k).c_str(), stock_key_code(k).c_str(), &s, stock_key_variant(k)))
      continue;
    int64_t on_hand = s.on_hand;
    if (on_hand < wanted) {
      *key = k;
      *left = on_hand < 0 ? 0 : on_hand;
      return true;
    }
  }
  return false;
}

bool move_stock(const StockNeeds& needs, int sign) {
  for (const auto& [k, units] : needs) {
    rec::Stock s;
    if (!read_stock(stock_key_shop(k).c_str(), stock_key_code(k).c_str(), &s, stock_key_variant(k)))
      continue;
    int64_t on_hand = s.on_hand, taken = s.taken;
    // With 10 on hand, 4 taken and 3 units, sign 1 gives 7 and 7, and sign -1 gives 13 and 1. The
    // sign is a multiplier, so it must be exactly 1 or -1.
    s.on_hand = clamp_units(on_hand - sign * units);
    s.taken = clamp_units(taken + sign * units);
    if (!rf().update(&s)) return false;
  }
  return true;
}

}  // namespace quindora::frame
