// Checkout addresses: the billing and shipping blocks (kBillingName to kShipToCorrect), the
// tax-exemption number (kTaxExemption) and the customer record that keeps them for
// the shopper's next order.
#include <cstring>
#include <string>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "frame/messages.h"
#include "frame/stock_messages.h"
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

// What a block whose country leaves it unnamed is taken to be in: the
// shop's home country (the US for a shop that never set one).
void default_country(char* country) {
  if (country[0] == 0) frame::copy_bounded(country, frame::shop_home_country(), 3);
}

bool billing_state(State s) {
  return s == State::kBillingCountry || s == State::kBillingLine ||
         (frame::number(s) >= frame::number(State::kBillingName) &&
          frame::number(s) <= frame::number(State::kBillingCorrect));
}

char* country_of(bool billing) {
  rec::Customer& c = session().customer;
  return billing ? c.billing_country : c.shipping_country;
}

// Takes the one-line flag: true when the line just typed was the only one
// asked again, so that the block's question follows.
bool one_line_only() {
  rec::Session& s = session();
  bool one = (s.flags & rec::kChangeOneLine) != 0;
  s.flags &= static_cast<uint16_t>(~rec::kChangeOneLine);
  return one;
}

bool letters(const std::string& t, size_t n) {
  if (t.size() != n) return false;
  for (char c : t)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

bool digits(const std::string& t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// The line of the block that does not fit its country's form, as the line
// question numbers them (4 state, 5 ZIP code, 7 country), with the reason
// shown; 0 when it fits. Only the US has a form known here.
int unfit_line(const rec::AddressBlock& b, const char* country_field) {
  std::string country = frame::field_text(country_field, 3);
  if (!letters(country, 2)) {
    hs().say(frame::kMsgBadCountry);
    return 7;
  }
  if (country != "US") return 0;
  if (!letters(frame::field_text(b.state), 2)) {
    hs().say(frame::kMsgBadRegion, {Arg::txt(country)});
    return 4;
  }
  std::string zip = frame::field_text(b.zip);
  if (zip.size() == 10 && zip[5] == '-') zip.erase(5, 1);
  if (!digits(zip) || (zip.size() != 5 && zip.size() != 9)) {
    hs().say(frame::kMsgBadPostalCode, {Arg::txt(country)});
    return 5;
  }
  return 0;
}

// Asks line n (1..7) of the block again, alone.
void ask_line_again(bool billing, int n) {
  session().flags |= rec::kChangeOneLine;
  if (n == 7) {
    frame::enter_state(billing ? State::kBillingCountry : State::kShipToCountry);
    return;
  }
  frame::enter_state(frame::advanced(billing ? State::kBillingName : State::kShipToName, n - 1));
}

// States first..first+5 fill the block's six fields in turn, then the
// block's question follows; a line asked again alone goes back to it too.
// The country is not asked in turn: the block shows the default, and line
// 7 of the line question changes it.
void read_block_field(rec::AddressBlock& b, State first) {
  int i = frame::number(frame::current_state()) - frame::number(first);
  if (i < 0 || i > 5) i = 0;
  Field f = block_field(b, i);
  State next = frame::advanced(first, one_line_only() ? 6 : i + 1);
  if (next == frame::advanced(first, 6)) {
    default_country(country_of(first == State::kBillingName));
  }
  frame::copy_bounded(f.text, hs().rest_of_input(), f.size);
  // Upper case, as the shop's home state is kept, so that both read alike.
  if (i == 3) frame::upper_case(f.text);
  frame::enter_state(next);
}

void go_to_payment() {
  if (!save_customer()) return;
  list_payment_choices();
  frame::enter_state(State::kPaymentChoices);
}

}  // namespace

bool save_customer() {
  rec::Session& s = session();
  // The session keeps the addresses for this order; the file only spares
  // the shopper typing them again next time. Read or looked for just
  // above: only a write failing underneath refuses either.
  if (acquire_own(rec::kCustomers, nullptr)) return rf().update(&s.customer);
  return rf().insert(&s.customer);
}

void start_checkout() {
  rec::Session& s = session();
  s.flags &= static_cast<uint16_t>(~(rec::kNewCustomer | rec::kChangeOneLine));
  if (acquire_own(rec::kCustomers, &s.customer)) {
    // Kept from before countries were, when every address was typed in
    // the US's form: the US, whatever the shop's home country.
    for (char* country : {s.customer.billing_country, s.customer.shipping_country})
      if (country[0] == 0) frame::copy_bounded(country, "US", 3);
    frame::enter_state(State::kBillingCorrect);
    return;
  }
  std::memset(&s.customer, 0, sizeof s.customer);
  frame::copy_bounded(s.customer.user_id, own_key().bytes, sizeof s.customer.user_id);
  frame::copy_bounded(s.customer.tax_exemption, "NONE", sizeof s.customer.tax_exemption);
  s.flags |= rec::kNewCustomer;
  hs().say(msg::kAddressesAsked);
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
  if (int line = unfit_line(s.customer.billing, s.customer.billing_country); line != 0) {
    ask_line_again(true, line);
    return;
  }
  if (s.flags & rec::kNewCustomer) {
    s.customer.shipping = s.customer.billing;
    std::memcpy(s.customer.shipping_country, s.customer.billing_country,
                sizeof s.customer.shipping_country);
  }
  frame::enter_state(State::kShipToCorrect);
}

void billing_correct_no() {
  frame::enter_state(State::kBillingLine);
}

void shipping_correct_yes() {
  rec::Session& s = session();
  if (int line = unfit_line(s.customer.shipping, s.customer.shipping_country); line != 0) {
    ask_line_again(false, line);
    return;
  }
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
  if (!frame::read_whole_number(&n) || n < 1 || n > 7) {
    frame::error_and_reprompt(msg::kChooseOneTo, {Arg::num(7)});
    return;
  }
  hs().rest_of_input();
  ask_line_again(billing, static_cast<int>(n));
}

void country_field() {
  bool billing = billing_state(frame::current_state());
  std::string typed = hs().rest_of_input();
  if (!letters(typed, 2)) {
    frame::error_and_reprompt(frame::kMsgBadCountry);
    return;
  }
  frame::copy_bounded(country_of(billing), typed, 3);
  frame::upper_case(country_of(billing));
  (void)one_line_only();  // only its clearing of the flag is wanted here
  frame::enter_state(billing ? State::kBillingCorrect : State::kShipToCorrect);
}

void country_empty() {
  bool billing = billing_state(frame::current_state());
  // A typed-ahead empty line is no answer.
  if (hs().channel_state().flags & host::kChanTypeAhead) {
    frame::enter_state(frame::current_state());
    return;
  }
  default_country(country_of(billing));
  (void)one_line_only();  // only its clearing of the flag is wanted here
  frame::enter_state(billing ? State::kBillingCorrect : State::kShipToCorrect);
}

void prompt_country(State state) {
  const char* country = country_of(billing_state(state));
  std::string shown = country[0] != 0 ? frame::field_text(country, 3) : frame::shop_home_country();
  hs().say(frame::number(state), {Arg::txt(shown)});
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
