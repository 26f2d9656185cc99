// Item search: every item of every shop in name order, from the first name
// at or after the typed text to the end of the item file.
#include "frame/frame.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {

void item_search_text() {
  auto& s = session();
  char name[31] = {};  // the width of the item file's name key
  frame::copy_bounded(name, hs().rest_of_input(), sizeof name);
  frame::upper_case(name);
  select(records::kItems);
  if (!rf().query_key(name, 1, host::kQueryGreaterEq)) {
    frame::error_and_reprompt(56);
    return;
  }
  s.list_position = rf().position();
  s.flags |= records::kListSearch;
  hs().channel_state().flags |= host::kChanSearchList;
  hs().say(54);
  hs().notify_output_drained(hs().channel(), true);
}

void search_step() {
  auto& s = session();
  auto& item = frame::item_buffer();
  if (!read_listed_row(records::kItems, &item, records::kListSearch, frame::state_of(s.menu_state)))
    return;
  seal(item.head.shop_key);
  seal(item.head.name);
  if (load_shop(TextKey(item.head.shop_key))) {
    int32_t price = item.head.price;
    hs().say(55, {Arg::txt(item.head.name), Arg::txt(s.shop.name),
                  Arg::txt(frame::money_text(price, 0))});
  } else {
    // The shop is gone: its items are left out without a row.
    hs().say_text("%s", "");
  }
  select(records::kItems);
  next_drained_row(records::kListSearch, frame::state_of(s.menu_state));
}

}  // namespace quindora::mall
