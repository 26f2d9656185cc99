// Order forms being written ("kovpnd.dat"): one per shopper whose order
// e-mail is filed while the form still takes cart lines. Written in the
// call that files the e-mail, so that whatever stops the writing (a
// hang-up, a crash) the form can be finished from it and the cart.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct PendingOrder {
  char shopper[30];     // key 0, unique: the cart lines' owner
  char attachment[50];  // the form's file name
  // Bytes of the form written by calls that committed: the header and the
  // lines that have left the cart. Anything after it is cut away.
  int64_t form_place;
  // The totals in cents, summed from the cart lines when the order was
  // placed; the form closes with them.
  int64_t goods;
  int64_t discount;
  int64_t shipping;
  int64_t tax;
  int64_t adjustment;
  char shipping_name[21];
  char payment_name[21];
  char tax_place[3];
  char reserved[3];
};
#pragma pack(pop)

QUINDORA_FIELD(PendingOrder, shopper, 0);
QUINDORA_FIELD(PendingOrder, attachment, 30);
QUINDORA_FIELD(PendingOrder, form_place, 80);
QUINDORA_FIELD(PendingOrder, goods, 88);
QUINDORA_FIELD(PendingOrder, discount, 96);
QUINDORA_FIELD(PendingOrder, shipping, 104);
QUINDORA_FIELD(PendingOrder, tax, 112);
QUINDORA_FIELD(PendingOrder, adjustment, 120);
QUINDORA_FIELD(PendingOrder, shipping_name, 128);
QUINDORA_FIELD(PendingOrder, payment_name, 149);
QUINDORA_FIELD(PendingOrder, tax_place, 170);
QUINDORA_FIELD(PendingOrder, reserved, 173);
static_assert(sizeof(PendingOrder) == 176);

}  // namespace quindora::records
