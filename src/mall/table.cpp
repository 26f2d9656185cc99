// What the state table names for the mall beyond the handlers: prompts with
// their arguments, the next page of a directory listing on an empty line,
// and help actions.
#include "frame/messages.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {

// The state's own number is also the number of its prompt message, so a state that uses this
// function needs a message under that number.
void prompt_mall_department_code(State state) {
  hs().say(frame::number(state), {Arg::txt(frame::field_text(session().mall_department.code))});
}

void prompt_mall_department(State state) {
  const records::Session& s = session();
  hs().say(frame::number(state), {Arg::txt(frame::field_text(s.mall_department.code)),
                                  Arg::txt(frame::field_text(s.mall_department.name))});
}

// Shared by three states, whose number alone picks the wording; each of those messages therefore
// takes the department name first and the shop key second.
void prompt_department_link(State state) {
  const records::Session& s = session();
  hs().say(frame::number(state), {Arg::txt(frame::field_text(s.mall_department.name)),
                                  Arg::txt(frame::field_text(s.shop.shop_key))});
}

// The step handed over must be the one that kStatusRows in module/dialogues.cpp pairs with the
// same listing bit, since that table runs the later rows.
void continue_department_list() {
  frame::continue_listing(records::kListDepartments, department_list_step);
}

void continue_department_shops() {
  frame::continue_listing(records::kListDepartmentShops, department_shops_step);
}

void continue_all_shops() {
  frame::continue_listing(records::kListAllShops, all_shops_step);
}

// No step is named here: the status table runs manager_shop_list_step for this bit each time the
// output has drained.
void help_manager_shops() {
  frame::start_drain_listing(records::kShops, records::kListManagerShops, msg::kManagerShopsHeader,
                             msg::kNoShops);
}

void help_manager_departments() {
  frame::start_drain_listing(records::kDepartments, records::kListManagerDepartments,
                             msg::kManagerDepartmentsHeader, msg::kNoMallDepartments);
}

void help_search() {
  hs().say(msg::kSearchHelp);
  frame::reprompt();
}

}  // namespace quindora::mall
