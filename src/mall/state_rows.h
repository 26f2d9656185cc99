// The rows of the mall's states, for the module's state table.
#pragma once

#include "frame/catalogue.h"
#include "frame/messages.h"
#include "mall/states.h"

namespace quindora::mall::rows {

using frame::Back;
using frame::Field;
using frame::kLine;
using frame::Menu;
using frame::State;
using frame::Sub;
using frame::YesNo;

// The order of the rows is free: module/dialogues.cpp copies them into one table with the other
// folders' rows, sorts it by state, and its static_assert stops the build when two rows name the
// same state. The paired listing states share one choice handler; the Page row adds on_empty,
// which lists the next page, while the End row leaves it out. Rows whose prompt carries arguments
// name a prompt function, which gets the state and so can serve several rows, as
// prompt_department_link does for three. Both shop front rows run shop_front, which tells them
// apart by the shop's department count.
inline constexpr frame::StateRow kStateRows[] = {
    Menu(State::kShopperMainMenu, main_menu, Back::kLeave),
    Menu(State::kOwnerMainMenu, main_menu, Back::kLeave),
    Menu(State::kManagerMainMenu, main_menu, Back::kLeave),
    Menu(State::kManagerMenu, manager_menu, Back::kCartOrMainMenu),
    Field(State::kMyOrderRow, my_order_row, kLine, help_my_orders),
    YesNo(State::kCancelMyOrder, cancel_my_order_yes, cancel_my_order_no)
        .backing_to(State::kMyOrderRow),
    Field(State::kDepartmentListPage, department_list_choice)
        .prompting(frame::prompt_row_count)
        .on_empty(continue_department_list)
        .helping(msg::kDepartmentNumberHelp),
    Field(State::kDepartmentListEnd, department_list_choice)
        .prompting(frame::prompt_row_count)
        .helping(msg::kDepartmentNumberHelp),
    Field(State::kDepartmentShopsPage, department_shop_choice)
        .prompting(frame::prompt_row_count)
        .on_empty(continue_department_shops)
        .helping(msg::kShopNumberHelp),
    Field(State::kDepartmentShopsEnd, department_shop_choice)
        .prompting(frame::prompt_row_count)
        .helping(msg::kShopNumberHelp),
    Field(State::kAllShopsPage, all_shops_choice)
        .prompting(frame::prompt_row_count)
        .on_empty(continue_all_shops)
        .helping(msg::kShopNumberHelp),
    Field(State::kAllShopsEnd, all_shops_choice)
        .prompting(frame::prompt_row_count)
        .helping(msg::kShopNumberHelp),
    Field(State::kSearchText, item_search_text, kLine, help_search),
    Field(State::kSearchPage, search_choice)
        .prompting(frame::prompt_row_count)
        .on_empty(continue_search)
        .helping(msg::kSearchListHelp),
    Field(State::kSearchEnd, search_choice)
        .prompting(frame::prompt_row_count)
        .helping(msg::kSearchListHelp),
    Field(State::kShopUserId, shop_user_id, 30, help_manager_shops),
    YesNo(State::kCreateShop, create_shop_yes, create_shop_no).prompting(frame::prompt_shop_key),
    Field(State::kMallDepartmentCode, department_code, 7, help_manager_departments),
    YesNo(State::kCreateMallDepartment, create_department_yes, create_department_no)
        .prompting(prompt_mall_department_code),
    Sub(State::kMallDepartmentName, new_department_name, 31, State::kMallDepartmentCode),
    YesNo(State::kDeleteMallDepartment, delete_department_yes, delete_department_no)
        .prompting(prompt_department_delete),
    Sub(State::kRenameMallDepartment, rename_or_delete_department, 31, State::kMallDepartmentCode)
        .prompting(prompt_mall_department),
    Field(State::kLinkDepartmentCode, link_department_code, 7, help_manager_departments),
    Sub(State::kLinkShopUserId, link_shop_user_id, 30, State::kLinkDepartmentCode,
        help_manager_shops)
        .prompting(prompt_department_link),
    YesNo(State::kUnlinkShop, unlink_shop_yes, unlink_shop_no).prompting(prompt_department_link),
    YesNo(State::kLinkShop, link_shop_yes, link_shop_no).prompting(prompt_department_link),
    Menu(State::kShopFront, shop_front, Back::kCartOrMainMenu),
    Menu(State::kShopFrontMainOnly, shop_front, Back::kCartOrMainMenu),
};

}  // namespace quindora::mall::rows
