// The shipping choice (kShippingChoices, kShippingNumber), the order totals and their display, and
// the confirmation of the totals (kTotalsAccepted).
#include <cstdint>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "frame/messages.h"

namespace quindora::checkout {

// Each option with what it charges for this cart.
void list_shipping_choices() {
  const rec::Shop& shop = session().shop;
  // The cart is walked once, before the loop, and every option is priced from the same sums.
  CartSums cart = sum_cart();
  hs().say_text("\r");
  for (int k = 0; k < rec::kSlots; ++k) {
    // Empty slots are skipped but keep their number: with slots 0 and 2 filled the list shows 1
    // and 3, which is what read_option_number turns back into a slot.
    std::string name = frame::field_text(shop.ship_name[k], 21);
    if (name.empty()) continue;
    int64_t charge = 0;
    // A dash stands for a charge that overflowed or lies beyond kMaxOrderAmount either way. The
    // option can still be picked; cart_totals then refuses the order.
    std::string cost =
        shipping_charge(cart, k, &charge) && charge <= kMaxOrderAmount && charge >= -kMaxOrderAmount
            ? frame::money_text(charge, 0)
            : std::string("-");
    hs().say(msg::kShippingChoiceRow, {Arg::num(k + 1), Arg::txt(name), Arg::txt(cost)});
  }
}

void shipping_option_number() {
  rec::Session& s = session();
  int k = read_option_number(s.shop.ship_name);
  if (k < 0) return;
  // Stored before the totals are worked out, because compute_totals takes the shipping slot from
  // the session and not from an argument.
  s.shipping_choice = static_cast<int16_t>(k);
  Totals t;
  // On false the shopper has already been told and sent to the cart menu, so entering another
  // state here would undo that.
  if (!cart_totals(&t)) return;
  say_totals(msg::kScreenGoodsTotal, t, frame::field_text(s.shop.ship_name[k]),
             frame::field_text(s.shop.pay_name[slot_of(s.payment_choice)]), tax_place(t));
  frame::enter_state(State::kTotalsAccepted);
}

// Adds up the shopper's own cart lines, starting at the one acquire_own finds and stepping on in
// key order. An empty cart gives the sums as they are initialised.
CartSums sum_cart() {
  CartSums sums;
  rec::CartLine c;
  if (!acquire_own(rec::kCart, &c)) return sums;
  frame::TextKey own = own_key();
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; i < 1000000; ++i) {
    // Widened to 64 bits first, so that quantity times price, discount or weight is not multiplied
    // in 32.
    int64_t q = c.quantity;
    sums.goods += q * c.unit_price;
    // A negative unit discount counts as none, so it cannot raise what the shopper pays.
    sums.discount += q * (c.unit_discount > 0 ? c.unit_discount : 0);
    sums.weight += q * c.unit_weight;
    ++sums.lines;
    // The walk ends when there is no next record or when the next one belongs to another shopper.
    // That test has to come before the record is added, or a stranger's line would be counted.
    if (!rf().step(&c, host::kStepNext) ||
        !frame::same_field(c.shopper, own.bytes, sizeof own.bytes))
      break;
  }
  return sums;
}

// Each part is held to the limit as well as the grand total, so a huge sum and a huge discount
// that nearly cancel are still refused. The over flag covers totals whose working was broken off,
// where the parts alone would look small.
bool Totals::fits() const {
  constexpr int64_t kMax = kMaxOrderAmount;
  if (over) return false;
  for (int64_t v : {goods, discount, shipping, tax, adjustment, grand()})
    if (v > kMax || v < -kMax) return false;
  return true;
}

// Works out what option k charges for the cart. False means the sum overflowed and *charge must
// not be used. Goods beyond the money range give true with a charge of 0, since the goods figure
// itself makes fits() refuse the order.
bool shipping_charge(const CartSums& cart, int k, int64_t* charge) {
  const rec::Shop& shop = session().shop;
  *charge = 0;
  if (cart.goods > kMaxOrderAmount || cart.goods < -kMaxOrderAmount) return true;
  int32_t net = clamp_long(cart.goods - cart.discount);
  int32_t first = rec::ship_first_at(shop, k);
  int32_t additional = rec::ship_additional_at(shop, k);
  uint16_t sflags = rec::ship_flags_at(shop, k);
  // An additional amount makes the option go by weight: the first unit costs one price, each
  // further unit the other. With first 500, additional 100 and weight 40, the units are (40 + 15)
  // / 16 = 3 and the charge is 500 + 2 * 100 = 700; with kShipOunce they are 40 and the charge is
  // 4400. Without an additional amount, first is either a rate on the discounted goods or a flat
  // sum.
  if (additional != 0) {
    if (cart.weight > 0) {
      int64_t units = (sflags & rec::kShipOunce) ? cart.weight : (cart.weight + 15) / 16;
      int64_t more = 0;
      if (__builtin_mul_overflow(units - 1, static_cast<int64_t>(additional), &more) ||
          __builtin_add_overflow(more, static_cast<int64_t>(first), charge))
        return false;
    }
  } else if (sflags & rec::kShipPercent) {
    *charge = percent_of(net, first);
  } else {
    *charge = first;
  }
  return true;
}

