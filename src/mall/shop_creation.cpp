// Shop creation and the mall manager's way into any shop; the user lookup
// shared with the linking of shops, and the manager's list of all shops.
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "frame/messages.h"
#include "host/account.h"
#include "mall/internal.h"
#include "mall/states.h"
#include "records/shop_department.h"

namespace quindora::mall {
namespace {

constexpr const char* kMainCode = "MAIN";
constexpr const char* kMainName = "Main department";

// Copies a text of the account record, which need not be terminated within
// its width, into a shop field, cut to fit with its terminator.
template <size_t N>
void copy_account_text(char* dst, size_t size, const char (&field)[N]) {
  frame::copy_bounded(dst, host::account_text(field), size);
}

}  // namespace

bool lookup_user(TextKey* found) {
  const char* word = hs().next_word_text();
  int result = hs().find_account(word);
  if (result == -2) {  // the host has listed the users that match
    hs().rest_of_input();
    return false;
  }
  if (result == -1) {
    // The word may sit in a rotating buffer the re-prompt reuses.
    std::string typed = word;
    frame::error_and_reprompt(msg::kNoSuchUser, {Arg::txt(typed.c_str())});
    return false;
  }
  *found = TextKey(hs().found_account());
  return true;
}

void shop_user_id() {
  auto& s = session();
  TextKey user("");
  if (!lookup_user(&user)) return;
  if (load_shop(user)) {
    frame::enter_state(frame::own_menu());
    return;
  }
  host::AccountRecord account;
  rf().select_file(hs().account_file());
  if (!rf().acquire(&account, user.bytes, 0, host::kEqual)) {
    frame::error_and_reprompt(msg::kNoAccountRecord, {Arg::txt(user.bytes)});
    return;
  }
  std::memset(&s.shop, 0, sizeof s.shop);
  copy_account_text(s.shop.shop_key, sizeof s.shop.shop_key, account.user_id);
  copy_account_text(s.shop.name, sizeof s.shop.name, account.company);
  // The shop's title box must name something: the owner, failing a company.
  if (s.shop.name[0] == '\0') copy_account_text(s.shop.name, sizeof s.shop.name, account.full_name);
  if (s.shop.name[0] == '\0') frame::copy_bounded(s.shop.name, s.shop.shop_key, sizeof s.shop.name);
  copy_account_text(s.shop.text2, sizeof s.shop.text2, account.address);
  copy_account_text(s.shop.text3, sizeof s.shop.text3, account.city);
  copy_account_text(s.shop.text4, sizeof s.shop.text4, account.phone);
  frame::copy_bounded(s.shop_key, s.shop.shop_key, sizeof s.shop_key);
  frame::enter_state(State::kCreateShop);
}

void create_shop_yes() {
  auto& s = session();
  auto& dept = frame::department_buffer();
  std::memset(&dept, 0, sizeof dept);
  frame::copy_bounded(dept.shop_key, s.shop_key, sizeof dept.shop_key);
  frame::copy_bounded(dept.code, kMainCode, sizeof dept.code);
  select(records::kShopDepartments);
  // A main department left from an earlier shop of this user stays as it is.
  if (!rf().query_key(&dept, 0, host::kQueryEqual)) {
    frame::copy_bounded(dept.name, kMainName, sizeof dept.name);
    // None has this key (looked for just above): only a write failing
    // underneath refuses it.
    if (!rf().insert(&dept)) return;
  }

  // Departments left from an earlier shop of this user count too.
  TextKey key(s.shop_key);
  s.shop.department_count = frame::count_shop_departments(key.bytes);

  select(records::kShops);
  if (!rf().insert(&s.shop)) {
    if (frame::call_failed()) return;
    // Another channel created this shop meanwhile: work on that one (the
    // insert failed on its key, so it is there). A read: a failure fails
    // the call, which the dispatcher ends at.
    (void)rf().acquire(&s.shop, key.bytes, 0, host::kEqual);
    seal_shop(s.shop);
  }
  frame::enter_state(frame::own_menu());
}

void create_shop_no() {
  frame::enter_state(State::kShopUserId);
}

void manager_shop_list_step() {
  auto& s = session();
  if (!read_listed_row(records::kShops, &s.shop, records::kListManagerShops,
                       frame::current_state()))
    return;
  seal_shop(s.shop);
  hs().say(msg::kManagerShopRow,
           {Arg::txt(s.shop.shop_key), Arg::txt(s.shop.name), Arg::txt(s.shop.text4)});
  next_drained_row(records::kListManagerShops, frame::current_state());
}

}  // namespace quindora::mall
