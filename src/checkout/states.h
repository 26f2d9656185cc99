// Cart, checkout and order: the handlers of its states, its listing steps
// and its messages.
#pragma once

#include <cstdint>

#include "frame/state.h"
#include "host/message_args.h"

namespace quindora::checkout {

void item_choice();      // kItemListPage, kItemListEnd
void add_to_cart_yes();  // kAddToCart
void add_to_cart_no();
void quantity();          // kQuantity
void size();              // kSize
void colour();            // kColour
void confirm_line_yes();  // kConfirmLine
void confirm_line_no();
void cart_menu();            // kCartMenu
void billing_field();        // kBillingName to kBillingExtra
void billing_correct_yes();  // kBillingCorrect
void billing_correct_no();
void shipping_field();        // kShipToName to kShipToExtra
void shipping_correct_yes();  // kShipToCorrect
void shipping_correct_no();
void address_line_choice();  // kBillingLine, kShipToLine: the one line to type again
void address_lines_kept();   // the empty line there: the block's question again
void country_field();        // kBillingCountry, kShipToCountry: two letters
void country_empty();        // the empty line there: the one shown
void prompt_country(frame::State state);
void tax_exemption();           // kTaxExemption
void tax_exemption_empty();     // kTaxExemption, empty line: save, list payment choices
void payment_option_number();   // kPaymentChoices, kPaymentNumber
void payment_reference();       // kPaymentReference
void card_expiry();             // kCardExpiry
void shipping_option_number();  // kShippingChoices, kShippingNumber
void totals_accepted_yes();     // kTotalsAccepted (N acts as the back key)
void watch_order_yes();         // kWatchOrder
void watch_order_no();
void empty_cart_yes();      // kEmptyCart (N acts as the back key)
void review_line_answer();  // kReviewLine: Y keeps, N drops, a number changes the quantity
void review_line_yes();
void review_line_no();
void name_on_card();              // kNameOnCard
void name_on_card_correct_yes();  // kNameOnCardCorrect
void name_on_card_correct_no();

// The payment and shipping choices, listed before their number prompts.
void list_payment_choices();
void list_shipping_choices();

// What the state table names besides the handlers: prompts with their
// arguments, empty-line actions and help actions.
void prompt_quantity(frame::State state);
// kSize, kColour: the item's list of them, numbered, when it has one.
void prompt_variant_choice(frame::State state);
void prompt_cart_line(frame::State state);  // kConfirmLine, kReviewLine
void prompt_billing(frame::State state);
void prompt_shipping(frame::State state);
void prompt_tax_exemption(frame::State state);
void prompt_payment_reference(frame::State state);
void prompt_name_on_card(frame::State state);  // kNameOnCard, kNameOnCardCorrect
void continue_item_list();                     // the next page of the item list
void billing_extra_empty();
void shipping_extra_empty();
void name_on_card_empty();
void help_payment_choices();
void help_shipping_choices();

// The shopper's item list of the current shop department (shop front B).
void start_item_list();
// The item in the module's item buffer, found by the search in the session's
// shop and current department: its detail and the cart question, with the
// department's item list to come back to from its first page.
void show_found_item();

// Listing steps.
void item_list_step();   // session 0x0800
void order_form_step();  // session 0x2000

// Hang-up while the order form is written: finish it first.
void finish_order_form();
// Hang-up of a user in the module: the order form, if one is written.
void hangup();

// At start-up, as if everyone had hung up: finishes every order form whose
// writing was cut short, then removes every cart line (nobody is on line).
void finish_interrupted_orders();
// For one user who was on line at a host that ended without hanging them
// up: finishes the order form they were writing, then empties their cart.
// How many forms and cart lines it found; 0 when nothing was left.
int finish_left_over(const char* user_id);

// amount x rate (hundredths of a percent), in cents.
int32_t percent_of(int32_t amount, int32_t rate);

}  // namespace quindora::checkout
