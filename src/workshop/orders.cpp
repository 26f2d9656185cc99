// The owner's orders menu (kOrderNumber): the open orders, one order with
// its lines and history (kOrderAction), and its changes: accept, ship with
// carrier and tracking (kShipCarrier, kShipTracking), delivered, cancel
// with a reason (kCancelReason), refund (kRefundAmount).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/order_life.h"
#include "frame/stock_messages.h"
#include "records/order_status.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

namespace rec = records;

// The order the owner chose, read afresh; false (told) when it is gone.
bool chosen_order(rec::OrderStatus* o) {
  if (frame::read_order_at(session().list_position, o)) return true;
  hs().say(frame::kRecordGoneMessage);
  return false;
}

void change(const frame::OrderChange& c) {
  // A refusal was shown: the question comes again. A failed write ends
  // the action.
  if (!frame::change_order(session().list_position, c) && frame::call_failed()) return;
  frame::enter_state(State::kOrderAction);
}

// Enters `next` when the chosen order may still go to `to`, else says why.
void ask_for(rec::OrderState to, State next) {
  rec::OrderStatus o;
  if (!chosen_order(&o)) {
    frame::enter_state(State::kOrderNumber);
    return;
  }
  if (!frame::may_change(o, to)) {
    frame::error_and_reprompt(frame::kMsgOrderCannot, {Arg::txt(frame::order_state_name(o.state))});
    return;
  }
  hs().rest_of_input();
  frame::enter_state(next);
}

}  // namespace

void list_open_orders() {
  const records::Session& s = session();
  hs().say(frame::kMsgOrderListHead);
  int shown = 0;
  // Along key 2 (shop key, state, number): each open state's orders in
  // number order, a screenful of rows at most a few hundred times over.
  for (uint8_t state : {rec::kOrderPlaced, rec::kOrderAccepted, rec::kOrderShipped}) {
    char key[30 + 1 + rec::kOrderNumberSize] = {};
    frame::copy_bounded(key, s.shop.shop_key, 30);
    key[30] = static_cast<char>(state);
    rec::OrderStatus o;
    frame::select(rec::kOrders);
    bool more = frame::rf().acquire(&o, key, 2, host::kGreaterOrEqual);
    for (; more && shown < 500 && frame::same_field(o.shop_key, key, 30) && o.state == state;
         more = frame::rf().step(&o, host::kStepNext)) {
      ++shown;
      int32_t total = o.total;
      hs().say(frame::kMsgOrderListRow,
               {Arg::txt(std::to_string(std::atol(field(o.number).c_str()))),
                Arg::txt(frame::date_words_text(o.placed_date)),
                Arg::txt(frame::order_state_name(o.state)), Arg::txt(frame::money_text(total, 0)),
                Arg::txt(field(o.shopper))});
    }
  }
  if (shown == 0) hs().say(frame::kMsgNoOrders);
}

void start_orders() {
  hs().rest_of_input();
  list_open_orders();
  frame::enter_state(State::kOrderNumber);
}

void help_open_orders() {
  hs().say(frame::kMsgOrderNumberHelp);
  list_open_orders();
  frame::reprompt();
}

void order_number() {
  int64_t n = 0;
  if (!frame::read_whole_number(&n) || n < 1 || n > INT32_MAX) {
    frame::error_and_reprompt(frame::kMsgNoSuchOrder);
    return;
  }
  rec::OrderStatus o;
  int32_t position = -1;
  if (!frame::find_order(field(session().shop.shop_key).c_str(), static_cast<int32_t>(n), &o,
                         &position)) {
    frame::error_and_reprompt(frame::kMsgNoSuchOrder);
    return;
  }
  hs().rest_of_input();
  session().list_position = position;
  frame::show_order(o);
  frame::enter_state(State::kOrderAction);
}

void help_order() {
  rec::OrderStatus o;
  hs().say(frame::kMsgOrderActionHelp);
  if (chosen_order(&o)) frame::show_order(o);
  frame::reprompt();
}

void order_action() {
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'A':
      hs().rest_of_input();
      change({.to = rec::kOrderAccepted});
      break;
    case 'S':
      ask_for(rec::kOrderShipped, State::kShipCarrier);
      break;
    case 'D':
      hs().rest_of_input();
      change({.to = rec::kOrderDelivered});
      break;
    case 'C':
      ask_for(rec::kOrderCancelled, State::kCancelReason);
      break;
    case 'R':
      ask_for(rec::kOrderRefunded, State::kRefundAmount);
      break;
    default:
      frame::common_key(c);
      break;
  }
}

void ship_carrier() {
  // Kept in the order until the tracking text completes the change: the
  // carrier means nothing while the order is not shipped.
  rec::OrderStatus o;
  if (!chosen_order(&o)) {
    frame::enter_state(State::kOrderNumber);
    return;
  }
  frame::copy_bounded(o.carrier, hs().rest_of_input(), sizeof o.carrier);
  if (!frame::rf().update(&o)) hs().say(frame::kRecordGoneMessage);
  frame::enter_state(State::kShipTracking);
}

void ship_tracking() {
  rec::OrderStatus o;
  if (!chosen_order(&o)) {
    frame::enter_state(State::kOrderNumber);
    return;
  }
  std::string tracking = hs().rest_of_input();
  change({.to = rec::kOrderShipped, .carrier = field(o.carrier), .tracking = tracking});
}

void cancel_reason() {
  change({.to = rec::kOrderCancelled, .reason = hs().rest_of_input()});
}

void refund_amount() {
  int32_t cents = 0;
  if (!frame::read_amount(&cents, {.dollar = true}) || cents <= 0) {
    frame::error_and_reprompt(frame::kMsgBadRefund);
    return;
  }
  hs().rest_of_input();
  change({.to = rec::kOrderRefunded, .refund = cents});
}

}  // namespace quindora::workshop
