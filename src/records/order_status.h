// An order's life after checkout: its status ("kovost.dat"), the history
// of its changes ("kovohs.dat"), its lines ("kovoln.dat") and the addresses
// it goes to ("kovoad.dat"), written in the call that places the order. A
// mall from before them has its old orders only as mail; they have no
// status. An order placed before the address file has no address record.
#pragma once

#include "records/customer.h"
#include "records/layout.h"

namespace quindora::records {

enum OrderState : uint8_t {
  kOrderPlaced = 1,
  kOrderAccepted = 2,
  kOrderShipped = 3,  // with carrier and tracking
  kOrderDelivered = 4,
  kOrderCancelled = 5,  // with who and why; its stock given back
  kOrderRefunded = 6,   // with the amount refunded in all
};
constexpr int kOrderStateCount = 6;

// The order number as it is kept in keys: ten digits, zero-padded, so that
// key order is number order.
constexpr int kOrderNumberSize = 11;

#pragma pack(push, 1)
struct OrderStatus {
  char shop_key[30];  // key 0 with number, unique
  char number[kOrderNumberSize];
  char shopper[30];  // key 1, duplicates, in the order placed
  uint8_t state;     // OrderState; key 2 is shop key, state and number
  uint8_t reserved0;
  uint16_t placed_date;  // host date and time words
  uint16_t placed_time;
  uint16_t changed_date;
  uint16_t changed_time;
  int32_t total;     // cents: what the order charged
  int32_t refunded;  // cents refunded in all, at most the total
  char attachment[50];
  char carrier[21];
  char tracking[31];
  char cancelled_by[30];
  char reason[61];
  char reserved[38];
};

// One change of an order's status; the first is its placing.
struct OrderEvent {
  char shop_key[30];  // key 0 with number, duplicates, in the order made
  char number[kOrderNumberSize];
  uint8_t state;  // the state the change led to
  uint8_t reserved0;
  uint16_t date;
  uint16_t time;
  char by[30];    // who made it
  char note[61];  // carrier and tracking, the reason, the amount refunded
  char reserved[6];
};

// One line of a placed order, as its cart line was.
struct OrderLine {
  char shop_key[30];  // key 0 with number, duplicates, in the cart's order
  char number[kOrderNumberSize];
  char item_code[13];
  char item_name[31];
  int16_t quantity;
  int32_t unit_price;
  char size[16];
  char colour[16];
  char reserved[5];
};

// The bill-to and ship-to blocks of a placed order as checkout had them, so
// that the shop's books and shipping need not read them back off the form.
struct OrderAddresses {
  char shop_key[30];  // key 0 with number, unique
  char number[kOrderNumberSize];
  AddressBlock billing;
  AddressBlock shipping;
  char billing_country[3];  // two letters, upper case
  char shipping_country[3];
  char reserved[34];
};
#pragma pack(pop)

QUINDORA_FIELD(OrderStatus, shop_key, 0);
QUINDORA_FIELD(OrderStatus, number, 30);
QUINDORA_FIELD(OrderStatus, shopper, 41);
QUINDORA_FIELD(OrderStatus, state, 71);
QUINDORA_FIELD(OrderStatus, placed_date, 73);
QUINDORA_FIELD(OrderStatus, placed_time, 75);
QUINDORA_FIELD(OrderStatus, changed_date, 77);
QUINDORA_FIELD(OrderStatus, changed_time, 79);
QUINDORA_FIELD(OrderStatus, total, 81);
QUINDORA_FIELD(OrderStatus, refunded, 85);
QUINDORA_FIELD(OrderStatus, attachment, 89);
QUINDORA_FIELD(OrderStatus, carrier, 139);
QUINDORA_FIELD(OrderStatus, tracking, 160);
QUINDORA_FIELD(OrderStatus, cancelled_by, 191);
QUINDORA_FIELD(OrderStatus, reason, 221);
QUINDORA_FIELD(OrderStatus, reserved, 282);
static_assert(sizeof(OrderStatus) == 320);
QUINDORA_FIELD(OrderEvent, shop_key, 0);
QUINDORA_FIELD(OrderEvent, number, 30);
QUINDORA_FIELD(OrderEvent, state, 41);
QUINDORA_FIELD(OrderEvent, date, 43);
QUINDORA_FIELD(OrderEvent, time, 45);
QUINDORA_FIELD(OrderEvent, by, 47);
QUINDORA_FIELD(OrderEvent, note, 77);
QUINDORA_FIELD(OrderEvent, reserved, 138);
static_assert(sizeof(OrderEvent) == 144);
QUINDORA_FIELD(OrderLine, shop_key, 0);
QUINDORA_FIELD(OrderLine, number, 30);
QUINDORA_FIELD(OrderLine, item_code, 41);
QUINDORA_FIELD(OrderLine, item_name, 54);
QUINDORA_FIELD(OrderLine, quantity, 85);
QUINDORA_FIELD(OrderLine, unit_price, 87);
QUINDORA_FIELD(OrderLine, size, 91);
QUINDORA_FIELD(OrderLine, colour, 107);
QUINDORA_FIELD(OrderLine, reserved, 123);
static_assert(sizeof(OrderLine) == 128);
QUINDORA_FIELD(OrderAddresses, shop_key, 0);
QUINDORA_FIELD(OrderAddresses, number, 30);
QUINDORA_FIELD(OrderAddresses, billing, 41);
QUINDORA_FIELD(OrderAddresses, shipping, 152);
QUINDORA_FIELD(OrderAddresses, billing_country, 263);
QUINDORA_FIELD(OrderAddresses, shipping_country, 266);
QUINDORA_FIELD(OrderAddresses, reserved, 269);
static_assert(sizeof(OrderAddresses) == 303);

// The bytes of the shop-and-number key of all four files.
constexpr int kOrderKeyLength = 41;

}  // namespace quindora::records
