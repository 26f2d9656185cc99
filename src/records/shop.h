// The shop record ("kovmch.dat"): one per shop, keyed by its owner's user id.
#pragma once

#include <cstring>

#include "records/layout.h"

namespace quindora::records {

constexpr int kSlots = 6;  // payment and shipping options per shop

enum PaymentFlag : uint16_t {
  kPayCharge = 0x0001,         // clear: the amount is a discount
  kPayPercent = 0x0002,        // clear: a fixed sum in cents
  kPayCard = 0x0004,           // the name is a configured card type
  kPayPurchaseOrder = 0x0008,  // asks for a purchase-order number
};

enum ShippingFlag : uint16_t {
  kShipPercent = 0x0001,  // with no additional-unit charge: percentage
  kShipOunce = 0x0002,    // with an additional-unit charge: per ounce
};

constexpr uint16_t kShopUnsaved = 0x0001;  // session copy has unsaved changes
// Session copy only: the owner set the next order number, so a write keeps
// the copy's number instead of the one orders advanced in the file.
constexpr uint16_t kShopOrderNumberSet = 0x0002;

#pragma pack(push, 1)
struct Shop {
  char shop_key[30];  // owner's user id; key 0
  char name[30];      // key 1, duplicates
  char text2[30];
  char text3[30];
  char text4[16];
  char pay_name[kSlots][21];
  int32_t pay_amount[kSlots];
  uint16_t pay_flags[kSlots];
  char ship_name[kSlots][21];
  int32_t ship_first[kSlots];
  int32_t ship_additional[kSlots];
  uint16_t ship_flags[kSlots];
  char home_state[3];
  int32_t tax_rate;  // hundredths of a percent
  int32_t last_order_number;
  int32_t discount_rate;  // hundredths of a percent
  char reserved1[2];
  char short_description[41];
  uint16_t shop_flags;
  uint16_t department_count;
  char description_file[9];  // "KOV" and five digits, or empty
  // Two letters, upper case: the country its shoppers' addresses default
  // to. Empty (zero) in a shop from before it was kept, which is in the US.
  char home_country[3];
  char reserved2[114];
};
#pragma pack(pop)

QUINDORA_FIELD(Shop, shop_key, 0);
QUINDORA_FIELD(Shop, name, 30);
QUINDORA_FIELD(Shop, text2, 60);
QUINDORA_FIELD(Shop, text3, 90);
QUINDORA_FIELD(Shop, text4, 120);
QUINDORA_FIELD(Shop, pay_name, 136);
QUINDORA_FIELD(Shop, pay_amount, 262);
QUINDORA_FIELD(Shop, pay_flags, 286);
QUINDORA_FIELD(Shop, ship_name, 298);
QUINDORA_FIELD(Shop, ship_first, 424);
QUINDORA_FIELD(Shop, ship_additional, 448);
QUINDORA_FIELD(Shop, ship_flags, 472);
QUINDORA_FIELD(Shop, home_state, 484);
QUINDORA_FIELD(Shop, tax_rate, 487);
QUINDORA_FIELD(Shop, last_order_number, 491);
QUINDORA_FIELD(Shop, discount_rate, 495);
QUINDORA_FIELD(Shop, reserved1, 499);
QUINDORA_FIELD(Shop, short_description, 501);
QUINDORA_FIELD(Shop, shop_flags, 542);
QUINDORA_FIELD(Shop, department_count, 544);
QUINDORA_FIELD(Shop, description_file, 546);
QUINDORA_FIELD(Shop, home_country, 555);
QUINDORA_FIELD(Shop, reserved2, 558);
static_assert(sizeof(Shop) == 672);

// The option slots of a shop record, read and written by value: the packed
// arrays may be misaligned, so no reference to an element is ever taken. The
// slot index is kept in 0..kSlots-1 whatever the caller passes.
namespace shop_slots {
template <typename T>
T load(const Shop& s, size_t offset, int k) {
  k = k < 0 ? 0 : (k >= kSlots ? kSlots - 1 : k);
  T v;
  std::memcpy(&v, reinterpret_cast<const char*>(&s) + offset + sizeof(T) * static_cast<size_t>(k),
              sizeof v);
  return v;
}
template <typename T>
void store(Shop& s, size_t offset, int k, T v) {
  k = k < 0 ? 0 : (k >= kSlots ? kSlots - 1 : k);
  std::memcpy(reinterpret_cast<char*>(&s) + offset + sizeof(T) * static_cast<size_t>(k), &v,
              sizeof v);
}
}  // namespace shop_slots

inline int32_t pay_amount_at(const Shop& s, int k) {
  return shop_slots::load<int32_t>(s, offsetof(Shop, pay_amount), k);
}
inline void set_pay_amount_at(Shop& s, int k, int32_t v) {
  shop_slots::store(s, offsetof(Shop, pay_amount), k, v);
}
inline uint16_t pay_flags_at(const Shop& s, int k) {
  return shop_slots::load<uint16_t>(s, offsetof(Shop, pay_flags), k);
}
inline void set_pay_flags_at(Shop& s, int k, uint16_t v) {
  shop_slots::store(s, offsetof(Shop, pay_flags), k, v);
}
inline int32_t ship_first_at(const Shop& s, int k) {
  return shop_slots::load<int32_t>(s, offsetof(Shop, ship_first), k);
}
inline void set_ship_first_at(Shop& s, int k, int32_t v) {
  shop_slots::store(s, offsetof(Shop, ship_first), k, v);
}
inline int32_t ship_additional_at(const Shop& s, int k) {
  return shop_slots::load<int32_t>(s, offsetof(Shop, ship_additional), k);
}
inline void set_ship_additional_at(Shop& s, int k, int32_t v) {
  shop_slots::store(s, offsetof(Shop, ship_additional), k, v);
}
inline uint16_t ship_flags_at(const Shop& s, int k) {
  return shop_slots::load<uint16_t>(s, offsetof(Shop, ship_flags), k);
}
inline void set_ship_flags_at(Shop& s, int k, uint16_t v) {
  shop_slots::store(s, offsetof(Shop, ship_flags), k, v);
}

}  // namespace quindora::records
