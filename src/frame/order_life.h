// An order's life after checkout, shared by the owner's orders menu, the
// shopper's list of orders and the order placement: its status record,
// the history of its changes and its lines, and the mail every change
// sends the shopper.
#pragma once

#include <cstdint>
#include <string>

#include "records/order_status.h"

namespace quindora::frame {

// The number as the order files key it: ten digits, zero-padded.
std::string order_number_key(int32_t number);

// Files the status (placed), the first history entry and the lines of
// order `number` of the session's shop, placed by the current user, from
// the current user's cart as it is before the form takes its lines. Called
// in the call that files the order's mail. False when a write failed
// underneath (the call is being undone).
[[nodiscard]] bool file_new_order(int32_t number, int64_t total, const char* attachment);

// Reads the order of shop `shop_key` with number `number`; its position in
// the status file into `position`. False when there is none.
bool find_order(const char* shop_key, int32_t number, records::OrderStatus* into,
                int32_t* position);
// Reads the order at `position`; false when it is gone.
bool read_order_at(int32_t position, records::OrderStatus* into);

// The name of a state as the screens and the mail show it.
std::string order_state_name(int state);
// "MM/DD/YYYY" of a host date word.
std::string date_words_text(uint16_t date);

// Shows the order: its head, its lines and its history.
void show_order(const records::OrderStatus& o);

// What one change asks for.
struct OrderChange {
  records::OrderState to = records::kOrderAccepted;
  std::string carrier, tracking;  // shipped
  std::string reason;             // cancelled
  int32_t refund = 0;             // refunded: cents, more than 0
};

// Whether the order may go to `to` from where it is: accepted from placed;
// shipped from placed or accepted; delivered from shipped; cancelled from
// placed or accepted; refunded from any state but placed, up to the total.
bool may_change(const records::OrderStatus& o, records::OrderState to);

// Makes the change to the order at `position` in this call: the status,
// a history entry, the stock of a cancelled order given back, and a mail
// to the shopper (with a notice when on line) and, when the shopper made
// it, one to the shop's owner. False, with the reason shown and nothing
// written, when the order is gone or the change may not be made; false
// with nothing shown when a write failed underneath (call_failed()).
bool change_order(int32_t position, const OrderChange& change);

}  // namespace quindora::frame
