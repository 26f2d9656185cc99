// Cart, checkout and order: the handlers of its states, its listing steps
// and its messages.
#pragma once

#include <cstdint>

#include "host/message_args.h"

namespace quindora::checkout {

void item_choice();      // 150, 151
void add_to_cart_yes();  // 154
void add_to_cart_no();
void quantity();          // 155
void size();              // 157
void colour();            // 158
void confirm_line_yes();  // 159
void confirm_line_no();
void cart_menu();            // 161
void billing_field();        // 165 to 170
void billing_correct_yes();  // 171
void billing_correct_no();
void shipping_field();        // 172 to 177
void shipping_correct_yes();  // 178
void shipping_correct_no();
void tax_exemption();           // 179
void tax_exemption_empty();     // 179, empty line: save, list payment choices
void payment_option_number();   // 180, 181
void payment_reference();       // 182
void card_expiry();             // 185
void shipping_option_number();  // 187, 188
void totals_accepted_yes();     // 193 (N acts as the back key)
void watch_order_yes();         // 194
void watch_order_no();
void empty_cart_yes();   // 206 (N acts as the back key)
void review_line_yes();  // 209
void review_line_no();
void name_on_card();              // 223
void name_on_card_correct_yes();  // 224
void name_on_card_correct_no();

// Help-key actions.
void list_payment_choices();   // 180, 181
void list_shipping_choices();  // 187, 188

// The shopper's item list of the current shop department (shop front B).
void start_item_list();

// Listing steps.
void item_list_step();   // session 0x0800
void order_form_step();  // session 0x2000

// Hang-up while the order form is written: finish it first.
void finish_order_form();

// amount x rate (hundredths of a percent), in cents.
int32_t percent_of(int32_t amount, int32_t rate);

}  // namespace quindora::checkout
