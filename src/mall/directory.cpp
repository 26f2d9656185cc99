// The mall directory: the department list, a department's shop list and the
// all-shops list, and the choice of a row by number in each.
//
// No table of row positions is kept: a choice by number walks the list's
// key again from its first record, with key-only steps wherever the record
// itself is not needed, and reads only the record chosen.
#include <cstring>

#include "frame/frame.h"
#include "frame/layout.h"
#include "frame/messages.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

// Reads a row number from the line: it must start with a digit and lie
// between 1 and the rows listed (or counted). 0 after an error was shown.
int read_row_number() {
  if (!frame::digit_follows()) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return 0;
  }
  int n = hs().next_number();
  if (n < 1 || n > session().row_counter) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return 0;
  }
  return n;
}

// A screen wide enough for a shop's name, short description and city on
// one line: the shop lists show all three, a shop a line.
constexpr int kWideRowWidth = 110;

bool wide_rows() {
  return hs().screen_width() >= kWideRowWidth;
}

// The wide row of the shop in the session: number, name, description, city.
// Returns the screen lines it took.
int say_wide_shop_row(int message) {
  const auto& s = session();
  return frame::say_wrapped(message,
                            {Arg::num(s.row_counter), Arg::txt(frame::field_text(s.shop.name)),
                             Arg::txt(frame::field_text(s.shop.short_description)),
                             Arg::txt(frame::field_text(s.shop.text3))});
}

// Whether the shop of the link in the link buffer still exists (a key-only
// test on the shop file). Leaves the shop file selected.
bool link_shop_exists() {
  TextKey key(frame::link_buffer().shop_key);
  select(records::kShops);
  return rf().query_key(key.bytes, 0, host::kQueryEqual);
}

// After a row of `lines` screen lines of a paged listing along key 1 of the
// selected file: ends the listing `bit` with state `end_next` when no
// record follows, with `page_next` when the page is full; else keeps the
// next record's position and asks for its row.
void next_paged_row(int lines, uint16_t bit, State end_next, State page_next) {
  auto& s = session();
  bool lines_full = frame::page_full_after(lines);
  if (!rf().query_next(host::kQueryNext)) {
    frame::end_listing(bit, end_next);
    return;
  }
  s.list_position = rf().position();
  if (lines_full || page_full(s.row_counter, frame::page_length())) {
    frame::end_listing(bit, page_next);
  } else {
    hs().inject_status(hs().channel(), host::kStatusCycle);
  }
}

// Walks key 1 of the selected file from its first record to row n, counting
// the rows in the session's row counter, and reads the record reached (the
// last one when fewer are left) into `record`. False when the file is empty.
bool read_row_along_key1(int n, void* record) {
  auto& s = session();
  s.row_counter = 0;
  if (!rf().query_key(nullptr, 1, host::kQueryFirst)) return false;
  for (;;) {
    s.row_counter = frame::next_row(s.row_counter);
    if (s.row_counter >= n || !rf().query_next(host::kQueryNext)) break;
  }
  frame::reread_found(record, 1);
  return true;
}

// The choice of a row by number in a list along key 1 of `file_index`: the
// number typed, then that row's record read into `record`. False after an
// error was shown.
bool read_chosen_row(int file_index, void* record) {
  int n = read_row_number();
  if (n == 0) return false;
  select(file_index);
  if (read_row_along_key1(n, record)) return true;
  frame::error_and_reprompt(msg::kNotAListNumber);
  return false;
}

}  // namespace

void seal_shop(records::Shop& shop) {
  seal(shop.shop_key);
  seal(shop.name);
  seal(shop.text2);
  seal(shop.text3);
  seal(shop.text4);
  seal(shop.short_description);
  seal(shop.description_file);
}

bool input_follows() {
  return hs().peek_char() != 0;
}

void adopt_shop() {
  auto& s = session();
  seal_shop(s.shop);
  frame::copy_bounded(s.shop_key, s.shop.shop_key, sizeof s.shop_key);
}

bool load_shop(const TextKey& key) {
  select(records::kShops);
  if (!rf().acquire(&session().shop, key.bytes, 0, host::kEqual)) return false;
  adopt_shop();
  return true;
}

bool read_listed_row(int file_index, void* record, uint16_t bit, State next) {
  select(file_index);
  if (rf().get_at(record, session().list_position, 1)) return true;
  frame::end_listing(bit, next);
  return false;
}

void next_drained_row(uint16_t bit, State next) {
  if (rf().query_next(host::kQueryNext)) {
    session().list_position = rf().position();
  } else {
    frame::end_listing(bit, next);
  }
}

void open_shop() {
  auto& s = session();
  adopt_shop();
  s.goods_total = 0;
  s.discount_total = 0;
  shop_entry();
}

// ---- department list ------------------------------------------------------

void department_list_step() {
  auto& s = session();
  if (!read_listed_row(records::kDepartments, &s.mall_department, records::kListDepartments,
                       State::kDepartmentListEnd))
    return;
  seal(s.mall_department.name);
  s.row_counter = frame::next_row(s.row_counter);
  int lines = frame::say_wrapped(msg::kDepartmentRow,
                                 {Arg::num(s.row_counter), Arg::txt(s.mall_department.name)});
  next_paged_row(lines, records::kListDepartments, State::kDepartmentListEnd,
                 State::kDepartmentListPage);
}

