// The rows of the workshop's states, for the module's state table.
#pragma once

#include "frame/catalogue.h"
#include "frame/stock_messages.h"
#include "workshop/states.h"

namespace quindora::workshop::rows {

using frame::Back;
using frame::Field;
using frame::kLine;
using frame::Menu;
using frame::State;
using frame::Sub;
using frame::YesNo;

inline constexpr frame::StateRow kStateRows[] = {
    Field(State::kItemDepartmentCode, maintain_department_code, kLine,
          start_shop_department_listing),
    Field(State::kShopDepartmentCode, add_or_delete_department_code, 7,
          start_shop_department_listing),
    YesNo(State::kCreateShopDepartment, create_department_yes, create_department_no)
        .prompting(prompt_department_code),
    YesNo(State::kDeleteShopDepartment, delete_department_yes, delete_department_no),
    Field(State::kShopDepartmentName, new_department_name),
    Field(State::kDepartmentNumber, department_number_choice, kLine, start_shop_department_listing),
    Menu(State::kOwnerMenu, owner_menu, Back::kCartOrMainMenu),
    Menu(State::kManagerOwnerMenu, owner_menu, Back::kCartOrMainMenu),
    Field(State::kDescriptionLines, description_line, kLine, help_description)
        .on_empty(description_empty_line)
        .on_leave(close_description_file),
    YesNo(State::kDeleteShop, delete_shop_yes, nullptr).prompting(frame::prompt_shop_key),
    Field(State::kShopField, shop_field_choice, kLine, help_shop_summary)
        .backing(Back::kSaveShopOwnMenu),
    Sub(State::kShopName, shop_field_value, 30, State::kShopField),
    Sub(State::kShopText2, shop_field_value, 30, State::kShopField),
    Sub(State::kShopText3, shop_field_value, 30, State::kShopField),
    Sub(State::kShopText4, shop_field_value, 16, State::kShopField),
    Sub(State::kHomeState, shop_field_value, 3, State::kShopField),
    Sub(State::kTaxRate, shop_field_value, kLine, State::kShopField),
    Sub(State::kNextOrderNumber, shop_field_value, kLine, State::kShopField),
    Sub(State::kDiscountRate, shop_field_value, kLine, State::kShopField),
    Sub(State::kShortDescription, shop_field_value, 41, State::kShopField),
    Sub(State::kHomeCountry, shop_field_value, 3, State::kShopField)
        .prompting(prompt_home_country)
        .on_empty(home_country_kept)
        .helping(frame::kMsgShopCountryHelp),
    Field(State::kPaymentSlot, payment_slot_choice, kLine, help_payment_options)
        .backing(Back::kSaveShopOwnMenu)
        .prompting(prompt_slot_count),
    Field(State::kPaymentMethod, payment_method, 21).prompting(prompt_card_types),
    Field(State::kPaymentAdjustmentKind, payment_adjustment_kind).backing(Back::kReloadShopMenu),
    Field(State::kPaymentAdjustmentAmount, payment_adjustment_amount)
        .backing(Back::kReloadShopMenu)
        .prompting(prompt_adjustment_kind),
    Field(State::kShippingSlot, shipping_slot_choice, kLine, help_shipping_options)
        .backing(Back::kSaveShopOwnMenu)
        .prompting(prompt_slot_count),
    Field(State::kShippingMethodName, shipping_method_name, 21),
    Field(State::kShippingChargeRule, shipping_charge_rule).backing(Back::kReloadShopMenu),
    Field(State::kItemCode, item_code, 13, help_item_key),
    Field(State::kItemCodeOrCopyMove, item_code, 13, help_item_key),
    Sub(State::kCopyItemCode, copy_move_item_code, kLine, State::kItemCodeOrCopyMove,
        help_item_list),
    Sub(State::kMoveItemCode, copy_move_item_code, kLine, State::kItemCodeOrCopyMove,
        help_item_list),
    Sub(State::kCopySourceDepartment, copy_move_source_department, kLine,
        State::kItemCodeOrCopyMove, start_shop_department_listing),
    Sub(State::kMoveSourceDepartment, copy_move_source_department, kLine,
        State::kItemCodeOrCopyMove, start_shop_department_listing),
    YesNo(State::kAddItem, add_item_yes, add_item_no).prompting(prompt_item_code),
    Field(State::kItemField, item_field_choice, kLine, help_item).backing_by(back_from_item),
    Sub(State::kItemName, item_name, 31, State::kItemField),
    Sub(State::kItemWeight, item_weight, kLine, State::kItemField),
    Sub(State::kItemAsksSize, item_flag_answer, kLine, State::kItemField),
    Sub(State::kItemAsksColour, item_flag_answer, kLine, State::kItemField),
    Sub(State::kItemDiscounted, item_flag_answer, kLine, State::kItemField),
    Sub(State::kItemPrice, item_price, kLine, State::kItemField),
    Sub(State::kItemStock, item_stock, kLine, State::kItemField).helping(frame::kMsgStockHelp),
    Sub(State::kItemSizes, item_variant_line, kLine, State::kItemField)
        .prompting(prompt_owner_variants)
        .on_empty(variants_done)
        .helping(frame::kMsgVariantHelp),
    Sub(State::kItemColours, item_variant_line, kLine, State::kItemField)
        .prompting(prompt_owner_variants)
        .on_empty(variants_done)
        .helping(frame::kMsgVariantHelp),
    Field(State::kOrderNumber, order_number, kLine, help_open_orders),
    Sub(State::kOrderAction, order_action, kLine, State::kOrderNumber, help_order),
    Sub(State::kShipCarrier, ship_carrier, 21, State::kOrderAction),
    Sub(State::kShipTracking, ship_tracking, 31, State::kOrderAction),
    Sub(State::kCancelReason, cancel_reason, 61, State::kOrderAction),
    Sub(State::kRefundAmount, refund_amount, kLine, State::kOrderAction),
    Field(State::kPaymentMethodNoCards, payment_method, 21).prompting(prompt_card_types),
};

}  // namespace quindora::workshop::rows
