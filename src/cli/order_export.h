// The orders of a shop as its owner's order mails hold them, for
// bookkeeping: read back from each order form as it was written, and put
// out as a list, CSV (one row per order line) or JSON. Card numbers and
// expiry dates on the forms are never read into an order.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::server {

struct OrderLine {
  std::string code, name, size, colour;
  std::string quantity, price, amount;  // as the form shows them
};

struct Order {
  std::string number, date, shopper, shop;
  std::string shipping, payment;  // option names; the payment without card data
  std::vector<OrderLine> lines;
  // Totals as the form shows them; empty when the form has no such line.
  std::string merchandise, discount, shipping_charge, payment_charge, tax, total;
};

// The order an order form's text describes; `date` and `shopper` come from
// the mail that carried it.
Order parse_order_form(std::string_view form, std::string date, std::string shopper);

// One field as CSV wants it: quoted when it holds a comma, quote, line
// break or outer blank, quotes doubled; a text a spreadsheet would take for
// a formula is led by a quote sign.
std::string csv_field(std::string_view text, bool is_text = true);

// Writes the orders: a header and a row per line of each order (an order
// without lines gets one row), or a JSON array of orders.
void write_csv(std::ostream& out, const std::vector<Order>& orders);
void write_json(std::ostream& out, const std::vector<Order>& orders);

}  // namespace quindora::server
