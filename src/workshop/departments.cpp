// Shop departments: adding and deleting them (kShopDepartmentCode, kCreateShopDepartment,
// kDeleteShopDepartment, kShopDepartmentName), choosing the one whose items are maintained
// (kItemDepartmentCode), the listing with codes or numbers, and the shopper's choice by number
// (kDepartmentNumber).
#include <cstring>
#include <string>

#include "frame/messages.h"
#include "host/account.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

using records::ShopDepartment;

constexpr uint16_t kBothDepartmentListings =
    records::kListShopDepartmentCodes | records::kListShopDepartmentsNumbered;

// The sex byte of the host's account record.

// Reads the code typed at kItemDepartmentCode or kShopDepartmentCode into the current department
// code and looks it up in the shop maintained.
bool read_department_code() {
  records::Session& s = session();
  // The workshop's current shop is the shop copy under maintenance.
  frame::copy_bounded(s.shop_key, s.shop.shop_key, sizeof s.shop_key);
  frame::copy_bounded(s.department_code, hs().rest_of_input(), sizeof s.department_code);
  frame::upper_case(s.department_code);
  frame::select(records::kShopDepartments);
  // shop_key and department_code lie side by side: together the 37-byte key.
  return frame::rf().acquire(&frame::department_buffer(), s.shop_key, 0, host::kEqual);
}

// Takes the department just found as the current one and keeps its place.
void take_found_department() {
  records::Session& s = session();
  const ShopDepartment& d = frame::department_buffer();
  frame::copy_bounded(s.department_name, field(d.name).c_str(), sizeof s.department_name);
  frame::copy_bounded(s.department_code, field(d.code).c_str(), sizeof s.department_code);
  s.list_position = frame::rf().position();
}

// Another channel in the mall (or in its text entry) whose current
// department has the same code. Returns its channel, or -1.
int channel_in_same_department() {
  std::string code = field(session().department_code);
  host::ChannelServices& h = hs();
  for (int ch = 0; ch < h.channel_count(); ++ch) {
    if (ch == h.channel()) continue;
    if (h.channel_record(ch).module != frame::module_number() &&
        !h.in_editor_with(ch, frame::editor_done))
      continue;
    const uint8_t* other = h.session_of(ch);
    if (other == nullptr) continue;
    char theirs[sizeof records::Session::department_code];
    std::memcpy(theirs, other + offsetof(records::Session, department_code), sizeof theirs);
    if (frame::same_text(field(theirs).c_str(), code.c_str())) return ch;
  }
  return -1;
}

}  // namespace

void maintain_department_code() {
  if (!read_department_code()) {
    frame::error_and_reprompt(msg::kNothingFound);
    return;
  }
  take_found_department();
  frame::enter_state(State::kItemCodeOrCopyMove);
}

void add_or_delete_department_code() {
  if (!read_department_code()) {
    frame::enter_state(State::kCreateShopDepartment);
    return;
  }
  take_found_department();
  if (frame::same_text(session().department_code, "MAIN")) {
    hs().say(msg::kMainDepartmentKept);
    frame::enter_state(State::kShopDepartmentCode);
    return;
  }
  frame::enter_state(State::kDeleteShopDepartment);
}

void create_department_yes() {
  frame::enter_state(State::kShopDepartmentName);
}
void create_department_no() {
  frame::enter_state(State::kShopDepartmentCode);
}
void delete_department_no() {
  frame::enter_state(State::kShopDepartmentCode);
}

void new_department_name() {
  records::Session& s = session();
  ShopDepartment& d = frame::department_buffer();
  std::memset(&d, 0, sizeof d);
  frame::copy_bounded(s.department_name, hs().rest_of_input(), sizeof s.department_name);
  frame::copy_bounded(d.shop_key, s.shop_key, sizeof d.shop_key);
  frame::copy_bounded(d.code, s.department_code, sizeof d.code);
  frame::copy_bounded(d.name, s.department_name, sizeof d.name);
  frame::select(records::kShopDepartments);
  if (!frame::rf().insert(&d)) {
    // Another channel added the same code meanwhile: the department exists
    // and the count already holds it.
    frame::enter_state(State::kShopDepartmentCode);
    return;
  }
  if (s.shop.department_count < UINT16_MAX) ++s.shop.department_count;
  frame::write_shop_copy();
  frame::enter_state(State::kShopDepartmentCode);
}

