// The orders of a shop for its books and shipping, as the module's order
// records (status, history, addresses) and its order forms (options,
// totals) hold them, put out as CSV (one row per order line) or JSON.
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
// a formula is led by a quote sign; bytes that are no UTF-8 read as Latin-1
// and come out as UTF-8.
std::string csv_field(std::string_view text, bool is_text = true);

// Writes the orders: a header and a row per line of each order (an order
// without lines gets one row), or a JSON array of orders. CSV columns only
// ever join at the end, so that readers of the first ones keep working.
void write_csv(std::ostream& out, const std::vector<Order>& orders);
void write_json(std::ostream& out, const std::vector<Order>& orders);

}  // namespace quindora::server
