// Handlers not built yet: each logs a state error until its dialogue lands.
#include "checkout/states.h"
#include "frame/frame.h"

namespace quindora::checkout {

// Supplies bodies for the cart, checkout and order functions declared in states.h, so that
// whatever names them can link. The void bodies hand straight over to frame::state_error(),
// reading no input and touching no session field themselves. The listing functions return to their
// caller like the rest, so help_payment_choices still enters its state afterwards. A program may
// hold one definition of a function, so a body here and a full one of the same signature cannot be
// linked together.
void item_choice() { frame::state_error(); }
void add_to_cart_yes() { frame::state_error(); }
void add_to_cart_no() { frame::state_error(); }
void quantity() { frame::state_error(); }
void size() { frame::state_error(); }
void colour() { frame::state_error(); }
void confirm_line_yes() { frame::state_error(); }
void confirm_line_no() { frame::state_error(); }
void cart_menu() { frame::state_error(); }
void billing_field() { frame::state_error(); }
void billing_correct_yes() { frame::state_error(); }
void billing_correct_no() { frame::state_error(); }
void shipping_field() { frame::state_error(); }
void shipping_correct_yes() { frame::state_error(); }
void shipping_correct_no() { frame::state_error(); }
void tax_exemption() { frame::state_error(); }
void tax_exemption_empty() { frame::state_error(); }
void payment_option_number() { frame::state_error(); }
void payment_reference() { frame::state_error(); }
void card_expiry() { frame::state_error(); }
void shipping_option_number() { frame::state_error(); }
void totals_accepted_yes() { frame::state_error(); }
void watch_order_yes() { frame::state_error(); }
void watch_order_no() { frame::state_error(); }
void empty_cart_yes() { frame::state_error(); }
void review_line_yes() { frame::state_error(); }
void review_line_no() { frame::state_error(); }
void name_on_card() { frame::state_error(); }
void name_on_card_correct_yes() { frame::state_error(); }
void name_on_card_correct_no() { frame::state_error(); }
void list_payment_choices() { frame::state_error(); }
void list_shipping_choices() { frame::state_error(); }
void start_item_list() { frame::state_error(); }
void item_list_step() { frame::state_error(); }
void order_form_step() { frame::state_error(); }
void finish_order_form() { frame::state_error(); }
// Ignores both arguments: 10000 at a rate of 825 gives 0 from this body, and a sum built on it
// gains nothing.
int32_t percent_of(int32_t, int32_t) { return 0; }

}  // namespace quindora::checkout
