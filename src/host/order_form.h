// An order as a module's order form and order records describe it, for a
// host that puts a shop's orders out for bookkeeping and shipping, or lists
// a shopper's orders. The module reads its own forms and records; the host
// only formats what it gets.
#pragma once

#include <string>
#include <vector>

namespace quindora::host {

struct OrderLine {
  std::string code, name, size, colour;
  std::string quantity, price, amount;  // as the form shows them
};

// An address block as checkout took it; country as two letters.
struct OrderAddress {
  std::string name, street, city, state, zip, extra, country;
};

// One change of an order's status; the first is its placing.
struct OrderStatusChange {
  std::string status;  // as Order::status
  std::string date;    // "YYYY-MM-DD HH:MM", the host's local time
  std::string by;      // the user who made it
  std::string note;    // carrier and tracking, the reason, the amount refunded
};

struct Order {
  std::string number, date, shopper, shop;
  std::string shipping, payment;  // option names; the payment without card data
  std::vector<OrderLine> lines;
  // Totals as the form shows them; empty when the form has no such line.
  std::string merchandise, discount, shipping_charge, payment_charge, tax, total;

  // From the module's order records; all empty for an order from before
  // them, which only its mail knows.
  std::string status;       // placed, accepted, shipped, delivered, cancelled or refunded
  std::string status_date;  // "YYYY-MM-DD HH:MM" of the last change
  std::string shop_key;     // the shop's owner's id
  std::string shop_name;
  std::string attachment;  // the form's name, as the owner's order mail names it
  std::string carrier, tracking, refunded;
  OrderAddress bill_to, ship_to;  // empty for an order placed before they were kept
  std::vector<OrderStatusChange> history;
};

// Which orders an order-record query wants: those of one shop (by its
// owner's id) or, with `shopper` set, those a shopper placed in any shop.
struct OrderQuery {
  std::string shop;
  std::string shopper;
};

// A shop as the mall's list of every shop numbers it (from 1, in order).
struct ShopEntry {
  std::string key;  // its owner's id
  std::string name;
};

}  // namespace quindora::host
