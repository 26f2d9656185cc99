// The back key (X) and the help key (?), which work in every state, and the
// shop-record write-back they share with the workshop.
#include <cstring>

#include "checkout/states.h"
#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame/internal.h"
#include "workshop/states.h"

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
    case Back::kSaveItemOwnMenu:
      workshop::save_item_if_changed();
      return own_menu();
    case Back::kReloadShopMenu: {
      // The option edits are dropped: the file's record is the truth.
      TextKey key(s.shop.shop_key);
      select(rec::kShops);
      rf().get(&s.shop, key.bytes, 0, host::kEqual);
      copy_bounded(s.shop_key, key.bytes, sizeof s.shop_key);
      return state_of(s.menu_state);
    }
    case Back::kState:
      return row->back_target;
    case Back::kLeave:
    case Back::kMenuState:
      break;
  }
  return state_of(s.menu_state);
}

// The item list of the item head's owner and department, from the item
// head's code on; the rest of the line is left for the next command.
void item_list_start() {
  rec::Session& s = session();
  rec::Item& item = item_buffer();
  select(rec::kItems);
  if (rf().acquire(&item, &s.item, 0, host::kGreaterOrEqual) &&
      same_field(item.head.shop_key, s.shop.shop_key, sizeof item.head.shop_key) &&
      same_field(item.head.department, s.item.department, sizeof item.head.department)) {
    s.list_position = rf().position();
    s.flags |= rec::kListOwnerItems;
    hs().say(133);
    hs().notify_output_drained(hs().channel(), true);
    return;
  }
  error_and_reprompt(131);
}

}  // namespace

void reprompt() {
  enter_state(current_state());
  hs().rest_of_input();
}

void back_key() {
  // Every way out of the description lines closes the file.
  if (current_state() == St::kDescriptionLines) workshop::close_description_file();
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
  enter_state(valid_target(back_target(state_row(current_state()))));
  hs().rest_of_input();
}

void help_key() {
  const StateRow* row = state_row(current_state());
  if (row && row->help)
    row->help();
  else
    reprompt();
}

int shop_default_department() {
  rec::Session& s = session();
  if (static_cast<int16_t>(s.shop.department_count) > 1) return 1;
  copy_bounded(s.department_code, "MAIN", sizeof s.department_code);
  copy_bounded(s.department_name, "Main Department", sizeof s.department_name);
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

// ---- help actions named by the catalogue ---------------------------------

void help_long_menu() {
  session().menu_state = -1;
  reprompt();
}

void help_shop_summary() {
  workshop::show_shop_summary();
  reprompt();
}

void help_payment_options() {
  workshop::show_payment_options();
  reprompt();
}

void help_shipping_options() {
  workshop::show_shipping_options();
  reprompt();
}

void help_item() {
  workshop::show_item();
  reprompt();
}

void help_manager_shops() {
  start_drain_listing(rec::kShops, rec::kListManagerShops, 74, 71);
}

void help_manager_departments() {
  start_drain_listing(rec::kDepartments, rec::kListManagerDepartments, 77, 76);
}

void help_item_key() {
  rec::Session& s = session();
  std::memset(&s.item, 0, sizeof s.item);
  copy_bounded(s.item.shop_key, field_text(s.shop.shop_key), sizeof s.item.shop_key);
  copy_bounded(s.item.department, field_text(s.department_code), sizeof s.item.department);
  upper_case(s.item.department);
  item_list_start();
}

void help_item_list() {
  rec::Session& s = session();
  copy_bounded(s.item.shop_key, field_text(s.shop.shop_key), sizeof s.item.shop_key);
  std::memset(s.item.code, 0, sizeof s.item.code);
  item_list_start();
}

void help_search() {
  hs().say(52);
  reprompt();
}

void help_payment_choices() {
  current_state() = St::kPaymentChoices;
  checkout::list_payment_choices();
  enter_state(St::kPaymentChoices);
}

void help_shipping_choices() {
  current_state() = St::kShippingChoices;
  checkout::list_shipping_choices();
  enter_state(St::kShippingChoices);
}

void help_description() {
  hs().say(97);
}

void help_shop_departments() {
  workshop::start_shop_department_listing();
}

}  // namespace quindora::frame