// The order of the steps matters: shipping and tax both start from the goods after discount, and a
// percentage payment charge is taken on the sum of all three. An early return leaves the later
// parts unset, so callers check fits() before using the result.
Totals compute_totals(const CartSums& cart) {
  const rec::Session& s = session();
  const rec::Shop& shop = s.shop;
  int k = slot_of(s.shipping_choice);
  int j = slot_of(s.payment_choice);
  Totals t;
  t.goods = cart.goods;
  t.discount = cart.discount;
  // Past the money range the rates are not worked out: the order is
  // refused as too large before any of it is charged.
  if (t.goods > kMaxOrderAmount || t.goods < -kMaxOrderAmount) return t;
  int32_t net = clamp_long(t.goods - t.discount);

  if (!shipping_charge(cart, k, &t.shipping)) {
    t.over = true;
    return t;
  }

  // Tax is due only if the customer's exemption reads "none" and the parcel goes to the shop's
  // home state. Shipping is not taxed.
  if (frame::same_text(frame::field_text(s.customer.tax_exemption), "none") &&
      frame::same_text(frame::field_text(s.customer.shipping.state),
                       frame::field_text(shop.home_state))) {
    t.tax = percent_of(net, shop.tax_rate);
  }

  // Kept in 64 bits so that turning the sign further down cannot overflow, even for the lowest
  // 32-bit amount.
  int64_t adjustment = rec::pay_amount_at(shop, j);
  if (adjustment != 0) {
    uint16_t pflags = rec::pay_flags_at(shop, j);
    if (pflags & rec::kPayPercent) {
      // For net 10000, tax 800 and shipping 500 the base is 11300; a rate of 200 (2 percent) gives
      // 226. The range is checked before the base is narrowed to the 32 bits percent_of takes.
      int64_t base = static_cast<int64_t>(net) + t.tax + t.shipping;
      if (base > kMaxOrderAmount || base < -kMaxOrderAmount) {
        t.over = true;
        return t;
      }
      adjustment = percent_of(static_cast<int32_t>(base), static_cast<int32_t>(adjustment));
    }
    // Without the charge flag the amount comes off, so 226 becomes -226, and a negative amount is
    // added instead. list_payment_choices words its rows by the same rule, and the two must change
    // together.
    if (!(pflags & rec::kPayCharge)) adjustment = -adjustment;
  }
  t.adjustment = adjustment;
  return t;
}

std::string tax_place(const Totals& t) {
  return t.tax > 0 ? frame::field_text(session().shop.home_state) : "  ";
}

// The number m is the first of four consecutive messages: goods, discount, closing lines without a
// payment adjustment, closing lines with one. A screen that passes another m needs all four in
// that order, with the same arguments.
void say_totals(int m, const Totals& t, const std::string& shipping_name,
                const std::string& payment_name, const std::string& tax_place) {
  auto& h = hs();
  h.say(m, {Arg::txt(frame::money_text(t.goods, 0))});
  // The discount is shown whenever it takes part in the total.
  if (t.discount > 0) h.say(m + 1, {Arg::txt(frame::money_text(t.discount, 0))});
  std::string shipping = frame::money_text(t.shipping, 0);
  std::string tax = frame::money_text(t.tax, 0);
  std::string total = frame::money_text(t.grand(), 0);
  if (t.adjustment == 0) {
    h.say(m + 2, {Arg::txt(shipping_name), Arg::txt(shipping), Arg::txt(tax_place), Arg::txt(tax),
                  Arg::txt(total)});
    return;
  }
  std::string adjustment = frame::money_text(t.adjustment, 0);
  h.say(m + 3, {Arg::txt(shipping_name), Arg::txt(shipping), Arg::txt(payment_name),
                Arg::txt(adjustment), Arg::txt(tax_place), Arg::txt(tax), Arg::txt(total)});
}

// Sums the cart afresh on each call, so the totals follow any change to its lines. *t is filled in
// even when the answer is false.
bool cart_totals(Totals* t) {
  *t = compute_totals(sum_cart());
  if (t->fits()) return true;
  hs().say(msg::kCartTooLarge, {Arg::txt(frame::money_text(kMaxOrderAmount, 0))});
  frame::enter_state(State::kCartMenu);
  return false;
}

void totals_accepted_yes() {
  frame::enter_state(State::kWatchOrder);
}

}  // namespace quindora::checkout
