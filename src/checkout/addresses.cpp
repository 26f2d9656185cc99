// Checkout addresses: the billing and shipping blocks (kBillingName to kShipToCorrect), the
// tax-exemption number (kTaxExemption) and the customer record that keeps them for
// the shopper's next order.
#include <cstring>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "records/customer.h"

namespace quindora::checkout {
namespace {

// The field of an address block that state `first + i` fills, i = 0..5.
struct Field {
  char* text;
  size_t size;
};

Field block_field(rec::AddressBlock& b, int i) {
  switch (i) {
    case 0:
      return {b.name, sizeof b.name};
    case 1:
      return {b.address, sizeof b.address};
    case 2:
      return {b.city, sizeof b.city};
    case 3:
      return {b.state, sizeof b.state};
    case 4:
      return {b.zip, sizeof b.zip};
    default:
      return {b.extra, sizeof b.extra};
  }
}

// States first..first+5 fill the block's six fields in turn; the last one
// goes on to the block's confirmation.
void read_block_field(rec::AddressBlock& b, State first) {
  rec::Session& s = session();
  int i = frame::number(frame::current_state()) - frame::number(first);
  if (i < 0 || i > 5) i = 0;
  Field f = block_field(b, i);
  // One line changed at the confirmation goes back to it; the rest stay.
  bool one = (s.flags & rec::kChangeOneLine) != 0;
  s.flags &= static_cast<uint16_t>(~rec::kChangeOneLine);
  frame::read_text_field(f.text, f.size, frame::advanced(first, one ? 6 : i + 1));
  // Upper case, as the shop's home state is kept, so that both read alike.
  if (i == 3) frame::upper_case(f.text);
}

void go_to_payment() {
  save_customer();
  list_payment_choices();
  frame::enter_state(State::kPaymentChoices);
}

}  // namespace

void save_customer() {
  rec::Session& s = session();
  // The session keeps the addresses for this order; the file only spares
  // the shopper typing them again next time.
  if (acquire_own(rec::kCustomers, nullptr)) {
    (void)rf().update(&s.customer);
  } else {
    (void)rf().insert(&s.customer);
  }
}

void start_checkout() {
  rec::Session& s = session();
  s.flags &= static_cast<uint16_t>(~rec::kNewCustomer);
  if (acquire_own(rec::kCustomers, &s.customer)) {
    frame::enter_state(State::kBillingCorrect);
    return;
  }
  std::memset(&s.customer, 0, sizeof s.customer);
  frame::copy_bounded(s.customer.user_id, own_key().bytes, sizeof s.customer.user_id);
  frame::copy_bounded(s.customer.tax_exemption, "NONE", sizeof s.customer.tax_exemption);
  s.flags |= rec::kNewCustomer;
  hs().say(164);
  frame::enter_state(State::kBillingName);
  hs().rest_of_input();
}

void billing_field() {
  read_block_field(session().customer.billing, State::kBillingName);
}

void shipping_field() {
  read_block_field(session().customer.shipping, State::kShipToName);
}

void billing_correct_yes() {
  rec::Session& s = session();
  if (s.flags & rec::kNewCustomer) s.customer.shipping = s.customer.billing;
  frame::enter_state(State::kShipToCorrect);
}

void billing_correct_no() {
  frame::enter_state(State::kBillingLine);
}

void shipping_correct_yes() {
  hs().rest_of_input();
  if (frame::options().ask_tax_exemption) {
    frame::enter_state(State::kTaxExemption);
    return;
  }
  go_to_payment();
}

void shipping_correct_no() {
  frame::enter_state(State::kShipToLine);
}

void address_line_choice() {
  bool billing = frame::current_state() == State::kBillingLine;
  int64_t n = 0;
  if (!frame::read_whole_number(&n) || n < 1 || n > 6) {
    frame::error_and_reprompt(215, {Arg::num(6)});
    return;
  }
  hs().rest_of_input();
  session().flags |= rec::kChangeOneLine;
  frame::enter_state(
      frame::advanced(billing ? State::kBillingName : State::kShipToName, static_cast<int>(n - 1)));
}

void address_lines_kept() {
  frame::enter_state(frame::current_state() == State::kBillingLine ? State::kBillingCorrect
                                                                   : State::kShipToCorrect);
}

void tax_exemption() {
  rec::Session& s = session();
  const char* typed = hs().rest_of_input();
  if (typed[0] != '\0')
    frame::copy_bounded(s.customer.tax_exemption, typed, sizeof s.customer.tax_exemption);
  go_to_payment();
}

void tax_exemption_empty() {
  go_to_payment();
}

}  // namespace quindora::checkout
