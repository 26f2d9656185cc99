// What the state table names for the cart and checkout beyond the handlers:
// prompts with their arguments, empty-line actions, help actions and the
// hang-up.
#include "checkout/internal.h"
#include "checkout/states.h"

namespace quindora::checkout {
namespace {

void say_address(State state, const rec::AddressBlock& a, const char (&country)[3]) {
  hs().say(frame::number(state),
           {Arg::txt(frame::field_text(a.name)), Arg::txt(frame::field_text(a.address)),
            Arg::txt(frame::field_text(a.city)), Arg::txt(frame::field_text(a.state)),
            Arg::txt(frame::field_text(a.zip)), Arg::txt(frame::field_text(a.extra)),
            Arg::txt(frame::field_text(country))});
}

bool typed_ahead() {
  return hs().channel_state().flags & host::kChanTypeAhead;
}

}  // namespace

void prompt_quantity(State state) {
  const rec::Session& s = session();
  int64_t price = s.cart_line.unit_price;
  int64_t discount = s.cart_line.unit_discount;
  hs().say(frame::number(state), {Arg::txt(frame::field_text(s.item.name)),
                                  Arg::txt(frame::money_text(price, discount))});
}

void prompt_cart_line(State state) {
  const rec::CartLine& c = session().cart_line;
  int64_t q = c.quantity;
  int64_t price = c.unit_price;
  int64_t discount = c.unit_discount;
  std::string unit = frame::money_text(price, discount);
  std::string total = frame::money_text(q * price, q * discount);
  hs().say(frame::number(state),
           {Arg::num(c.quantity), Arg::txt(item_with_choices(c)), Arg::txt(unit), Arg::txt(total)});
}

void prompt_billing(State state) {
  say_address(state, session().customer.billing, session().customer.billing_country);
}

void prompt_shipping(State state) {
  say_address(state, session().customer.shipping, session().customer.shipping_country);
}

void prompt_tax_exemption(State state) {
  hs().say(frame::number(state), {Arg::txt(frame::field_text(session().customer.tax_exemption))});
}

void prompt_payment_reference(State state) {
  const rec::Session& s = session();
  int slot = s.payment_choice;
  std::string name;
  if (slot >= 0 && slot < rec::kSlots) name = frame::field_text(s.shop.pay_name[slot]);
  hs().say(frame::number(state), {Arg::txt(name)});
}

void prompt_name_on_card(State state) {
  hs().say(frame::number(state), {Arg::txt(frame::field_text(session().name_on_card))});
}

void continue_item_list() {
  frame::continue_listing(rec::kListShopperItems, item_list_step);
}

// The extra address lines are optional: Enter leaves them empty (a
// typed-ahead empty line is no answer).
void billing_extra_empty() {
  if (typed_ahead())
    frame::enter_state(frame::current_state());
  else
    billing_field();
}

void shipping_extra_empty() {
  if (typed_ahead())
    frame::enter_state(frame::current_state());
  else
    shipping_field();
}

void name_on_card_empty() {
  if (typed_ahead())
    frame::enter_state(State::kNameOnCard);
  else
    name_on_card();
}

void help_payment_choices() {
  frame::current_state() = State::kPaymentChoices;
  list_payment_choices();
  frame::enter_state(State::kPaymentChoices);
}

void help_shipping_choices() {
  frame::current_state() = State::kShippingChoices;
  list_shipping_choices();
  frame::enter_state(State::kShippingChoices);
}

void hangup() {
  // The order e-mail is already filed; its form must not lose the lines
  // the cart deletion that follows would take away.
  if (session().flags & rec::kWritingOrderForm) finish_order_form();
}

}  // namespace quindora::checkout
