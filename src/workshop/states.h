// The shop owner's workshop: the handlers of its states, its listing steps,
// its summaries and its messages.
#pragma once

#include "frame/state.h"
#include "host/message_args.h"

namespace quindora::workshop {

void maintain_department_code();       // kItemDepartmentCode
void add_or_delete_department_code();  // kShopDepartmentCode
void create_department_yes();          // kCreateShopDepartment
void create_department_no();
void delete_department_yes();  // kDeleteShopDepartment
void delete_department_no();
void new_department_name();                    // kShopDepartmentName
void department_number_choice();               // kDepartmentNumber
void owner_menu();                             // kOwnerMenu, kManagerOwnerMenu
void description_line();                       // kDescriptionLines
void delete_shop_yes();                        // kDeleteShop (N acts as the back key)
void shop_field_choice();                      // kShopField
void shop_field_value();                       // kShopName to kShortDescription, kHomeCountry
void prompt_home_country(frame::State state);  // kHomeCountry: the one the shop has
void home_country_kept();                      // the empty line there: kept
void payment_slot_choice();                    // kPaymentSlot
void payment_method();                         // kPaymentMethod, kPaymentMethodNoCards
void payment_adjustment_kind();                // kPaymentAdjustmentKind
void payment_adjustment_amount();              // kPaymentAdjustmentAmount
void shipping_slot_choice();                   // kShippingSlot
void shipping_method_name();                   // kShippingMethodName
void shipping_charge_rule();                   // kShippingChargeRule
void item_code();                              // kItemCode, kItemCodeOrCopyMove
void copy_move_item_code();                    // kCopyItemCode, kMoveItemCode
void copy_move_source_department();            // kCopySourceDepartment, kMoveSourceDepartment
void add_item_yes();                           // kAddItem
void add_item_no();
void item_field_choice();  // kItemField
void item_name();          // kItemName
void item_weight();        // kItemWeight
void item_flag_answer();   // kItemAsksSize, kItemAsksColour, kItemDiscounted: clears the bit first
void item_flag_yes();      // Y and N at kItemAsksSize, kItemAsksColour, kItemDiscounted
void item_flag_no();
void item_price();         // kItemPrice
void item_stock();         // kItemStock: set, add to, or stop counting the stock
void item_variant_line();  // kItemSizes, kItemColours: add, change or remove one
void variants_done();      // the empty line there: back to the item menu
void order_number();       // kOrderNumber: one of the shop's orders
void order_action();       // kOrderAction: A, S, D, C, R
void ship_carrier();       // kShipCarrier
void ship_tracking();      // kShipTracking: the order shipped
void cancel_reason();      // kCancelReason: the order cancelled
void refund_amount();      // kRefundAmount: the refund made

// The orders menu: O at the owner's menu lists the open orders.
void start_orders();
void list_open_orders();
void help_open_orders();  // ? at kOrderNumber
void help_order();        // ? at kOrderAction

// Shown by the help key where the table says so.
void show_shop_summary();
void show_payment_options();
void show_shipping_options();
void show_item();
void show_item_stock();  // the stock line of the item display
// The shop-department listing: with codes at the owner's department and
// copy/move prompts, numbered for the shopper's choice.
void start_shop_department_listing();

// What the state table names besides the handlers: prompts with their
// arguments, the empty line, help actions and the back key's action.
void prompt_department_code(frame::State state);  // kCreateShopDepartment
void prompt_slot_count(frame::State state);       // kPaymentSlot, kShippingSlot
void prompt_card_types(frame::State state);       // kPaymentMethod, kPaymentMethodNoCards
void prompt_adjustment_kind(frame::State state);  // kPaymentAdjustmentAmount
void prompt_item_code(frame::State state);        // kAddItem
void prompt_owner_variants(frame::State state);   // kItemSizes, kItemColours: the list first
// A line of blanks among the description lines is kept as typed; a truly
// empty one shows the help.
void description_empty_line();
// Back key at kItemField: the item written when changed, then the own menu.
frame::State back_from_item();
void help_shop_summary();
void help_payment_options();
void help_shipping_options();
void help_item();
void help_item_key();   // the item list from the current department
void help_item_list();  // the item list of the item head
void help_description();

// Back key at kDescriptionLines (and any way out of it): closes the description file; the
// lines typed so far stay in it.
void close_description_file();

// Back key at kItemField: writes the item when its unsaved-changes bit is set.
void save_item_if_changed();

// Listing steps.
void owner_item_list_step();       // session 0x0020
void shop_department_list_step();  // listing 0x0001, 0x0002

}  // namespace quindora::workshop
