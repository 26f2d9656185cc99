// The shipping-option editor (states kShippingSlot, kShippingMethodName, kShippingChargeRule) and
// the option list it shows.
#include <cstring>
#include <string>

#include "frame/messages.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

using records::kShipOunce;
using records::kShipPercent;

// Whether the unread input, blanks skipped, begins with the ounce marker.
// Capitals count too: "OZ" means ounces as plainly as "oz".
bool ounce_marker_follows() {
  std::string_view rest = remaining_input();
  return rest.size() >= 2 && (rest[0] == 'o' || rest[0] == 'O') &&
         (rest[1] == 'z' || rest[1] == 'Z');
}

// The charge rule of a named shipping option: by weight, or flat or a
// percentage.
void show_shipping_terms(const records::Shop& s, int k) {
  int32_t first = records::ship_first_at(s, k), additional = records::ship_additional_at(s, k);
  uint16_t flags = records::ship_flags_at(s, k);
  if (additional != 0) {
    const char* unit = (flags & kShipOunce) ? "ounce" : "pound";
    // Sums without "$", as every other amount the mall shows.
    hs().say_text(" (%s 1st-%s/%s ea. add'l %s)", frame::money_text(first, 0).c_str(), unit,
                  frame::money_text(additional, 0).c_str(), unit);
  } else {
    bool percent = flags & kShipPercent;
    hs().say_text(" (%s%s)", frame::money_text(first, 0).c_str(), percent ? "%" : "");
  }
}

}  // namespace

void show_shipping_options() {
  show_option_slots(msg::kShippingOptionsHeader, session().shop.ship_name, show_shipping_terms);
}

void shipping_slot_choice() {
  payment_slot_choice();
}

void shipping_method_name() {
  records::Shop& s = session().shop;
  int k = option_slot();
  const char* t = hs().rest_of_input();
  if (frame::same_text(t, "none")) {
    // Charges and flags stay; they have no effect while the name is empty.
    std::memset(s.ship_name[k], 0, sizeof s.ship_name[k]);
    mark_shop_changed();
    frame::enter_state(State::kShippingSlot);
    return;
  }
  frame::copy_bounded(s.ship_name[k], t, sizeof s.ship_name[k]);
  frame::enter_state(State::kShippingChargeRule);
}

void shipping_charge_rule() {
  records::Shop& s = session().shop;
  int k = option_slot();
  // Read whole before anything is stored, so that a rule refused leaves
  // the slot as it was.
  int32_t first = 0, additional = 0;
  uint16_t flags =
      static_cast<uint16_t>(records::ship_flags_at(s, k) & ~(kShipPercent | kShipOunce));
  bool ok = frame::read_amount(&first, {.dollar = true, .negative = true, .stops = "%,"});
  if (ok && !hs().end_of_commands()) {
    char c = hs().next_char();
    if (c == '%') {
      flags |= kShipPercent;
    } else if (c == ',') {
      ok = frame::read_amount(&additional, {.dollar = true, .negative = true, .stops = "oO"});
      if (ok && ounce_marker_follows()) {
        flags |= kShipOunce;
      } else if (ok && !hs().end_of_commands() && hs().peek_char() == 'O') {
        ok = false;  // a unit other than the ounce
      }
    }
  }
  if (!ok) {
    frame::error_and_reprompt(msg::kBadChargeRule);
    return;
  }
  records::set_ship_first_at(s, k, first);
  records::set_ship_additional_at(s, k, additional);
  records::set_ship_flags_at(s, k, flags);
  mark_shop_changed();
  frame::enter_state(State::kShippingSlot);
  hs().rest_of_input();
}

}  // namespace quindora::workshop
