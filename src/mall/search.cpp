// Item search: every item of every shop in name order, from the first name
// at or after the typed text, a screen at a time. Each page is written in
// the one call that asks for it, so that a page costs what its rows cost
// however many items follow; its rows are numbered from 1 on every page, and
// a number typed at the page's prompt shows that item in its shop.
#include <cstring>

#include "frame/dialogues.h"
#include "frame/frame.h"
#include "frame/messages.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

// Items of shops that are gone are passed over without a row; past this many
// in one call the page stops early, so that no call walks without bound.
constexpr int kPassBound = 1000;

records::Item& item() {
  return frame::item_buffer();
}

void seal_item() {
  seal(item().head.shop_key);
  seal(item().head.department);
  seal(item().head.name);
}

// Reads the item at `position` into the item buffer, key 1 its path. False
// when no item lives there any more.
bool read_item_at(int32_t position) {
  select(records::kItems);
  if (!rf().get_at(&item(), position, 1)) return false;
  seal_item();
  return true;
}

// The next item along key 1 into the item buffer. False at the end.
bool next_item() {
  select(records::kItems);
  if (!rf().query_next(host::kQueryNext)) return false;
  std::memcpy(&item(), rf().record_area(), sizeof(records::Item));
  seal_item();
  return true;
}

// Whether the shop of the item in the buffer still exists (key only).
bool item_shop_exists() {
  TextKey key(item().head.shop_key);
  select(records::kShops);
  return rf().query_key(key.bytes, 0, host::kQueryEqual);
}

// The list ran out before a row could be shown: said so, and a new text.
void nothing_found() {
  hs().say(msg::kNothingFound);
  frame::enter_state(State::kSearchText);
  hs().rest_of_input();
}

// Writes the page that starts at the session's page-start position: at most
// a page of rows, each with the item's shop (which the session's shop record
// holds after it). Then the page prompt, with the position of the next item
// that has a row kept, or the end prompt when no such item follows.
void show_page() {
  auto& s = session();
  s.row_counter = 0;
  if (!read_item_at(s.page_start_position)) {
    nothing_found();  // removed since the page before was shown
    return;
  }
  const int page = frame::page_length();
  int passed = 0;
  bool more = true;
  while (s.row_counter < page && passed < kPassBound) {
    if (load_shop(TextKey(item().head.shop_key))) {
      s.row_counter = frame::next_row(s.row_counter);
      int32_t price = item().head.price;
      hs().say(msg::kSearchRow, {Arg::num(s.row_counter), Arg::txt(item().head.name),
                                 Arg::txt(s.shop.name), Arg::txt(frame::money_text(price, 0))});
    } else {
      ++passed;
    }
    more = next_item();
    if (!more) break;
  }
  // The page prompt promises more rows: a full page followed only by items
  // of shops that are gone is the end of the list.
  while (more && passed < kPassBound && !item_shop_exists()) {
    ++passed;
    more = next_item();
  }
  if (!more) {
    if (s.row_counter == 0) {
      nothing_found();
    } else {
      frame::enter_state(State::kSearchEnd);
    }
    return;
  }
  select(records::kItems);
  s.list_position = rf().position();
  frame::enter_state(State::kSearchPage);
}

// Walks the page shown last from its start to its row n (the items whose
// shop is gone do not count), leaving that item in the item buffer. False
// when the items changed so that the page holds no row n any more.
bool find_row(int n) {
  if (!read_item_at(session().page_start_position)) return false;
  int row = 0;
  for (int steps = 0; steps < n + kPassBound; ++steps) {
    if (item_shop_exists() && ++row == n) return true;
    if (!next_item()) return false;
  }
  return false;
}

// Enters the shop of the item in the buffer at the item's department, as a
// choice from a list enters a shop, and shows the item there.
void show_in_shop() {
  auto& s = session();
  if (!load_shop(TextKey(item().head.shop_key))) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  s.goods_total = 0;
  s.discount_total = 0;
  // The shop menu first: without departments it names the main department.
  s.menu_state = frame::number(frame::shop_menu_state());
  frame::copy_bounded(s.department_code, item().head.department, sizeof s.department_code);
  frame::upper_case(s.department_code);
  auto& department = frame::department_buffer();
  select(records::kShopDepartments);
  // shop_key and department_code lie side by side: the shop-department key.
  if (rf().acquire(&department, s.shop_key, 0, host::kEqual)) {
    seal(department.name);
    frame::copy_bounded(s.department_name, department.name, sizeof s.department_name);
  } else {
    frame::copy_bounded(s.department_name, s.department_code, sizeof s.department_name);
  }
  frame::dialogues().show_item();
}

}  // namespace

void item_search_text() {
  auto& s = session();
  char name[31] = {};  // the width of the item file's name key
  frame::copy_bounded(name, hs().rest_of_input(), sizeof name);
  frame::upper_case(name);
  select(records::kItems);
  if (!rf().query_key(name, 1, host::kQueryGreaterEq)) {
    frame::error_and_reprompt(msg::kNothingFound);
    return;
  }
  s.page_start_position = rf().position();
  hs().say(msg::kSearchHeader);
  show_page();
}

void continue_search() {
  auto& s = session();
  s.page_start_position = s.list_position;
  hs().say_text("\r");
  show_page();
}

void search_choice() {
  auto& s = session();
  // Anything but a number is a new text to search for.
  if (!frame::digit_follows()) {
    item_search_text();
    return;
  }
  int n = hs().next_number();
  if (n < 1 || n > s.row_counter) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  if (!find_row(n)) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  show_in_shop();
}

}  // namespace quindora::mall