void department_list_choice() {
  auto& s = session();
  if (!read_chosen_row(records::kDepartments, &s.mall_department)) return;
  seal(s.mall_department.code);
  seal(s.mall_department.name);

  auto& link = frame::link_buffer();
  char code[7] = {};
  frame::copy_bounded(code, s.mall_department.code, sizeof code);
  select(records::kLinks);
  bool found = rf().acquire(&link, code, 0, host::kEqual);
  seal_link(link);
  if (!found) {
    hs().say(msg::kNothingFound);
    frame::enter_state(frame::state_of(s.menu_state));
    // Numbers typed ahead were meant for a shop list that does not exist.
    hs().rest_of_input();
    return;
  }
  int32_t first_link = rf().position();
  if (input_follows()) {
    // Count the links whose shop exists, then choose among them at once.
    s.row_counter = 0;
    for (;;) {
      if (link_shop_exists()) s.row_counter = frame::next_row(s.row_counter);
      select(records::kLinks);
      bool more = rf().step(&link, host::kStepNext);
      seal_link(link);
      if (!more || !frame::same_text(link.code, code)) break;
    }
    department_shop_choice();
    return;
  }
  s.list_position = first_link;
  s.row_counter = 0;
  s.page_start_row = 0;
  frame::start_page_lines();
  s.flags |= records::kListDepartmentShops;
  frame::upper_case(s.mall_department.name);
  hs().say(msg::kDepartmentShopsHeader, {Arg::txt(s.mall_department.name)});
  hs().inject_status(hs().channel(), host::kStatusCycle);
  hs().rest_of_input();
}

// ---- a department's shops ---------------------------------------------------

void department_shops_step() {
  auto& s = session();
  auto& link = frame::link_buffer();
  select(records::kLinks);
  if (!rf().get_at(&link, s.list_position, 0)) {
    frame::end_listing(records::kListDepartmentShops, State::kDepartmentShopsEnd);
    return;
  }
  seal_link(link);
  bool shown = false;
  int lines = 0;
  if (load_shop(TextKey(link.shop_key))) {
    hs().discard_output();
    frame::upper_case(s.shop.name);
    s.row_counter = frame::next_row(s.row_counter);
    if (wide_rows())
      lines = say_wide_shop_row(msg::kWideDepartmentShopRow);
    else
      lines = frame::say_wrapped(
          msg::kDepartmentShopRow,
          {Arg::num(s.row_counter), Arg::txt(s.shop.name), Arg::txt(s.shop.short_description)});
    shown = true;
  }
  // A link whose shop is gone is skipped without a row.
  select(records::kLinks);
  bool more = rf().step(&link, host::kStepNext);
  seal_link(link);
  if (!more || !frame::same_text(link.code, s.mall_department.code)) {
    frame::end_listing(records::kListDepartmentShops, State::kDepartmentShopsEnd);
    return;
  }
  s.list_position = rf().position();
  // Only a shown row can fill a page: a skipped link right after a page
  // break, or before the first row, must not stop at an empty page.
  // Two lines a shop on a narrow screen, one on a wide one.
  int page = wide_rows() ? frame::page_length() : frame::half_page_length();
  if (shown && (frame::page_full_after(lines) || page_full(s.row_counter, page))) {
    frame::end_listing(records::kListDepartmentShops, State::kDepartmentShopsPage);
  } else {
    hs().inject_status(hs().channel(), host::kStatusCycle);
  }
}

void department_shop_choice() {
  auto& s = session();
  int n = read_row_number();
  if (n == 0) return;
  s.row_counter = 0;
  auto& link = frame::link_buffer();
  char code[7] = {};
  frame::copy_bounded(code, s.mall_department.code, sizeof code);
  select(records::kLinks);
  if (!rf().query_key(code, 0, host::kQueryEqual)) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return;
  }
  frame::reread_found(nullptr, 0);
  // The last link reached whose shop exists; the walk stays inside the
  // department even when links went away since the list was shown.
  TextKey chosen("");
  bool any = false;
  for (;;) {
    std::memcpy(&link, rf().record_area(), sizeof link);
    seal_link(link);
    if (!frame::same_text(link.code, code)) break;
    if (link_shop_exists()) {
      s.row_counter = frame::next_row(s.row_counter);
      chosen = TextKey(link.shop_key);
      any = true;
    }
    select(records::kLinks);
    if (s.row_counter >= n || !rf().query_next(host::kQueryNext)) break;
  }
  select(records::kShops);
  if (!any || !rf().get(&s.shop, chosen.bytes, 0, host::kEqual)) {
    frame::error_and_reprompt(msg::kNotAListNumber);
    return;
  }
  open_shop();
}

// ---- all shops --------------------------------------------------------------

void all_shops_step() {
  auto& s = session();
  if (!read_listed_row(records::kShops, &s.shop, records::kListAllShops, State::kAllShopsEnd))
    return;
  adopt_shop();
  s.row_counter = frame::next_row(s.row_counter);
  int lines = wide_rows() ? say_wide_shop_row(msg::kWideAllShopsRow)
                          : frame::say_wrapped(msg::kAllShopsRow,
                                               {Arg::num(s.row_counter), Arg::txt(s.shop.name)});
  next_paged_row(lines, records::kListAllShops, State::kAllShopsEnd, State::kAllShopsPage);
}

void all_shops_choice() {
  if (!read_chosen_row(records::kShops, &session().shop)) return;
  open_shop();
}

}  // namespace quindora::mall
