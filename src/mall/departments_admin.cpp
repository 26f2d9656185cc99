// The mall manager's departments: create, rename and delete them, and link
// shops to them or unlink them one shop after another.
//
// The department and link files' current records are shared by all
// channels, so every rewrite or deletion positions on its record by key in
// the same call that writes.
#include <cstring>

#include "frame/frame.h"
#include "frame/messages.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

// The rest of the line as a department code (at most 6 characters, upper
// case) in the session's cleared department record, then that department
// read by code. True when it exists.
bool read_department_code() {
  auto& d = session().mall_department;
  std::memset(&d, 0, sizeof d);
  frame::copy_bounded(d.code, hs().rest_of_input(), sizeof d.code);
  frame::upper_case(d.code);
  char code[7];
  std::memcpy(code, d.code, sizeof code);
  select(records::kDepartments);
  bool found = rf().acquire(&d, code, 0, host::kEqual);
  seal(d.code);
  seal(d.name);
  return found;
}

// The link of the session's department and shop, in the link buffer.
records::DepartmentLink& build_link() {
  auto& s = session();
  auto& link = frame::link_buffer();
  std::memset(&link, 0, sizeof link);
  frame::copy_bounded(link.code, s.mall_department.code, sizeof link.code);
  frame::copy_bounded(link.shop_key, s.shop.shop_key, sizeof link.shop_key);
  return link;
}

// The links of the session's mall department, up to a count that fits.
int16_t links_of_department() {
  const auto& d = session().mall_department;
  int16_t n = 0;
  select(records::kLinks);
  for (bool found = rf().query_key(d.code, 0, host::kQueryEqual); found && n < INT16_MAX;
       found = rf().query_next(host::kQueryNext)) {
    const auto* link = reinterpret_cast<const records::DepartmentLink*>(rf().record_area());
    if (!frame::same_field(link->code, d.code, sizeof link->code)) break;
    ++n;
  }
  return n;
}

void delete_department() {
  char code[7];
  std::memcpy(code, session().mall_department.code, sizeof code);
  select(records::kDepartments);
  // Found within this call: only a write failing underneath refuses it.
  if (rf().get(nullptr, code, 0, host::kEqual) && !rf().delete_current()) return;
  // Its links stay: a department created again with this code finds them.
  hs().say(msg::kMallDepartmentDeleted);
}

}  // namespace

void department_code() {
  if (read_department_code()) {
    frame::enter_state(State::kRenameMallDepartment);
  } else {
    frame::enter_state(State::kCreateMallDepartment);  // the code is kept for the new department
  }
}

void link_department_code() {
  if (read_department_code()) {
    frame::enter_state(State::kLinkShopUserId);
  } else {
    frame::error_and_reprompt(msg::kNoSuchMallDepartment,
                              {Arg::txt(session().mall_department.code)});
  }
}

void create_department_yes() {
  frame::enter_state(State::kMallDepartmentName);
}
void create_department_no() {
  frame::enter_state(State::kMallDepartmentCode);
}

void new_department_name() {
  auto& d = session().mall_department;
  frame::copy_bounded(d.name, hs().rest_of_input(), sizeof d.name);
  select(records::kDepartments);
  // Another manager may have created the code since it was found free.
  if (!rf().insert(&d)) hs().say(frame::kRecordAddedMessage);
  frame::enter_state(State::kMallDepartmentCode);
}

void rename_or_delete_department() {
  auto& d = session().mall_department;
  const char* text = hs().rest_of_input();
  char code[7];
  std::memcpy(code, d.code, sizeof code);
  select(records::kDepartments);
  if (frame::same_text(text, "D")) {
    // Shoppers lose the way to the shops it lists: the manager says so first.
    if (links_of_department() > 0) {
      frame::enter_state(State::kDeleteMallDepartment);
      return;
    }
    delete_department();
  } else {
    frame::copy_bounded(d.name, text, sizeof d.name);
    if (!rf().get(nullptr, code, 0, host::kEqual) || !rf().update(&d)) {
      if (frame::call_failed()) return;
      hs().say(frame::kRecordGoneMessage);
    }
  }
  if (frame::call_failed()) return;
  frame::enter_state(State::kMallDepartmentCode);
}

void delete_department_yes() {
  delete_department();
  if (frame::call_failed()) return;
  frame::enter_state(State::kMallDepartmentCode);
}

void delete_department_no() {
  frame::enter_state(State::kRenameMallDepartment);
}

void prompt_department_delete(frame::State state) {
  hs().say(frame::number(state), {Arg::txt(frame::field_text(session().mall_department.code)),
                                  Arg::num(links_of_department())});
}

void link_shop_user_id() {
  TextKey user("");
  if (!lookup_user(&user)) return;
  if (!load_shop(user)) {
    frame::error_and_reprompt(msg::kUserHasNoShop, {Arg::txt(user.bytes)});
    return;
  }
  auto& link = build_link();
  select(records::kLinks);
  frame::enter_state(rf().query_key(&link, 1, host::kQueryEqual) ? State::kUnlinkShop
                                                                 : State::kLinkShop);
}

void unlink_shop_yes() {
  auto& link = build_link();
  select(records::kLinks);
  // Found within this call: only a write failing underneath refuses it.
  if (rf().get(nullptr, &link, 1, host::kEqual) && !rf().delete_current()) return;
  hs().say(msg::kShopUnlinked);
  frame::enter_state(State::kLinkShopUserId);
}

void unlink_shop_no() {
  frame::enter_state(State::kLinkShopUserId);
}

void link_shop_yes() {
  auto& link = build_link();
  select(records::kLinks);
  // Key 1 is unique: a link another channel added meanwhile stays the only one,
  // and the shop is in the department as asked.
  if (!rf().insert(&link) && frame::call_failed()) return;
  hs().say(msg::kShopLinked);
  frame::enter_state(State::kLinkShopUserId);
}

void link_shop_no() {
  frame::enter_state(State::kLinkShopUserId);
}

void manager_department_list_step() {
  auto& s = session();
  if (!read_listed_row(records::kDepartments, &s.mall_department, records::kListManagerDepartments,
                       frame::current_state()))
    return;
  seal(s.mall_department.code);
  seal(s.mall_department.name);
  hs().say(msg::kManagerDepartmentRow,
           {Arg::txt(s.mall_department.code), Arg::txt(s.mall_department.name)});
  next_drained_row(records::kListManagerDepartments, frame::current_state());
}

}  // namespace quindora::mall
