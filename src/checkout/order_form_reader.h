// Reading back an order form the order dialogue wrote, for the owner's
// books. Card numbers and expiry dates on the form are never read into the
// order.
#pragma once

#include <string>
#include <string_view>

#include "host/order_form.h"

namespace quindora::checkout {

// The order the form's text describes. Its date and shopper stay empty:
// they come with the mail that carried the form.
host::Order read_order_form(std::string_view form);

// The form as a screen that may not show card data gets it, all else as
// written: the card's number by its last four digits, no expiry, and any
// other run of twelve or more digits the same way. Line ends are kept.
std::string masked_order_form(std::string_view form);

}  // namespace quindora::checkout
