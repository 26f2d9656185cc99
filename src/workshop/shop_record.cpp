// The record editor of the shop's ten fields (states kShopField to kShortDescription,
// and kHomeCountry).
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "frame/messages.h"
#include "frame/stock_messages.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

// The state asking for each field choice 1..10; 7 and 8 are out of order.
constexpr State kFieldStates[] = {
    State::kShopName,         State::kShopText2,  State::kShopText3,    State::kShopText4,
    State::kHomeState,        State::kTaxRate,    State::kDiscountRate, State::kNextOrderNumber,
    State::kShortDescription, State::kHomeCountry};
constexpr int kFieldCount = static_cast<int>(std::size(kFieldStates));

constexpr int32_t kMaxRate = 10000;  // 100.00 percent

// Copies the rest of the line into a text field of the shop copy.
template <size_t N>
void take_text(char (&f)[N]) {
  frame::copy_bounded(f, hs().rest_of_input(), N);
}

// A rate in hundredths of a percent; out of range keeps the state and
// leaves the rest of the line for it.
void take_rate(bool tax) {
  int32_t v = 0;
  if (!frame::read_amount(&v, {.negative = true, .stops = "%"})) {
    frame::error_and_reprompt(msg::kBadRate);
    return;
  }
  if (v < 0 || v > kMaxRate) {
    hs().say(msg::kRateOutOfRange, {Arg::txt(frame::money_text(v, 0))});
    frame::enter_state(frame::current_state());
    return;
  }
  if (tax)
    session().shop.tax_rate = v;
  else
    session().shop.discount_rate = v;
  mark_shop_changed();
  hs().rest_of_input();
  frame::enter_state(State::kShopField);
}

}  // namespace

void show_shop_summary() {
  const records::Shop& s = session().shop;
  std::string key = field(s.shop_key), name = field(s.name), t2 = field(s.text2),
              t3 = field(s.text3), t4 = field(s.text4), home = field(s.home_state),
              desc = field(s.short_description);
  // The next order number; a counter at its top shows as the top.
  int64_t next = int64_t{s.last_order_number} + 1;
  std::string next_text = std::to_string(next);
  std::string tax = frame::money_text(s.tax_rate, 0);
  std::string discount = frame::money_text(s.discount_rate, 0);
  hs().say(msg::kShopRecord, {Arg::txt(key.c_str()), Arg::txt(name.c_str()), Arg::txt(t2.c_str()),
                              Arg::txt(t3.c_str()), Arg::txt(t4.c_str()), Arg::txt(home.c_str()),
                              Arg::txt(tax.c_str()), Arg::txt(discount.c_str()),
                              Arg::txt(next_text.c_str()), Arg::txt(desc.c_str())});
  hs().say(frame::kMsgShopCountryLine, {Arg::txt(frame::shop_home_country())});
}

void prompt_home_country(State state) {
  hs().say(frame::number(state), {Arg::txt(frame::shop_home_country())});
}

void home_country_kept() {
  // A typed-ahead empty line is no answer.
  if (hs().channel_state().flags & host::kChanTypeAhead) {
    frame::enter_state(frame::current_state());
    return;
  }
  frame::enter_state(State::kShopField);
}

void shop_field_choice() {
  int n = read_menu_number(kFieldCount);
  if (n == 0) return;
  frame::enter_state(kFieldStates[n - 1]);
  hs().rest_of_input();
}

void shop_field_value() {
  records::Shop& s = session().shop;
  switch (frame::current_state()) {
    case State::kShopName:
      take_text(s.name);
      break;
    case State::kShopText2:
      take_text(s.text2);
      break;
    case State::kShopText3:
      take_text(s.text3);
      break;
    case State::kShopText4:
      take_text(s.text4);
      break;
    case State::kHomeState:
      take_text(s.home_state);
      frame::upper_case(s.home_state);
      break;
    case State::kTaxRate:
      take_rate(true);
      return;
    case State::kDiscountRate:
      take_rate(false);
      return;
    case State::kNextOrderNumber: {
      // The owner types the next number; the record keeps the last one.
      int64_t n = 0;
      if (!frame::read_whole_number(&n) || n < 1) {
        frame::error_and_reprompt(msg::kBadOrderNumber);
        return;
      }
      s.last_order_number = static_cast<int32_t>(n - 1);
      s.shop_flags |= records::kShopOrderNumberSet;
      hs().rest_of_input();
      break;
    }
    case State::kShortDescription:
      take_text(s.short_description);
      break;
    case State::kHomeCountry: {
      std::string typed = hs().rest_of_input();
      bool letters = typed.size() == 2;
      for (char c : typed) letters = letters && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
      if (!letters) {
        frame::error_and_reprompt(frame::kMsgBadCountry);
        return;
      }
      frame::copy_bounded(s.home_country, typed, sizeof s.home_country);
      frame::upper_case(s.home_country);
      break;
    }
    default:
      frame::state_error();
      return;
  }
  mark_shop_changed();
  frame::enter_state(State::kShopField);
}

}  // namespace quindora::workshop
