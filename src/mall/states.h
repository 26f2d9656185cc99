// Mall navigation and administration: the handlers of its states, its
// listing steps and its messages.
#pragma once

#include "host/message_args.h"

namespace quindora::mall {

// States (handlers called by the dispatcher with the command begun).
void main_menu();               // 30, 32, 34
void manager_menu();            // 36
void department_list_choice();  // 41, 42
void department_shop_choice();  // 43, 44
void all_shops_choice();        // 50, 51
void item_search_text();        // 53
void shop_user_id();            // 57
void create_shop_yes();         // 72
void create_shop_no();
void department_code();        // 75
void create_department_yes();  // 78
void create_department_no();
void new_department_name();          // 79
void rename_or_delete_department();  // 81
void link_department_code();         // 83
void link_shop_user_id();            // 85
void unlink_shop_yes();              // 87
void unlink_shop_no();
void link_shop_yes();  // 89
void link_shop_no();
void shop_front();  // 144, 146

// Entering the shop loaded into the session's shop record (directory
// choice, cart menu D, shop front S): its welcome text, then its department
// list or menu; input left on the line chooses a department or a command.
void shop_entry();

// Listing steps, one row per host call.
void manager_shop_list_step();        // session 0x0010
void all_shops_step();                // session 0x0040
void search_step();                   // session 0x0080
void manager_department_list_step();  // session 0x0100
void department_list_step();          // session 0x0200
void department_shops_step();         // session 0x0400

}  // namespace quindora::mall
