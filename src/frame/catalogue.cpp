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
using St = State;

constexpr int16_t kLine = 128;  // a whole line: the default input size

// A state whose handler reads its own answer.
constexpr StateRow S(State state, Handler handler, int16_t size = kLine,
                     Back back = Back::kMenuState, State target = St::kEntry,
                     Handler help = nullptr) {
  return StateRow{state, handler, size, back, target, help, nullptr, nullptr};
}
// A confirmation state: read_yes_no with its yes- and no-actions (no null:
// N acts as the back key).
constexpr StateRow YN(State state, Handler yes, Handler no, Back back = Back::kMenuState,
                      State target = St::kEntry) {
  return StateRow{state, read_yes_no, kLine, back, target, nullptr, yes, no};
}
constexpr StateRow Menu(State state, Handler handler, Back back) {
  return StateRow{state, handler, kLine, back, St::kEntry, help_long_menu, nullptr, nullptr};
}
// A state the back key leaves for a fixed parent state.
constexpr StateRow Sub(State state, Handler handler, int16_t size, State parent,
                       Handler help = nullptr) {
  return StateRow{state, handler, size, Back::kState, parent, help, nullptr, nullptr};
}

constexpr Back kMenu = Back::kMenuState;

// Sorted by state number; state_row() searches it.
constexpr StateRow kRows[] = {
    S(St::kEntry, entry),
    Menu(St::kShopperMainMenu, m::main_menu, Back::kLeave),
    Menu(St::kOwnerMainMenu, m::main_menu, Back::kLeave),
    Menu(St::kManagerMainMenu, m::main_menu, Back::kLeave),
    Menu(St::kManagerMenu, m::manager_menu, Back::kCartOrMainMenu),
    S(St::kDepartmentListPage, m::department_list_choice),
    S(St::kDepartmentListEnd, m::department_list_choice),
    S(St::kDepartmentShopsPage, m::department_shop_choice),
    S(St::kDepartmentShopsEnd, m::department_shop_choice),
    S(St::kAllShopsPage, m::all_shops_choice),
    S(St::kAllShopsEnd, m::all_shops_choice),
    S(St::kSearchText, m::item_search_text, kLine, kMenu, St::kEntry, help_search),
    S(St::kShopUserId, m::shop_user_id, 30, kMenu, St::kEntry, help_manager_shops),
    S(St::kItemDepartmentCode, w::maintain_department_code, kLine, kMenu, St::kEntry,
      help_shop_departments),
    S(St::kShopDepartmentCode, w::add_or_delete_department_code, 7, kMenu, St::kEntry,
      help_shop_departments),
    YN(St::kCreateShopDepartment, w::create_department_yes, w::create_department_no),
    YN(St::kDeleteShopDepartment, w::delete_department_yes, w::delete_department_no),
    S(St::kShopDepartmentName, w::new_department_name),
    S(St::kDepartmentNumber, w::department_number_choice, kLine, kMenu, St::kEntry,
      help_shop_departments),
    YN(St::kCreateShop, m::create_shop_yes, m::create_shop_no),
    S(St::kMallDepartmentCode, m::department_code, 7, kMenu, St::kEntry, help_manager_departments),
    YN(St::kCreateMallDepartment, m::create_department_yes, m::create_department_no),
    Sub(St::kMallDepartmentName, m::new_department_name, 31, St::kMallDepartmentCode),
    Sub(St::kRenameMallDepartment, m::rename_or_delete_department, 31, St::kMallDepartmentCode),
    S(St::kLinkDepartmentCode, m::link_department_code, 7, kMenu, St::kEntry,
      help_manager_departments),
    Sub(St::kLinkShopUserId, m::link_shop_user_id, 30, St::kLinkDepartmentCode, help_manager_shops),
    YN(St::kUnlinkShop, m::unlink_shop_yes, m::unlink_shop_no),
    YN(St::kLinkShop, m::link_shop_yes, m::link_shop_no),
    Menu(St::kOwnerMenu, w::owner_menu, Back::kCartOrMainMenu),
    Menu(St::kManagerOwnerMenu, w::owner_menu, Back::kCartOrMainMenu),
    S(St::kDescriptionLines, w::description_line, kLine, kMenu, St::kEntry, help_description),
    YN(St::kDeleteShop, w::delete_shop_yes, nullptr),
    S(St::kShopField, w::shop_field_choice, kLine, Back::kSaveShopOwnMenu, St::kEntry,
      help_shop_summary),
    Sub(St::kShopName, w::shop_field_value, 30, St::kShopField),
    Sub(St::kShopText2, w::shop_field_value, 30, St::kShopField),
    Sub(St::kShopText3, w::shop_field_value, 30, St::kShopField),
    Sub(St::kShopText4, w::shop_field_value, 16, St::kShopField),
    Sub(St::kHomeState, w::shop_field_value, 3, St::kShopField),
    Sub(St::kTaxRate, w::shop_field_value, kLine, St::kShopField),
    Sub(St::kNextOrderNumber, w::shop_field_value, kLine, St::kShopField),
    Sub(St::kDiscountRate, w::shop_field_value, kLine, St::kShopField),
    Sub(St::kShortDescription, w::shop_field_value, 41, St::kShopField),
    S(St::kPaymentSlot, w::payment_slot_choice, kLine, Back::kSaveShopOwnMenu, St::kEntry,
      help_payment_options),
    S(St::kPaymentMethod, w::payment_method, 21),
    S(St::kPaymentAdjustmentKind, w::payment_adjustment_kind, kLine, Back::kReloadShopMenu),
    S(St::kPaymentAdjustmentAmount, w::payment_adjustment_amount, kLine, Back::kReloadShopMenu),
    S(St::kShippingSlot, w::shipping_slot_choice, kLine, Back::kSaveShopOwnMenu, St::kEntry,
      help_shipping_options),
    S(St::kShippingMethodName, w::shipping_method_name, 21),
    S(St::kShippingChargeRule, w::shipping_charge_rule, kLine, Back::kReloadShopMenu),
    S(St::kItemCode, w::item_code, 13, kMenu, St::kEntry, help_item_key),
    S(St::kItemCodeOrCopyMove, w::item_code, 13, kMenu, St::kEntry, help_item_key),
    Sub(St::kCopyItemCode, w::copy_move_item_code, kLine, St::kItemCodeOrCopyMove, help_item_list),
    Sub(St::kMoveItemCode, w::copy_move_item_code, kLine, St::kItemCodeOrCopyMove, help_item_list),
    Sub(St::kCopySourceDepartment, w::copy_move_source_department, kLine, St::kItemCodeOrCopyMove,
        help_shop_departments),
    Sub(St::kMoveSourceDepartment, w::copy_move_source_department, kLine, St::kItemCodeOrCopyMove,
        help_shop_departments),
    YN(St::kAddItem, w::add_item_yes, w::add_item_no),
    S(St::kItemField, w::item_field_choice, kLine, Back::kSaveItemOwnMenu, St::kEntry, help_item),
    Sub(St::kItemName, w::item_name, 31, St::kItemField),
    Sub(St::kItemWeight, w::item_weight, kLine, St::kItemField),
    Sub(St::kItemAsksSize, w::item_flag_answer, kLine, St::kItemField),
    Sub(St::kItemAsksColour, w::item_flag_answer, kLine, St::kItemField),
    Sub(St::kItemDiscounted, w::item_flag_answer, kLine, St::kItemField),
    Sub(St::kItemPrice, w::item_price, kLine, St::kItemField),
    Menu(St::kShopFront, m::shop_front, Back::kCartOrMainMenu),
    Menu(St::kShopFrontMainOnly, m::shop_front, Back::kCartOrMainMenu),
    S(St::kItemListPage, c::item_choice),
    S(St::kItemListEnd, c::item_choice),
    YN(St::kAddToCart, c::add_to_cart_yes, c::add_to_cart_no),
    S(St::kQuantity, c::quantity),
    S(St::kSize, c::size, 16),
    S(St::kColour, c::colour, 16),
    YN(St::kConfirmLine, c::confirm_line_yes, c::confirm_line_no),
    Menu(St::kCartMenu, c::cart_menu, Back::kShopFront),
    S(St::kBillingName, c::billing_field, 30),
    S(St::kBillingStreet, c::billing_field, 30),
    S(St::kBillingCity, c::billing_field, 21),
    S(St::kBillingState, c::billing_field, 3),
    S(St::kBillingZip, c::billing_field, 11),
    S(St::kBillingExtra, c::billing_field, 16),
    YN(St::kBillingCorrect, c::billing_correct_yes, c::billing_correct_no),
    S(St::kShipToName, c::shipping_field, 30),
    S(St::kShipToStreet, c::shipping_field, 30),
    S(St::kShipToCity, c::shipping_field, 21),
    S(St::kShipToState, c::shipping_field, 3),
    S(St::kShipToZip, c::shipping_field, 11),
    S(St::kShipToExtra, c::shipping_field, 16),
    YN(St::kShipToCorrect, c::shipping_correct_yes, c::shipping_correct_no),
    S(St::kTaxExemption, c::tax_exemption, 13),
    S(St::kPaymentChoices, c::payment_option_number, kLine, kMenu, St::kEntry,
      help_payment_choices),
    S(St::kPaymentNumber, c::payment_option_number, kLine, kMenu, St::kEntry, help_payment_choices),
    S(St::kPaymentReference, c::payment_reference),
    S(St::kCardExpiry, c::card_expiry, 9),
    S(St::kShippingChoices, c::shipping_option_number, kLine, kMenu, St::kEntry,
      help_shipping_choices),
    S(St::kShippingNumber, c::shipping_option_number, kLine, kMenu, St::kEntry,
      help_shipping_choices),
    YN(St::kTotalsAccepted, c::totals_accepted_yes, nullptr),
    YN(St::kWatchOrder, c::watch_order_yes, c::watch_order_no),
    YN(St::kEmptyCart, c::empty_cart_yes, nullptr),
    YN(St::kReviewLine, c::review_line_yes, c::review_line_no),
    S(St::kPaymentMethodNoCards, w::payment_method, 21),
    S(St::kNameOnCard, c::name_on_card, 30),
    YN(St::kNameOnCardCorrect, c::name_on_card_correct_yes, c::name_on_card_correct_no),
};

constexpr bool sorted_and_unique() {
  for (size_t i = 1; i < std::size(kRows); ++i)
    if (kRows[i - 1].state >= kRows[i].state) return false;
  return true;
}
static_assert(sorted_and_unique(), "state catalogue rows must be sorted by state, once each");

}  // namespace

const StateRow* state_row(State state) {
  const StateRow* end = std::end(kRows);
  const StateRow* it = std::lower_bound(std::begin(kRows), end, state,
                                        [](const StateRow& r, State s) { return r.state < s; });
  return it != end && it->state == state ? it : nullptr;
}

std::span<const StateRow> state_catalogue() {
  return kRows;
}

}  // namespace quindora::frame
