// The main menus (kShopperMainMenu, kOwnerMainMenu, kManagerMainMenu) and the mall manager's menu
// (kManagerMenu).
#include <cstring>

#include "frame/frame.h"
#include "frame/layout.h"
#include "frame/messages.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

constexpr const char* kInstructionsFile = "kovord.ins";

// Number of records along key 1 of the selected file, the first one found
// already. Stops only if the 16-bit counter wraps to zero.
int16_t count_along_key1() {
  uint16_t n = 1;
  while (rf().query_next(host::kQueryNext)) {
    n = static_cast<uint16_t>(n + 1);
    if (n == 0) break;
  }
  return static_cast<int16_t>(n);
}

// Starts the paged listing `bit` of the records along key 1 of `file_index`
// under message `header`, or, when more input follows on the line, counts
// the records and lets `choose` take the row whose number follows. Shows
// `empty` when the file holds none. True when the listing was started.
bool list_along_key1(int file_index, int empty, void (*choose)(), uint16_t bit, int header) {
  auto& s = session();
  select(file_index);
  if (!rf().query_key(nullptr, 1, host::kQueryFirst)) {
    frame::error_and_reprompt(empty);
    return false;
  }
  if (input_follows()) {
    s.row_counter = count_along_key1();
    choose();
    return false;
  }
  frame::reread_found(nullptr, 1);
  s.list_position = rf().position();
  s.row_counter = 0;
  s.page_start_row = 0;
  frame::start_page_lines();
  s.flags |= bit;
  hs().say(header);
  hs().inject_status(hs().channel(), host::kStatusCycle);
  hs().rest_of_input();
  return true;
}

// E: every shop in name order, or the shop whose number follows at once.
void all_shops() {
  // The weight total starts again with the list, not with a shop chosen
  // by number at once.
  if (list_along_key1(records::kShops, msg::kNoShops, all_shops_choice, records::kListAllShops,
                      msg::kAllShopsHeader)) {
    session().weight_total = 0;
  }
}

// L: the mall departments in name order, or the one whose number follows.
void departments() {
  list_along_key1(records::kDepartments, msg::kNoMallDepartments, department_list_choice,
                  records::kListDepartments, msg::kDepartmentListHeader);
}

// O for a shop owner: the own shop into the session, then the owner's menu.
void own_shop() {
  auto& s = session();
  TextKey key(frame::user_id());
  select(records::kShops);
  if (!rf().get(&s.shop, key.bytes, 0, host::kEqual)) {
    // The shop was deleted since the user came in.
    frame::error_and_reprompt(msg::kUserHasNoShop, {host::Arg::txt(key.bytes)});
    return;
  }
  adopt_shop();
  frame::enter_state(frame::own_menu());
}

// W: the mall welcome message into the editor, an empty one when none.
void edit_mall_welcome() {
  auto& s = session();
  TextKey key(records::kMallWelcomeKey);
  select(records::kMessages);
  if (!rf().acquire(&s.message, key.bytes, 0, host::kEqual)) {
    std::memset(&s.message, 0, sizeof s.message);
    frame::copy_bounded(s.message.key, records::kMallWelcomeKey, sizeof s.message.key);
  }
  seal(s.message.text);
  frame::start_text_entry();
}

}  // namespace

void main_menu() {
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'E':
      all_shops();
      break;
    case 'G':
      hs().rest_of_input();
      if (!hs().show_text_file(kInstructionsFile)) {
        frame::error_and_reprompt(msg::kTextUnavailable);
        return;
      }
      session().flags |= records::kShowingText;
      break;
    case 'H':
      start_my_orders();
      break;
    case 'I':
      frame::enter_state(State::kSearchText);
      break;
    case 'L':
      departments();
      break;
    case 'O':
      if (frame::current_state() == State::kManagerMainMenu) {
        frame::enter_state(State::kManagerMenu);
      } else if (frame::current_state() == State::kOwnerMainMenu) {
        own_shop();
      } else {
        frame::common_key(c);
      }
      break;
    default:
      frame::common_key(c);
  }
}

void manager_menu() {
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'C':
      frame::enter_state(State::kMallDepartmentCode);
      break;
    case 'L':
      frame::enter_state(State::kLinkDepartmentCode);
      break;
    case 'M':
      frame::enter_state(State::kShopUserId);
      break;
    case 'W':
      edit_mall_welcome();
      break;
    default:
      frame::common_key(c);
  }
}

}  // namespace quindora::mall
