// The shop owner's workshop: the handlers of its states, its listing steps,
// its summaries and its messages.
#pragma once

#include "host/message_args.h"

namespace quindora::workshop {

void maintain_department_code();       // 58
void add_or_delete_department_code();  // 59
void create_department_yes();          // 60
void create_department_no();
void delete_department_yes();  // 62
void delete_department_no();
void new_department_name();          // 64
void department_number_choice();     // 70
void owner_menu();                   // 91, 93
void description_line();             // 96
void delete_shop_yes();              // 99 (N acts as the back key)
void shop_field_choice();            // 102
void shop_field_value();             // 103 to 111
void payment_slot_choice();          // 113
void payment_method();               // 114, 221
void payment_adjustment_kind();      // 116
void payment_adjustment_amount();    // 117
void shipping_slot_choice();         // 119
void shipping_method_name();         // 120
void shipping_charge_rule();         // 121
void item_code();                    // 122, 123
void copy_move_item_code();          // 124, 125
void copy_move_source_department();  // 126, 127
void add_item_yes();                 // 132
void add_item_no();
void item_field_choice();  // 136
void item_name();          // 137
void item_weight();        // 138
void item_flag_answer();   // 139, 140, 141: clears the bit first
void item_flag_yes();      // Y and N at 139, 140, 141
void item_flag_no();
void item_price();  // 142

// Help-key actions.
void show_shop_summary();              // 102
void show_payment_options();           // 113
void show_shipping_options();          // 119
void show_item();                      // 136
void start_shop_department_listing();  // 58, 59, 70, 126, 127

// Back key at 96 (and any way out of it): closes the description file; the
// lines typed so far stay in it.
void close_description_file();

// Back key at 136: writes the item when its unsaved-changes bit is set.
void save_item_if_changed();

// Listing steps.
void owner_item_list_step();       // session 0x0020
void shop_department_list_step();  // listing 0x0001, 0x0002

}  // namespace quindora::workshop
