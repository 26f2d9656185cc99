// The shipping choice (kShippingChoices, kShippingNumber), the order totals and their display, and
// the confirmation of the totals (kTotalsAccepted).
#include <cstdint>

#include "checkout/internal.h"
#include "checkout/states.h"

namespace quindora::checkout {
namespace {}  // namespace

void list_shipping_choices() {
  list_named_slots(session().shop.ship_name);
}

void shipping_option_number() {
  rec::Session& s = session();
  int k = read_option_number(s.shop.ship_name);
  if (k < 0) return;
  s.shipping_choice = static_cast<int16_t>(k);
  show_totals(189);
  frame::enter_state(State::kTotalsAccepted);
}

Totals compute_totals() {
  const rec::Session& s = session();
  const rec::Shop& shop = s.shop;
  int k = slot_of(s.shipping_choice);
  int j = slot_of(s.payment_choice);
  int32_t net = clamp_long(static_cast<int64_t>(s.goods_total) - s.discount_total);
  Totals t;

  int32_t first = rec::ship_first_at(shop, k);
  int32_t additional = rec::ship_additional_at(shop, k);
  uint16_t sflags = rec::ship_flags_at(shop, k);
  if (additional != 0) {
    int64_t weight = s.weight_total;
    if (weight > 0) {
      int64_t units = (sflags & rec::kShipOunce) ? weight : (weight + 15) / 16;
      t.shipping = clamp_long(first + (units - 1) * static_cast<int64_t>(additional));
    }
  } else if (sflags & rec::kShipPercent) {
    t.shipping = percent_of(net, first);
  } else {
    t.shipping = first;
  }

  if (frame::same_text(frame::field_text(s.customer.tax_exemption), "none") &&
      frame::same_text(frame::field_text(s.customer.shipping.state),
                       frame::field_text(shop.home_state))) {
    t.tax = percent_of(net, shop.tax_rate);
  }

  int64_t adjustment = rec::pay_amount_at(shop, j);
  if (adjustment != 0) {
    uint16_t pflags = rec::pay_flags_at(shop, j);
    if (pflags & rec::kPayPercent) {
      int64_t base = static_cast<int64_t>(net) + t.tax + t.shipping;
      adjustment = percent_of(clamp_long(base), static_cast<int32_t>(adjustment));
    }
    if (!(pflags & rec::kPayCharge)) adjustment = -adjustment;
  }
  t.adjustment = clamp_long(adjustment);
  return t;
}

void show_totals(int m) {
  const rec::Session& s = session();
  const rec::Shop& shop = s.shop;
  Totals t = compute_totals();
  auto& h = hs();
  h.say(m, {Arg::txt(frame::money_text(s.goods_total, 0))});
  if (s.discount_total > 0) h.say(m + 1, {Arg::txt(frame::money_text(s.discount_total, 0))});
  const char* place = t.tax > 0 ? frame::field_text(shop.home_state) : "  ";
  const char* ship_name = frame::field_text(shop.ship_name[slot_of(s.shipping_choice)]);
  // Wide sums: the grand total is shown exactly even when it would not fit
  // a long.
  int64_t grand = static_cast<int64_t>(s.goods_total) + t.shipping + t.tax + t.adjustment;
  const char* shipping = frame::money_text(t.shipping, 0);
  const char* tax = frame::money_text(t.tax, 0);
  const char* total = frame::money_text(grand, s.discount_total);
  if (t.adjustment == 0) {
    h.say(m + 2, {Arg::txt(ship_name), Arg::txt(shipping), Arg::txt(place), Arg::txt(tax),
                  Arg::txt(total)});
    return;
  }
  const char* pay_name = frame::field_text(shop.pay_name[slot_of(s.payment_choice)]);
  const char* adjustment = frame::money_text(t.adjustment, 0);
  h.say(m + 3, {Arg::txt(ship_name), Arg::txt(shipping), Arg::txt(pay_name), Arg::txt(adjustment),
                Arg::txt(place), Arg::txt(tax), Arg::txt(total)});
}

void totals_accepted_yes() {
  frame::enter_state(State::kWatchOrder);
}

}  // namespace quindora::checkout
