// Customers ("kovcst.dat"): addresses and name on card last used at checkout.
// Card numbers, expiry dates and purchase-order numbers are never stored here.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct AddressBlock {
  char name[30];
  char address[30];
  char city[21];
  char state[3];
  char zip[11];
  char extra[16];
};

struct Customer {
  char user_id[30];  // key 0, unique
  AddressBlock billing;
  AddressBlock shipping;
  char tax_exemption[13];  // "NONE" in a new record
  char name_on_card[30];
  // Two letters, upper case; empty in a record from before countries were
  // kept, which reads as the mall's default.
  char billing_country[3];
  char shipping_country[3];
  char reserved[37];
};
#pragma pack(pop)

QUINDORA_FIELD(AddressBlock, name, 0);
QUINDORA_FIELD(AddressBlock, address, 30);
QUINDORA_FIELD(AddressBlock, city, 60);
QUINDORA_FIELD(AddressBlock, state, 81);
QUINDORA_FIELD(AddressBlock, zip, 84);
QUINDORA_FIELD(AddressBlock, extra, 95);
static_assert(sizeof(AddressBlock) == 111);
QUINDORA_FIELD(Customer, user_id, 0);
QUINDORA_FIELD(Customer, billing, 30);
QUINDORA_FIELD(Customer, shipping, 141);
QUINDORA_FIELD(Customer, tax_exemption, 252);
QUINDORA_FIELD(Customer, name_on_card, 265);
QUINDORA_FIELD(Customer, billing_country, 295);
QUINDORA_FIELD(Customer, shipping_country, 298);
QUINDORA_FIELD(Customer, reserved, 301);
static_assert(sizeof(Customer) == 338);

}  // namespace quindora::records
