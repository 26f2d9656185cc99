// The payment-option editor (states kPaymentSlot, kPaymentMethod, kPaymentMethodNoCards,
// kPaymentAdjustmentKind, kPaymentAdjustmentAmount) and the option list it shows.
#include <cstring>
#include <string>

#include "frame/messages.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

using records::kPayCard;
using records::kPayCharge;
using records::kPayPercent;
using records::kPayPurchaseOrder;

// The name goes in as an argument, not as the format, so a percent sign typed by the owner prints
// as it is.
void echo_method(const char* name) {
  hs().say_text("\r*** %s ***\r", name);
}

// The charge or discount of a named payment option, when it has one.
void show_payment_terms(const records::Shop& s, int k) {
  int32_t amount = records::pay_amount_at(s, k);
  uint16_t flags = records::pay_flags_at(s, k);
  if (amount != 0) {
    bool percent = flags & kPayPercent;
    // Sums without "$", as every other amount the mall shows.
    hs().say_text(" (%-8s: %s%s)", (flags & kPayCharge) ? "charge" : "discount",
                  frame::money_text(amount, 0).c_str(), percent ? "%" : "");
  }
}

}  // namespace

void show_payment_options() {
  show_option_slots(msg::kPaymentOptionsHeader, session().shop.pay_name, show_payment_terms);
}

// The payment and shipping slots share the choice; each goes on to its own
// method state.
void payment_slot_choice() {
  // Zero means no usable choice, and the state stays as it is. Otherwise the number counts from 1
  // and the slot from 0: choice 1 stores 0.
  int n = read_menu_number(records::kSlots);
  if (n == 0) return;
  session().row_counter = static_cast<int16_t>(n - 1);
  // The shipping state is the default because shipping_slot_choice calls this function too. The
  // current state must be read before enter_state replaces it.
  State next = State::kShippingMethodName;
  if (frame::current_state() == State::kPaymentSlot)
    next =
        frame::options().card_type_count > 0 ? State::kPaymentMethod : State::kPaymentMethodNoCards;
  frame::enter_state(next);
  hs().rest_of_input();
}

void payment_method() {
  records::Shop& s = session().shop;
  int k = option_slot();
  const frame::Options& o = frame::options();
  if (frame::digit_follows()) {
    int n = hs().next_number();
    if (n < 1 || n > o.card_type_count) {
      if (o.card_type_count > 0)
        frame::error_and_reprompt(msg::kCardTypeOutOfRange, {Arg::num(o.card_type_count)});
      else
        frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(0)});
      return;
    }
    std::string name = field(o.card_types[n - 1].name);
    echo_method(name.c_str());
    records::set_pay_flags_at(s, k, kPayCard);
    frame::copy_bounded(s.pay_name[k], name.c_str(), sizeof s.pay_name[k]);
    frame::enter_state(State::kPaymentAdjustmentKind);
    return;
  }
  std::string t = hs().rest_of_input();
  if (frame::same_text(t.c_str(), "Purchase Order") || frame::same_text(t.c_str(), "P.O.")) {
    echo_method(t.c_str());
    records::set_pay_flags_at(s, k, kPayPurchaseOrder);
    frame::copy_bounded(s.pay_name[k], t.c_str(), sizeof s.pay_name[k]);
    frame::enter_state(State::kPaymentAdjustmentKind);
  } else if (frame::same_text(t.c_str(), "none")) {
    // The amount stays; it has no effect while the name is empty.
    std::memset(s.pay_name[k], 0, sizeof s.pay_name[k]);
    records::set_pay_flags_at(s, k, 0);
    mark_shop_changed();
    frame::enter_state(State::kPaymentSlot);
  } else {
    records::set_pay_flags_at(s, k, 0);
    frame::copy_bounded(s.pay_name[k], t.c_str(), sizeof s.pay_name[k]);
    frame::enter_state(State::kPaymentAdjustmentKind);
  }
}

void payment_adjustment_kind() {
  records::Shop& s = session().shop;
  int k = option_slot();
  // Charge bit and amount are cleared before the key is read, so D and N need to store nothing: a
  // clear bit means discount, a zero amount means no terms.
  records::set_pay_flags_at(s, k, static_cast<uint16_t>(records::pay_flags_at(s, k) & ~kPayCharge));
  records::set_pay_amount_at(s, k, 0);
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'C':
      // Set before the next state is entered, because prompt_adjustment_kind picks its word from
      // this bit.
      records::set_pay_flags_at(s, k,
                                static_cast<uint16_t>(records::pay_flags_at(s, k) | kPayCharge));
      frame::enter_state(State::kPaymentAdjustmentAmount);
      break;
    case 'D':
      frame::enter_state(State::kPaymentAdjustmentAmount);
      break;
    case 'N':
      mark_shop_changed();
      frame::enter_state(State::kPaymentSlot);
      hs().rest_of_input();
      break;
    default:
      frame::common_key(c);
      break;
  }
}

void payment_adjustment_amount() {
  records::Shop& s = session().shop;
  int k = option_slot();
  // The sign is kept: a negative charge is a discount the owner means.
  int32_t a = 0;
  if (!frame::read_amount(&a, {.dollar = true, .negative = true, .stops = "%"})) {
    frame::error_and_reprompt(msg::kBadAdjustment);
    return;
  }
  records::set_pay_amount_at(s, k, a);
  uint16_t flags = static_cast<uint16_t>(records::pay_flags_at(s, k) & ~kPayPercent);
  if (hs().peek_char() == '%') flags |= kPayPercent;
  records::set_pay_flags_at(s, k, flags);
  mark_shop_changed();
  frame::enter_state(State::kPaymentSlot);
  hs().rest_of_input();
}

}  // namespace quindora::workshop
