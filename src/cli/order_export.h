// The orders of a shop as its owner's order mails hold them, for
// bookkeeping: read back from each order form by the module that wrote it,
// and put out as a list, CSV (one row per order line) or JSON.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "host/order_form.h"

namespace quindora::server {

using host::Order;
using host::OrderLine;

// One field as CSV wants it: quoted when it holds a comma, quote, line
// break or outer blank, quotes doubled; a text a spreadsheet would take for
// a formula is led by a quote sign.
std::string csv_field(std::string_view text, bool is_text = true);

// Writes the orders: a header and a row per line of each order (an order
// without lines gets one row), or a JSON array of orders.
void write_csv(std::ostream& out, const std::vector<Order>& orders);
void write_json(std::ostream& out, const std::vector<Order>& orders);

}  // namespace quindora::server
