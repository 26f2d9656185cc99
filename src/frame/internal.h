// Frame routines that only the frame's own tables refer to: the help-key
// actions named by the state catalogue's rows.
#pragma once

namespace quindora::frame {

// Each help action does all the help key does in its states, including the
// re-prompt where there is one.
void help_long_menu();            // menus: menu state := -1, long form
void help_shop_summary();         // kShopField
void help_payment_options();      // kPaymentSlot
void help_shipping_options();     // kShippingSlot
void help_item();                 // kItemField
void help_manager_shops();        // kShopUserId, kLinkShopUserId: all shops, drained listing
void help_manager_departments();  // kMallDepartmentCode, kLinkDepartmentCode: mall departments,
                                  // drained
void help_item_key();             // kItemCode, kItemCodeOrCopyMove: item list from the department
void help_item_list();            // kCopyItemCode, kMoveItemCode: item list of the item head
void help_search();               // kSearchText
void help_payment_choices();      // kPaymentChoices, kPaymentNumber
void help_shipping_choices();     // kShippingChoices, kShippingNumber
void help_description();          // kDescriptionLines
void help_shop_departments();     // kItemDepartmentCode, kShopDepartmentCode, kDepartmentNumber,
                                  // kCopySourceDepartment, kMoveSourceDepartment

// Prompts the current state again and drops the rest of the line.
void reprompt();

// Handle of the module's message file, made current on every host call.
int messages_handle();

}  // namespace quindora::frame
