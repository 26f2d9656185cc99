// Handlers not built yet: each logs a state error until its dialogue lands.
#include "workshop/states.h"
#include "frame/frame.h"

namespace quindora::workshop {

// Gives each handler, summary and listing step named here a body that only calls
// frame::state_error. None of them reads input, changes the session or enters another state
// itself. The functions are neither inline nor static, so a linked program can hold one body for
// each name.
void maintain_department_code() { frame::state_error(); }
void add_or_delete_department_code() { frame::state_error(); }
void create_department_yes() { frame::state_error(); }
void create_department_no() { frame::state_error(); }
void delete_department_yes() { frame::state_error(); }
void delete_department_no() { frame::state_error(); }
void new_department_name() { frame::state_error(); }
void department_number_choice() { frame::state_error(); }
// One handler answers for two rows of the state table, kOwnerMenu and kManagerOwnerMenu.
void owner_menu() { frame::state_error(); }
void description_line() { frame::state_error(); }
void delete_shop_yes() { frame::state_error(); }
void shop_field_choice() { frame::state_error(); }
void shop_field_value() { frame::state_error(); }
void payment_slot_choice() { frame::state_error(); }
void payment_method() { frame::state_error(); }
void payment_adjustment_kind() { frame::state_error(); }
void payment_adjustment_amount() { frame::state_error(); }
void shipping_slot_choice() { frame::state_error(); }
void shipping_method_name() { frame::state_error(); }
void shipping_charge_rule() { frame::state_error(); }
void item_code() { frame::state_error(); }
void copy_move_item_code() { frame::state_error(); }
void copy_move_source_department() { frame::state_error(); }
void add_item_yes() { frame::state_error(); }
void add_item_no() { frame::state_error(); }
void item_field_choice() { frame::state_error(); }
void item_name() { frame::state_error(); }
void item_weight() { frame::state_error(); }
void item_flag_yes() { frame::state_error(); }
void item_flag_no() { frame::state_error(); }
void item_price() { frame::state_error(); }
// The show functions are not state handlers: the help actions call them and then prompt again.
void show_shop_summary() { frame::state_error(); }
void show_payment_options() { frame::state_error(); }
void show_shipping_options() { frame::state_error(); }
void show_item() { frame::state_error(); }
// The state table names this one directly as the help action of its department prompts.
void start_shop_department_listing() { frame::state_error(); }
// back_from_item calls this before it returns the owner's menu as the next state.
void save_item_if_changed() { frame::state_error(); }
void owner_item_list_step() { frame::state_error(); }
void shop_department_list_step() { frame::state_error(); }

}  // namespace quindora::workshop
