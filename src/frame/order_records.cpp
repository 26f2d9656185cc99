// The module's order records as the host reads them for a shop's books and
// shipping and for a shopper's list of orders: plain texts with stable
// status words, so that what the host puts out does not follow the message
// file's wording.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frame/context.h"
#include "frame/lifecycle.h"
#include "records/customer.h"
#include "records/order_status.h"
#include "records/shop.h"

namespace quindora::frame {
namespace {

namespace rec = records;

// Bounds every walk: a store that kept answering "found" must not hold the
// host.
constexpr int kMostOrders = 100000;
constexpr int kMostPerOrder = 10000;

std::string status_word(int state) {
  static const char* const kWords[] = {"placed",    "accepted",  "shipped",
                                       "delivered", "cancelled", "refunded"};
  if (state < 1 || state > rec::kOrderStateCount) return "?";
  return kWords[state - 1];
}

// "YYYY-MM-DD HH:MM" of host date and time words, as the mail's dates read.
std::string stamp(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", ((date >> 9) & 0x7Fu) + 1980u,
                (date >> 5) & 0x0Fu, date & 0x1Fu, (time >> 11) & 0x1Fu, (time >> 5) & 0x3Fu);
  return text;
}

host::OrderAddress address(const rec::AddressBlock& b, const char (&country)[3]) {
  return {field_text(b.name), field_text(b.address), field_text(b.city), field_text(b.state),
          field_text(b.zip),  field_text(b.extra),   field_text(country)};
}

// The 41 bytes of an order's key in all four order files.
struct OrderKey {
  char bytes[rec::kOrderKeyLength] = {};
  explicit OrderKey(const rec::OrderStatus& o) {
    std::memcpy(bytes, o.shop_key, 30);
    std::memcpy(bytes + 30, o.number, rec::kOrderNumberSize);
  }
  bool names(const char* record) const {
    return same_field(record, bytes, 30) &&
           same_field(record + 30, bytes + 30, rec::kOrderNumberSize);
  }
};

std::string shop_name(const char* shop_key) {
  rec::Shop shop;
  TextKey key(field_text(shop_key, 30));
  select(rec::kShops);
  if (!rf().acquire(&shop, key.bytes, 0, host::kEqual)) return std::string();
  return field_text(shop.name);
}

// The order's history, lines and addresses beside its status.
host::Order order_of(const rec::OrderStatus& o) {
  host::Order out;
  out.number = std::to_string(std::atol(field_text(o.number).c_str()));
  out.date = stamp(o.placed_date, o.placed_time);
  out.shopper = field_text(o.shopper);
  out.shop_key = field_text(o.shop_key);
  out.shop_name = shop_name(o.shop_key);
  out.shop = out.shop_name;
  out.total = money_text(o.total, 0);
  out.status = status_word(o.state);
  out.status_date = stamp(o.changed_date, o.changed_time);
  out.attachment = field_text(o.attachment);
  out.carrier = field_text(o.carrier);
  out.tracking = field_text(o.tracking);
  if (o.refunded != 0) out.refunded = money_text(o.refunded, 0);

  OrderKey key(o);
  rec::OrderEvent e;
  select(rec::kOrderEvents);
  bool more = rf().acquire(&e, key.bytes, 0, host::kEqual);
  for (int i = 0; more && i < kMostPerOrder && key.names(e.shop_key); ++i) {
    out.history.push_back(
        {status_word(e.state), stamp(e.date, e.time), field_text(e.by), field_text(e.note)});
    more = rf().step(&e, host::kStepNext);
  }
  rec::OrderLine l;
  select(rec::kOrderLines);
  more = rf().acquire(&l, key.bytes, 0, host::kEqual);
  for (int i = 0; more && i < kMostPerOrder && key.names(l.shop_key); ++i) {
    int64_t q = l.quantity, price = l.unit_price;
    out.lines.push_back({field_text(l.item_code), field_text(l.item_name), field_text(l.size),
                         field_text(l.colour), std::to_string(l.quantity), money_text(price, 0),
                         money_text(q * price, 0)});
    more = rf().step(&l, host::kStepNext);
  }
  rec::OrderAddresses a;
  select(rec::kOrderAddresses);
  if (rf().acquire(&a, key.bytes, 0, host::kEqual)) {
    out.bill_to = address(a.billing, a.billing_country);
    out.ship_to = address(a.shipping, a.shipping_country);
  }
  return out;
}

}  // namespace

std::vector<host::Order> order_records(void* context_pointer, const host::OrderQuery& query) {
  ContextScope scope(context_pointer);
  // The status records first: reading the other files between steps would
  // lose the walk's place.
  std::vector<rec::OrderStatus> found;
  rec::OrderStatus o;
  select(rec::kOrders);
  if (!query.shopper.empty()) {
    TextKey own(query.shopper);
    bool more = rf().acquire(&o, own.bytes, 1, host::kEqual);
    for (int i = 0; more && i < kMostOrders && same_field(o.shopper, own.bytes, 30); ++i) {
      found.push_back(o);
      more = rf().step(&o, host::kStepNext);
    }
  } else {
    char key[rec::kOrderKeyLength] = {};
    copy_bounded(key, query.shop, 30);
    bool more = rf().acquire(&o, key, 0, host::kGreaterOrEqual);
    for (int i = 0; more && i < kMostOrders && same_field(o.shop_key, key, 30); ++i) {
      found.push_back(o);
      more = rf().step(&o, host::kStepNext);
    }
  }
  std::vector<host::Order> orders;
  orders.reserve(found.size());
  for (const rec::OrderStatus& f : found) orders.push_back(order_of(f));
  return orders;
}

std::vector<host::ShopEntry> shop_list(void* context_pointer) {
  ContextScope scope(context_pointer);
  std::vector<host::ShopEntry> shops;
  rec::Shop shop;
  select(rec::kShops);
  bool more = rf().query_key(nullptr, 1, host::kQueryFirst);
  for (int i = 0; more && i < kMostOrders; ++i) {
    std::memcpy(&shop, rf().record_area(), sizeof shop);
    shops.push_back({field_text(shop.shop_key), field_text(shop.name)});
    more = rf().query_next(host::kQueryNext);
  }
  return shops;
}

}  // namespace quindora::frame
