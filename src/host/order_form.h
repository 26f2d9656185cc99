// An order as a module's order form describes it, for a host that puts a
// shop's orders out for bookkeeping. The module reads its own forms; the
// host only formats what it gets.
#pragma once

#include <string>
#include <vector>

namespace quindora::host {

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

}  // namespace quindora::host
