// Mall navigation and administration: the handlers of its states, its
// listing steps and its messages.
#pragma once

#include "frame/state.h"
#include "host/message_args.h"

namespace quindora::mall {

// States (handlers called by the dispatcher with the command begun).
void main_menu();            // kShopperMainMenu, kOwnerMainMenu, kManagerMainMenu
void my_order_row();         // kMyOrderRow: one of the user's orders
void cancel_my_order_yes();  // kCancelMyOrder
void cancel_my_order_no();
// H at a main menu: the user's orders.
void start_my_orders();
void help_my_orders();          // ? at kMyOrderRow
void manager_menu();            // kManagerMenu
void department_list_choice();  // kDepartmentListPage, kDepartmentListEnd
void department_shop_choice();  // kDepartmentShopsPage, kDepartmentShopsEnd
void all_shops_choice();        // kAllShopsPage, kAllShopsEnd
void item_search_text();        // kSearchText
void search_choice();           // kSearchPage, kSearchEnd
void shop_user_id();            // kShopUserId
void create_shop_yes();         // kCreateShop
void create_shop_no();
void department_code();        // kMallDepartmentCode
void create_department_yes();  // kCreateMallDepartment
void create_department_no();
void new_department_name();          // kMallDepartmentName
void rename_or_delete_department();  // kRenameMallDepartment
void delete_department_yes();        // kDeleteMallDepartment
void delete_department_no();
void link_department_code();  // kLinkDepartmentCode
void link_shop_user_id();     // kLinkShopUserId
void unlink_shop_yes();       // kUnlinkShop
void unlink_shop_no();
void link_shop_yes();  // kLinkShop
void link_shop_no();
void shop_front();  // kShopFront, kShopFrontMainOnly

// Entering the shop loaded into the session's shop record (directory
// choice, cart menu D, shop front S): its welcome text, then its department
// list or menu; input left on the line chooses a department or a command.
void shop_entry();

// What the state table names besides the handlers: prompts with their
// arguments, empty-line actions and help actions.
void prompt_mall_department_code(frame::State state);  // kCreateMallDepartment
void prompt_mall_department(frame::State state);       // kRenameMallDepartment
void prompt_department_delete(frame::State state);     // kDeleteMallDepartment
// kLinkShopUserId, kUnlinkShop, kLinkShop: the department and the shop.
void prompt_department_link(frame::State state);
void continue_department_list();  // the next page of each directory list
void continue_department_shops();
void continue_all_shops();
void continue_search();           // the next page of the search results
void help_manager_shops();        // all shops, drained listing
void help_manager_departments();  // mall departments, drained listing
void help_search();

// Listing steps, one row per host call.
void manager_shop_list_step();        // session 0x0010
void all_shops_step();                // session 0x0040
void manager_department_list_step();  // session 0x0100
void department_list_step();          // session 0x0200
void department_shops_step();         // session 0x0400
// Session 0x0080: a page of search results has drained, its prompt follows.
void search_page_drained();

}  // namespace quindora::mall
