// Handlers not built yet: each logs a state error until its dialogue lands.
#include "mall/states.h"
#include "frame/frame.h"

namespace quindora::mall {

// Gives the mall's handlers and listing steps one shared body: a call goes straight to
// frame::state_error() and returns, itself reading no input, changing no session field and
// entering no state. The names have external linkage, so a body here and a fuller one for the same
// function cannot be linked into one program.
void main_menu() { frame::state_error(); }
void manager_menu() { frame::state_error(); }
void department_list_choice() { frame::state_error(); }
void department_shop_choice() { frame::state_error(); }
void all_shops_choice() { frame::state_error(); }
void item_search_text() { frame::state_error(); }
void shop_user_id() { frame::state_error(); }
void create_shop_yes() { frame::state_error(); }
void create_shop_no() { frame::state_error(); }
void department_code() { frame::state_error(); }
void create_department_yes() { frame::state_error(); }
void create_department_no() { frame::state_error(); }
void new_department_name() { frame::state_error(); }
void rename_or_delete_department() { frame::state_error(); }
void link_department_code() { frame::state_error(); }
void link_shop_user_id() { frame::state_error(); }
void unlink_shop_yes() { frame::state_error(); }
void unlink_shop_no() { frame::state_error(); }
void link_shop_yes() { frame::state_error(); }
void link_shop_no() { frame::state_error(); }
void shop_front() { frame::state_error(); }
// No state row names this function; other dialogue folders reach it through the table that
// frame::dialogues() returns.
void shop_entry() { frame::state_error(); }
// From here on the functions are listing steps, which the status rows pick by host event and
// session list bit, not by state. A body like this one says no row and requests no next one.
void manager_shop_list_step() { frame::state_error(); }
void all_shops_step() { frame::state_error(); }
void search_step() { frame::state_error(); }
void manager_department_list_step() { frame::state_error(); }
void department_list_step() { frame::state_error(); }
void department_shops_step() { frame::state_error(); }

}  // namespace quindora::mall