void delete_department_yes() {
  records::Session& s = session();
  int ch = channel_in_same_department();
  if (ch >= 0) {
    const uint8_t* bytes = hs().other_account();
    host::AccountRecord account{};
    if (bytes != nullptr) account = host::account_from(bytes);
    bool man = bytes != nullptr && account.sex == 'M';
    std::string user = host::account_text(account.user_id);
    std::string name = field(s.department_name);
    hs().say(msg::kDepartmentInUse, {Arg::txt(name.c_str()), Arg::txt(user.c_str()),
                                     Arg::txt(user.c_str()), Arg::txt(man ? "he" : "she")});
  } else {
    hs().say(msg::kShopDepartmentDeleted);
  }
  frame::select(records::kShopDepartments);
  ShopDepartment& d = frame::department_buffer();
  // The saved place must still hold this shop's department of this code.
  if (!frame::rf().get_at(&d, s.list_position, 0) || !same_field(d.shop_key, s.shop.shop_key) ||
      !same_field(d.code, s.department_code) || !frame::rf().delete_current()) {
    hs().say(frame::kRecordGoneMessage);
    frame::enter_state(State::kShopDepartmentCode);
    return;
  }
  if (s.shop.department_count > 0) --s.shop.department_count;
  frame::write_shop_copy();
  frame::enter_state(State::kShopDepartmentCode);
}

void start_shop_department_listing() {
  records::Session& s = session();
  frame::select(records::kShopDepartments);
  if (!frame::rf().query_key(s.shop.shop_key, 1, host::kQueryEqual)) {
    hs().say(msg::kNoShopDepartments);
    frame::enter_state(frame::current_state());
    return;
  }
  frame::reread_found(nullptr, 1);
  s.list_position = frame::rf().position();
  s.row_counter = 0;
  switch (frame::current_state()) {
    case State::kItemDepartmentCode:
    case State::kShopDepartmentCode:
    case State::kCopySourceDepartment:
    case State::kMoveSourceDepartment:
      s.listing_flags |= records::kListShopDepartmentCodes;
      hs().say(msg::kShopDepartmentCodesHeader);
      break;
    default:
      s.listing_flags |= records::kListShopDepartmentsNumbered;
      frame::current_state() = State::kDepartmentNumber;
      hs().say(msg::kShopDepartmentsHeader);
      break;
  }
  hs().inject_status(hs().channel(), host::kStatusCycle);
}

void shop_department_list_step() {
  records::Session& s = session();
  frame::select(records::kShopDepartments);
  ShopDepartment& d = frame::department_buffer();
  if (!frame::rf().get_at(&d, s.list_position, 1) || !same_field(d.shop_key, s.shop.shop_key)) {
    frame::end_department_listing(kBothDepartmentListings, frame::current_state());
    return;
  }
  // The row is this step's only output.
  hs().discard_output();
  std::string code = field(d.code), name = field(d.name);
  frame::upper_case(code.data());
  s.row_counter = frame::next_row(s.row_counter);
  if (s.listing_flags & records::kListShopDepartmentCodes)
    hs().say(msg::kShopDepartmentCodeRow, {Arg::txt(code.c_str()), Arg::txt(name.c_str())});
  else
    hs().say(msg::kShopDepartmentRow, {Arg::num(s.row_counter), Arg::txt(name.c_str())});
  if (frame::rf().query_next(host::kQueryNext)) {
    s.list_position = frame::rf().position();
    hs().inject_status(hs().channel(), host::kStatusCycle);
    return;
  }
  frame::end_department_listing(kBothDepartmentListings, frame::current_state());
}

void department_number_choice() {
  records::Session& s = session();
  if (!frame::digit_follows()) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  int n = hs().next_number();
  if (n < 1 || n > s.row_counter) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  s.row_counter = 0;
  frame::select(records::kShopDepartments);
  ShopDepartment& d = frame::department_buffer();
  bool found = false;
  if (frame::rf().query_key(s.shop_key, 1, host::kQueryEqual)) {
    frame::reread_found(nullptr, 1);
    // The walk stops at the shop's last department: when departments were
    // deleted since the list was shown, the number may now be too high.
    do {
      std::memcpy(&d, frame::rf().record_area(), sizeof d);
      if (!same_field(d.shop_key, s.shop_key)) break;
      s.row_counter = frame::next_row(s.row_counter);
      if (s.row_counter == n) {
        found = true;
        break;
      }
    } while (frame::rf().query_next(host::kQueryNext));
  }
  if (!found) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  frame::copy_bounded(s.department_code, field(d.code).c_str(), sizeof s.department_code);
  frame::copy_bounded(s.department_name, field(d.name).c_str(), sizeof s.department_name);
  State front = frame::shop_menu_state();
  // What follows on the line is a command of the shop front. The shop front
  // becomes the menu state as when it is shown, so that the back key from
  // what the command leads to returns there (and to the cart rule).
  if (!hs().end_of_commands()) {
    frame::current_state() = front;
    s.menu_state = frame::number(front);
  } else {
    frame::enter_state(front);
  }
}

}  // namespace quindora::workshop
