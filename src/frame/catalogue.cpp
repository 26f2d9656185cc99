// The state catalogue: every state of the module in one table. A state's
// number is also the number of its prompt message. The input handler
// dispatches on exactly these rows; any other number is a state error.
#include "frame/catalogue.h"

#include <algorithm>
#include <array>

#include "checkout/states.h"
#include "frame/frame.h"
#include "frame/internal.h"
#include "mall/states.h"
#include "workshop/states.h"

namespace quindora::frame {
namespace {

namespace m = mall;
namespace w = workshop;
namespace c = checkout;

constexpr int16_t kLine = 128;  // a whole line: the default input size

// A state whose handler reads its own answer.
constexpr StateRow S(int16_t state, Handler handler, int16_t size = kLine,
                     Back back = Back::kMenuState, int16_t target = 0, Handler help = nullptr) {
  return StateRow{state, handler, size, back, target, help, nullptr, nullptr};
}
// A confirmation state: read_yes_no with its yes- and no-actions (no null:
// N acts as the back key).
constexpr StateRow YN(int16_t state, Handler yes, Handler no, Back back = Back::kMenuState,
                      int16_t target = 0) {
  return StateRow{state, read_yes_no, kLine, back, target, nullptr, yes, no};
}
constexpr StateRow Menu(int16_t state, Handler handler, Back back) {
  return StateRow{state, handler, kLine, back, 0, help_long_menu, nullptr, nullptr};
}
// A state the back key leaves for a fixed parent state.
constexpr StateRow Sub(int16_t state, Handler handler, int16_t size, int16_t parent,
                       Handler help = nullptr) {
  return StateRow{state, handler, size, Back::kState, parent, help, nullptr, nullptr};
}

constexpr Back kMenu = Back::kMenuState;

// Sorted by state number; state_row() searches it.
constexpr StateRow kRows[] = {
    S(0, entry),
    Menu(30, m::main_menu, Back::kLeave),
    Menu(32, m::main_menu, Back::kLeave),
    Menu(34, m::main_menu, Back::kLeave),
    Menu(36, m::manager_menu, Back::kCartOrMainMenu),
    S(41, m::department_list_choice),
    S(42, m::department_list_choice),
    S(43, m::department_shop_choice),
    S(44, m::department_shop_choice),
    S(50, m::all_shops_choice),
    S(51, m::all_shops_choice),
    S(53, m::item_search_text, kLine, kMenu, 0, help_search),
    S(57, m::shop_user_id, 30, kMenu, 0, help_manager_shops),
    S(58, w::maintain_department_code, kLine, kMenu, 0, help_shop_departments),
    S(59, w::add_or_delete_department_code, 7, kMenu, 0, help_shop_departments),
    YN(60, w::create_department_yes, w::create_department_no),
    YN(62, w::delete_department_yes, w::delete_department_no),
    S(64, w::new_department_name),
    S(70, w::department_number_choice, kLine, kMenu, 0, help_shop_departments),
    YN(72, m::create_shop_yes, m::create_shop_no),
    S(75, m::department_code, 7, kMenu, 0, help_manager_departments),
    YN(78, m::create_department_yes, m::create_department_no),
    Sub(79, m::new_department_name, 31, 75),
    Sub(81, m::rename_or_delete_department, 31, 75),
    S(83, m::link_department_code, 7, kMenu, 0, help_manager_departments),
    Sub(85, m::link_shop_user_id, 30, 83, help_manager_shops),
    YN(87, m::unlink_shop_yes, m::unlink_shop_no),
    YN(89, m::link_shop_yes, m::link_shop_no),
    Menu(91, w::owner_menu, Back::kCartOrMainMenu),
    Menu(93, w::owner_menu, Back::kCartOrMainMenu),
    S(96, w::description_line, kLine, kMenu, 0, help_description),
    YN(99, w::delete_shop_yes, nullptr),
    S(102, w::shop_field_choice, kLine, Back::kSaveShopOwnMenu, 0, help_shop_summary),
    Sub(103, w::shop_field_value, 30, 102),
    Sub(104, w::shop_field_value, 30, 102),
    Sub(105, w::shop_field_value, 30, 102),
    Sub(106, w::shop_field_value, 16, 102),
    Sub(107, w::shop_field_value, 3, 102),
    Sub(108, w::shop_field_value, kLine, 102),
    Sub(109, w::shop_field_value, kLine, 102),
    Sub(110, w::shop_field_value, kLine, 102),
    Sub(111, w::shop_field_value, 41, 102),
    S(113, w::payment_slot_choice, kLine, Back::kSaveShopOwnMenu, 0, help_payment_options),
    S(114, w::payment_method, 21),
    S(116, w::payment_adjustment_kind, kLine, Back::kReloadShopMenu),
    S(117, w::payment_adjustment_amount, kLine, Back::kReloadShopMenu),
    S(119, w::shipping_slot_choice, kLine, Back::kSaveShopOwnMenu, 0, help_shipping_options),
    S(120, w::shipping_method_name, 21),
    S(121, w::shipping_charge_rule, kLine, Back::kReloadShopMenu),
    S(122, w::item_code, 13, kMenu, 0, help_item_key),
    S(123, w::item_code, 13, kMenu, 0, help_item_key),
    Sub(124, w::copy_move_item_code, kLine, 123, help_item_list),
    Sub(125, w::copy_move_item_code, kLine, 123, help_item_list),
    Sub(126, w::copy_move_source_department, kLine, 123, help_shop_departments),
    Sub(127, w::copy_move_source_department, kLine, 123, help_shop_departments),
    YN(132, w::add_item_yes, w::add_item_no),
    S(136, w::item_field_choice, kLine, Back::kSaveItemOwnMenu, 0, help_item),
    Sub(137, w::item_name, 31, 136),
    Sub(138, w::item_weight, kLine, 136),
    Sub(139, w::item_flag_answer, kLine, 136),
    Sub(140, w::item_flag_answer, kLine, 136),
    Sub(141, w::item_flag_answer, kLine, 136),
    Sub(142, w::item_price, kLine, 136),
    Menu(144, m::shop_front, Back::kCartOrMainMenu),
    Menu(146, m::shop_front, Back::kCartOrMainMenu),
    S(150, c::item_choice),
    S(151, c::item_choice),
    YN(154, c::add_to_cart_yes, c::add_to_cart_no),
    S(155, c::quantity),
    S(157, c::size, 16),
    S(158, c::colour, 16),
    YN(159, c::confirm_line_yes, c::confirm_line_no),
    Menu(161, c::cart_menu, Back::kShopFront),
    S(165, c::billing_field, 30),
    S(166, c::billing_field, 30),
    S(167, c::billing_field, 21),
    S(168, c::billing_field, 3),
    S(169, c::billing_field, 11),
    S(170, c::billing_field, 16),
    YN(171, c::billing_correct_yes, c::billing_correct_no),
    S(172, c::shipping_field, 30),
    S(173, c::shipping_field, 30),
    S(174, c::shipping_field, 21),
    S(175, c::shipping_field, 3),
    S(176, c::shipping_field, 11),
    S(177, c::shipping_field, 16),
    YN(178, c::shipping_correct_yes, c::shipping_correct_no),
    S(179, c::tax_exemption, 13),
    S(180, c::payment_option_number, kLine, kMenu, 0, help_payment_choices),
    S(181, c::payment_option_number, kLine, kMenu, 0, help_payment_choices),
    S(182, c::payment_reference),
    S(185, c::card_expiry, 9),
    S(187, c::shipping_option_number, kLine, kMenu, 0, help_shipping_choices),
    S(188, c::shipping_option_number, kLine, kMenu, 0, help_shipping_choices),
    YN(193, c::totals_accepted_yes, nullptr),
    YN(194, c::watch_order_yes, c::watch_order_no),
    YN(206, c::empty_cart_yes, nullptr),
    YN(209, c::review_line_yes, c::review_line_no),
    S(221, w::payment_method, 21),
    S(223, c::name_on_card, 30),
    YN(224, c::name_on_card_correct_yes, c::name_on_card_correct_no),
};

constexpr bool sorted_and_unique() {
  for (size_t i = 1; i < std::size(kRows); ++i)
    if (kRows[i - 1].state >= kRows[i].state) return false;
  return true;
}
static_assert(sorted_and_unique(), "state catalogue rows must be sorted by state, once each");

}  // namespace

const StateRow* state_row(int state) {
  const StateRow* end = std::end(kRows);
  const StateRow* it = std::lower_bound(std::begin(kRows), end, state,
                                        [](const StateRow& r, int s) { return r.state < s; });
  return it != end && it->state == state ? it : nullptr;
}

std::span<const StateRow> state_catalogue() {
  return kRows;
}

}  // namespace quindora::frame
