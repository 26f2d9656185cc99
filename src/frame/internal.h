// Frame routines that only the frame's own tables refer to: the help-key
// actions named by the state catalogue's rows.
#pragma once

namespace quindora::frame {

// Each help action does all the help key does in its states, including the
// re-prompt where there is one.
void help_long_menu();            // menus: menu state := -1, long form
void help_shop_summary();         // 102
void help_payment_options();      // 113
void help_shipping_options();     // 119
void help_item();                 // 136
void help_manager_shops();        // 57, 85: all shops, drained listing
void help_manager_departments();  // 75, 83: mall departments, drained
void help_item_key();             // 122, 123: item list from the department
void help_item_list();            // 124, 125: item list of the item head
void help_search();               // 53
void help_payment_choices();      // 180, 181
void help_shipping_choices();     // 187, 188
void help_description();          // 96
void help_shop_departments();     // 58, 59, 70, 126, 127

// Prompts the current state again and drops the rest of the line.
void reprompt();

// Handle of the module's message file, made current on every host call.
int messages_handle();

}  // namespace quindora::frame
