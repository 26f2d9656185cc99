// The shop front: the shop's welcome text, the choice of a department in a
// shop that has several, and the shop menu (kShopFront with departments, kShopFrontMainOnly for a
// shop shown with its main department only).
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frame/dialogues.h"
#include "frame/frame.h"
#include "frame/messages.h"
#include "host/mail_header.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

// The feedback is typed into the message area laid out as a mail header:
// the topic line into its attachment-name field, the text into its body.
constexpr int kFeedbackTextSize = 1705;
constexpr int kFeedbackTopicSize = 51;
constexpr int kEditorStartEmpty = 12;

bool has_departments() {
  return static_cast<int16_t>(session().shop.department_count) > 1;
}

// Builds the item key of the current department in the session's item head
// and finds its first item in the item buffer. True when the department has
// at least one item; the item file is then on that item.
bool department_has_items() {
  auto& s = session();
  auto& head = s.item;
  std::memset(&head, 0, sizeof head);
  frame::copy_bounded(head.shop_key, s.shop_key, sizeof head.shop_key);
  frame::copy_bounded(head.department, s.department_code, sizeof head.department);
  frame::upper_case(head.department);
  auto& item = frame::item_buffer();
  select(records::kItems);
  if (!rf().acquire(&item, &head, 0, host::kGreaterOrEqual)) return false;
  seal(item.head.shop_key);
  seal(item.head.department);
  return frame::same_text(item.head.shop_key, head.shop_key) &&
         frame::same_text(item.head.department, head.department);
}

// B: the items of the current department, or the one whose number follows.
void browse() {
  auto& s = session();
  if (!input_follows()) {
    frame::dialogues().list_items();
    return;
  }
  if (!department_has_items()) {
    frame::error_and_reprompt(msg::kNothingFound);
    return;
  }
  auto& item = frame::item_buffer();
  s.row_counter = 0;
  for (;;) {
    s.row_counter = frame::next_row(s.row_counter);
    if (!rf().step(&item, host::kStepNext)) break;
    seal(item.head.shop_key);
    seal(item.head.department);
    if (!frame::same_text(item.head.shop_key, s.item.shop_key) ||
        !frame::same_text(item.head.department, s.item.department))
      break;
  }
  // The number typed after B chooses from the item list.
  frame::run_handler(State::kItemListPage);
  select(records::kItems);
  s.list_position = rf().position();
  s.page_start_position = s.list_position;
  // Listing the page again from the chosen item keeps that item's number.
  if (s.row_counter > 0) s.page_start_row = static_cast<int16_t>(s.row_counter - 1);
}

// F: a message to the shop's owner, typed in the editor; the editor's
// completion posts it.
void feedback() {
  auto& s = session();
  // The editor's completion acts on the state it finds in the substate,
  // which this call would not write while the editor runs; F may come
  // typed ahead on the line that entered the shop.
  frame::current_state() = has_departments() ? State::kShopFront : State::kShopFrontMainOnly;
  hs().channel_state().substate = static_cast<uint16_t>(frame::number(frame::current_state()));
  std::memset(&s.message, 0, sizeof s.message);
  hs().say_text("%s", "");
  hs().flush_output(hs().channel());
  s.flags |= records::kInEditor;
  char* area = s.message.text;
  hs().start_editor(kFeedbackTextSize, area + offsetof(host::MailHeader, body), kFeedbackTopicSize,
                    area + offsetof(host::MailHeader, attachment), frame::editor_done,
                    kEditorStartEmpty);
}

// G: the shop's description file.
void description_file() {
  auto& s = session();
  seal(s.shop.description_file);
  char name[16] = {};
  if (s.shop.description_file[0] != '\0') {
    std::snprintf(name, sizeof name, "%.8s.SIF", s.shop.description_file);
  }
  if (name[0] == '\0' || !hs().show_text_file(name)) {
    frame::error_and_reprompt(msg::kTextUnavailable);
    return;
  }
  s.flags |= records::kShowingText;
}

}  // namespace

void shop_entry() {
  auto& s = session();
  TextKey key(s.shop_key);
  select(records::kMessages);
  if (rf().acquire(&s.message, key.bytes, 0, host::kEqual)) {
    seal(s.message.text);
    hs().say_text("%s", frame::text_block(s.message.text).c_str());
  }
  if (!input_follows()) {
    if (frame::shop_default_department()) {
      // The numbered department list; its end asks for the number.
      frame::dialogues().list_shop_departments();
    } else {
      frame::enter_state(State::kShopFrontMainOnly);
    }
    return;
  }
  State front = frame::shop_menu_state();
  s.menu_state = frame::number(front);
  if (front == State::kShopFrontMainOnly) {
    // The rest of the line is a shop menu command; an error shows that menu.
    frame::current_state() = State::kShopFrontMainOnly;
    shop_front();
    return;
  }
  // Count the shop's departments, as the numbered list would have shown
  // them, then the number on the line chooses one.
  s.row_counter =
      static_cast<int16_t>(std::min<int>(frame::count_shop_departments(key.bytes), INT16_MAX));
  frame::current_state() = State::kDepartmentNumber;
  frame::run_handler(State::kDepartmentNumber);
}

void shop_front() {
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'B':
      browse();
      break;
    case 'F':
      feedback();
      break;
    case 'G':
      description_file();
      break;
    case 'S':
      if (has_departments()) {
        shop_entry();
      } else {
        frame::common_key(c);
      }
      break;
    default:
      frame::common_key(c);
  }
}

}  // namespace quindora::mall
