// The shopper's orders (H at the main menu): the list with each order's
// status (kMyOrderRow), one order's lines and history, and cancelling one
// not yet shipped (kCancelMyOrder).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/messages.h"
#include "frame/order_life.h"
#include "frame/stock_messages.h"
#include "mall/internal.h"
#include "mall/states.h"
#include "records/order_status.h"
#include "records/shop.h"

namespace quindora::mall {
namespace {

namespace rec = records;

std::string shop_name(const char* shop_key) {
  rec::Shop shop;
  TextKey key(shop_key);
  select(rec::kShops);
  if (!rf().acquire(&shop, key.bytes, 0, host::kEqual)) return frame::field_text(shop_key, 30);
  return frame::field_text(shop.name);
}

// Calls `each` with every order of the current user, oldest first, and its
// row number, its position; stops when `each` returns false. The rows
// counted.
template <typename F>
int walk_orders(F each) {
  TextKey own(frame::user_id());
  rec::OrderStatus o;
  select(rec::kOrders);
  bool more = rf().acquire(&o, own.bytes, 1, host::kEqual);
  int row = 0;
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; more && i < 10000 && frame::same_field(o.shopper, own.bytes, 30); ++i) {
    ++row;
    int32_t position = rf().position();
    if (!each(o, row, position)) break;
    select(rec::kOrders);
    if (!rf().get_at(nullptr, position, 1)) break;  // the walk goes on from it
    more = rf().step(&o, host::kStepNext);
  }
  return row;
}

void list_my_orders() {
  hs().say(frame::kMsgMyOrdersHead);
  int rows = walk_orders([](const rec::OrderStatus& o, int row, int32_t) {
    hs().say(frame::kMsgMyOrderRow,
             {Arg::num(row), Arg::txt(shop_name(o.shop_key)),
              Arg::txt(std::to_string(std::atol(frame::field_text(o.number).c_str()))),
              Arg::txt(frame::date_words_text(o.placed_date)),
              Arg::txt(frame::order_state_name(o.state))});
    return row < 1000;
  });
  session().row_counter = static_cast<int16_t>(rows > 1000 ? 1000 : rows);
}

}  // namespace

void start_my_orders() {
  hs().rest_of_input();
  list_my_orders();
  if (session().row_counter == 0) {
    hs().say(frame::kMsgNoOrdersOfYours);
    frame::enter_state(frame::main_menu());
    return;
  }
  frame::enter_state(State::kMyOrderRow);
}

void help_my_orders() {
  hs().say(frame::kMsgMyOrderHelp);
  list_my_orders();
  frame::reprompt();
}

void my_order_row() {
  int64_t n = 0;
  if (!frame::read_whole_number(&n) || n < 1 || n > session().row_counter) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(session().row_counter)});
    return;
  }
  hs().rest_of_input();
  int32_t chosen = -1;
  walk_orders([&](const rec::OrderStatus&, int row, int32_t position) {
    if (row != n) return true;
    chosen = position;
    return false;
  });
  rec::OrderStatus o;
  if (chosen < 0 || !frame::read_order_at(chosen, &o)) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(session().row_counter)});
    return;
  }
  session().list_position = chosen;
  frame::show_order(o);
  if (frame::may_change(o, rec::kOrderCancelled)) {
    hs().say(frame::kMsgOrderCancelHint);
    frame::enter_state(State::kCancelMyOrder);
  } else {
    frame::enter_state(State::kMyOrderRow);
  }
}

void cancel_my_order_yes() {
  std::string reason;
  {
    std::string& out = hs().output();
    size_t at = out.size();
    hs().say(frame::kMsgShopperCancelled);
    reason = out.substr(at);
    out.resize(at);
    while (!reason.empty() && (reason.back() == '\r' || reason.back() == '\n')) reason.pop_back();
  }
  // A refusal was shown: the list comes again. A failed write ends the
  // action.
  if (!frame::change_order(session().list_position,
                           {.to = rec::kOrderCancelled, .reason = reason}) &&
      frame::call_failed())
    return;
  list_my_orders();
  frame::enter_state(State::kMyOrderRow);
}

void cancel_my_order_no() {
  frame::enter_state(State::kMyOrderRow);
}

}  // namespace quindora::mall
