// The shop record ("kovmch.dat"): one per shop, keyed by its owner's user id.
#pragma once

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
  int32_t tax_rate;           // hundredths of a percent
  int32_t last_order_number;
  int32_t discount_rate;      // hundredths of a percent
  char reserved1[2];
  char short_description[41];
  uint16_t shop_flags;
  uint16_t department_count;
  char description_file[9];   // "KOV" and five digits, or empty
  char reserved2[117];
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
QUINDORA_FIELD(Shop, reserved2, 555);
static_assert(sizeof(Shop) == 672);

}  // namespace quindora::records
