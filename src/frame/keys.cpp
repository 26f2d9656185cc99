// The back key (X) and the help key (?), which work in every state, and the
// shop-record write-back they share with the workshop.
#include <cstring>

#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame/internal.h"

namespace quindora::frame {
namespace {

namespace rec = records;
using St = State;

// The shop record's owner id as a 30-byte key, copied out of the session so
// that a read into the session's shop record cannot overwrite its own key.
bool is_main_menu_to_leave() {
  State s = current_state();
  bool owns = session().flags & rec::kOwnsShop;
  return s == main_menu() || (s == St::kOwnerMainMenu && owns) ||
         (s == St::kShopperMainMenu && !owns);
}

// A target that names no state (a menu state never set) falls back to the
// user's main menu rather than prompting for a state that does not exist.
State valid_target(State target) {
  return target > St::kEntry && state_row(target) != nullptr ? target : main_menu();
}

State back_target(const StateRow* row) {
  rec::Session& s = session();
  Back rule = row ? row->back : Back::kMenuState;
  switch (rule) {
    case Back::kCartOrMainMenu:
      return has_cart_lines() ? St::kCartMenu : main_menu();
    case Back::kShopFront:
      return shop_menu_state();
    case Back::kSaveShopOwnMenu:
      save_shop_if_changed();
      return own_menu();
    case Back::kReloadShopMenu: {
      // The option edits are dropped: the file's record is the truth.
      TextKey key(s.shop.shop_key);
      select(rec::kShops);
      // A shop removed meanwhile keeps the session's copy; saving it tells.
      (void)rf().get(&s.shop, key.bytes, 0, host::kEqual);
      copy_bounded(s.shop_key, key.bytes, sizeof s.shop_key);
      return state_of(s.menu_state);
    }
    case Back::kState:
      return row->back_target;
    case Back::kAction:
      return row->back_action ? row->back_action() : state_of(s.menu_state);
    case Back::kLeave:
    case Back::kMenuState:
      break;
  }
  return state_of(s.menu_state);
}

}  // namespace

void reprompt() {
  enter_state(current_state());
  hs().rest_of_input();
}

void back_key() {
  const StateRow* row = state_row(current_state());
  if (row && row->leave) row->leave();
  if (is_main_menu_to_leave()) {
    session().flags |= rec::kLeaveModule;
    hs().rest_of_input();
    return;
  }
  if ((hs().channel_state().flags & host::kChanHostExit) && !has_cart_lines()) {
    save_shop_if_changed();
    hs().return_to_host_menu();
    hs().rest_of_input();
    return;
  }
  enter_state(valid_target(back_target(row)));
  hs().rest_of_input();
}

void help_key() {
  const StateRow* row = state_row(current_state());
  if (row && row->help) {
    row->help();
    return;
  }
  // Every question says what it wants before it is asked again.
  int16_t m = kFieldHelpMessage;
  if (row && row->help_message != 0)
    m = row->help_message;
  else if (row && row->kind == Kind::kConfirmation)
    m = kYesNoHelpMessage;
  hs().say(m);
  reprompt();
}

int shop_default_department() {
  rec::Session& s = session();
  if (static_cast<int16_t>(s.shop.department_count) > 1) return 1;
  copy_bounded(s.department_code, "MAIN", sizeof s.department_code);
  copy_bounded(s.department_name, "Main department", sizeof s.department_name);
  return 0;
}

State shop_menu_state() {
  return shop_default_department() ? St::kShopFront : St::kShopFrontMainOnly;
}

void save_shop_if_changed() {
  rec::Session& s = session();
  if (!(s.shop.shop_flags & rec::kShopUnsaved)) return;
  write_shop_copy();  // clears the bit
}

uint16_t count_shop_departments(const char* shop_key) {
  uint16_t departments = 0;
  select(rec::kShopDepartments);
  for (bool found = rf().query_key(shop_key, 1, host::kQueryEqual); found;
       found = rf().query_next(host::kQueryNext)) {
    const auto* d = reinterpret_cast<const rec::ShopDepartment*>(rf().record_area());
    if (!same_field(d->shop_key, shop_key, host::kUserIdSize)) break;
    if (++departments == UINT16_MAX) break;
  }
  return departments;
}

bool write_shop_copy() {
  rec::Session& s = session();
  TextKey key(s.shop.shop_key);

  // Another channel may have placed an order (order number) or the owner's
  // department dialogue may have run meanwhile: take both from the files.
  uint16_t departments = count_shop_departments(key.bytes);

  select(rec::kShops);
  rec::Shop stored;
  if (!rf().acquire(&stored, key.bytes, 0, host::kEqual)) {
    hs().say(kRecordGoneMessage);
    return false;
  }
  if (!(s.shop.shop_flags & rec::kShopOrderNumberSet))
    s.shop.last_order_number = stored.last_order_number;
  s.shop.shop_flags &= static_cast<uint16_t>(~(rec::kShopUnsaved | rec::kShopOrderNumberSet));
  s.shop.department_count = departments;
  if (!rf().update(&s.shop)) {
    hs().say(kRecordGoneMessage);
    return false;
  }
  return true;
}

// ---- the menus' help --------------------------------------------------------

void help_long_menu() {
  session().menu_state = number(St::kNone);
  reprompt();
}

}  // namespace quindora::frame
