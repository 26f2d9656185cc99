// Payment: the choice among the shop's payment options (kPaymentChoices, kPaymentNumber), the card
// or purchase-order number (kPaymentReference), the card's expiry (kCardExpiry) and the name on
// the card (kNameOnCard, kNameOnCardCorrect). Card data stays in the session for the one order and
// never reaches the log.
#include <cstring>
#include <string>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "frame/messages.h"

namespace quindora::checkout {
namespace {

// The longest card number kept: the payment reference's room.
constexpr size_t kMaxDigits = sizeof(rec::Session::payment_reference) - 1;

// The card type whose name is the payment option's, else the first one
// (logged: the mall's card types changed after the shop set the option up).
const frame::CardType& card_type_for(const char* option_name) {
  const frame::Options& o = frame::options();
  int count = o.card_type_count < 0 ? 0 : (o.card_type_count > 6 ? 6 : o.card_type_count);
  for (int i = 0; i < count; ++i) {
    if (frame::same_text(frame::field_text(o.card_types[i].name), option_name))
      return o.card_types[i];
  }
  hs().log_error("ORDPRC: Credit card type not found!");
  return o.card_types[0];
}

// Luhn check over the digits: every second digit from the right doubled.
bool luhn_ok(const std::string& digits) {
  int sum = 0;
  bool twice = false;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

bool card_number_ok(const std::string& digits, const frame::CardType& type) {
  int n = static_cast<int>(digits.size());
  if (n != type.first_length && n != type.second_length) return false;
  std::string prefix = std::to_string(type.prefix);
  if (digits.compare(0, prefix.size(), prefix) != 0) return false;
  return luhn_ok(digits);
}

// The name proposed for the card: the one last confirmed, else the
// account's full name.
void propose_name_on_card() {
  rec::Session& s = session();
  std::string name = frame::field_text(s.customer.name_on_card);
  if (name[0] == '\0') name = frame::user_full_name();
  frame::copy_bounded(s.name_on_card, name, sizeof s.name_on_card);
}

// On to the shipping options: the list, then their prompt.
void go_to_shipping() {
  list_shipping_choices();
  frame::enter_state(State::kShippingChoices);
}

}  // namespace

int read_option_number(const char (*names)[21]) {
  if (!frame::digit_follows()) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return -1;
  }
  int n = hs().next_number();
  if (n < 1 || n > rec::kSlots || frame::field_text(names[n - 1], 21)[0] == '\0') {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return -1;
  }
  return n - 1;
}

// Each option with its charge or discount as the shop set it: a sum, or a
// percentage of the goods after discount with shipping and tax.
void list_payment_choices() {
  const rec::Shop& shop = session().shop;
  hs().say_text("\r");
  for (int k = 0; k < rec::kSlots; ++k) {
    std::string name = frame::field_text(shop.pay_name[k], 21);
    if (name.empty()) continue;
    int32_t amount = rec::pay_amount_at(shop, k);
    uint16_t flags = rec::pay_flags_at(shop, k);
    if (amount == 0) {
      hs().say(msg::kPaymentChoiceRow, {Arg::num(k + 1), Arg::txt(name)});
      continue;
    }
    // The total's rule: a charge unless the flag says discount, the sign
    // turning it around.
    bool adds = ((flags & rec::kPayCharge) != 0) == (amount > 0);
    int64_t size = amount < 0 ? -static_cast<int64_t>(amount) : amount;
    std::string cost = frame::money_text(size, 0);
    if (flags & rec::kPayPercent) cost += "%";
    hs().say(adds ? msg::kPaymentChoiceAdds : msg::kPaymentChoiceTakesOff,
             {Arg::num(k + 1), Arg::txt(name), Arg::txt(cost)});
  }
}

void payment_option_number() {
  rec::Session& s = session();
  int k = read_option_number(s.shop.pay_name);
  if (k < 0) return;
  // The host says whether this line may carry a card number.
  if ((rec::pay_flags_at(s.shop, k) & rec::kPayCard) && !hs().card_data_allowed()) {
    frame::error_and_reprompt(msg::kNoCardsInTheClear);
    return;
  }
  s.payment_choice = static_cast<int16_t>(k);
  // A reference or expiry of an earlier choice must not reach this order.
  forget_card_data();
  if (rec::pay_flags_at(s.shop, k) & (rec::kPayCard | rec::kPayPurchaseOrder)) {
    frame::enter_state(State::kPaymentReference);
    hs().rest_of_input();
    return;
  }
  go_to_shipping();
}

void payment_reference() {
  rec::Session& s = session();
  int k = slot_of(s.payment_choice);
  const char* typed = hs().rest_of_input();
  if (rec::pay_flags_at(s.shop, k) & rec::kPayPurchaseOrder) {
    frame::copy_bounded(s.payment_reference, typed, sizeof s.payment_reference);
    go_to_shipping();
    return;
  }
  std::string digits;
  for (const char* p = typed; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '-') continue;
    if (host::ChannelServices::char_class(static_cast<unsigned char>(*p)) != 0x02) {
      frame::error_and_reprompt(msg::kCardNumberCharacters);
      return;
    }
    digits += *p;
  }
  const frame::CardType& type = card_type_for(frame::field_text(s.shop.pay_name[k]).c_str());
  if (digits.size() > kMaxDigits || !card_number_ok(digits, type)) {
    frame::error_and_reprompt(msg::kBadCardNumber);
    return;
  }
  frame::copy_bounded(s.payment_reference, digits.c_str(), sizeof s.payment_reference);
  frame::enter_state(State::kCardExpiry);
}

void card_expiry() {
  rec::Session& s = session();
  frame::copy_bounded(s.card_expiry, hs().rest_of_input(), sizeof s.card_expiry);
  if (!frame::card_expiry_valid(s.card_expiry)) {
    hs().say(msg::kBadExpiry);
    frame::enter_state(State::kCardExpiry);
    return;
  }
  propose_name_on_card();
  frame::enter_state(State::kNameOnCard);
}

void name_on_card() {
  rec::Session& s = session();
  const char* typed = hs().rest_of_input();
  if (typed[0] != '\0') frame::copy_bounded(s.name_on_card, typed, sizeof s.name_on_card);
  frame::enter_state(State::kNameOnCardCorrect);
}

void name_on_card_correct_yes() {
  rec::Session& s = session();
  frame::copy_bounded(s.customer.name_on_card, frame::field_text(s.name_on_card),
                      sizeof s.customer.name_on_card);
  if (!save_customer()) return;
  list_shipping_choices();
  frame::enter_state(State::kShippingNumber);
}

void name_on_card_correct_no() {
  propose_name_on_card();
  frame::enter_state(State::kNameOnCard);
}

}  // namespace quindora::checkout
