#include "cli/order_export.h"

#include <cstdio>

#include "host/utf8.h"

namespace quindora::server {

namespace {

bool is_decimal(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  size_t dot = s.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (i != dot && (s[i] < '0' || s[i] > '9')) return false;
  }
  return true;
}

bool is_integer(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    host::utf8::Decoded d = host::utf8::decode(s);
    char c = s[0];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (!d.valid || host::utf8::is_control(d.code)) {
      // A byte that is no UTF-8 (a text from before) stands for its own
      // code point, as Latin-1 reads it.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x",
                    static_cast<unsigned>(d.valid ? d.code : static_cast<unsigned char>(c)));
      out += esc;
    } else {
      out.append(s.substr(0, d.length));
    }
    s.remove_prefix(d.length);
  }
  return out + "\"";
}

// An amount as a JSON number when it reads as one, else as a string.
std::string json_amount(std::string_view s) {
  if (s.empty()) return "null";
  return is_decimal(s) || is_integer(s) ? std::string(s) : json_string(s);
}

}  // namespace

std::string csv_field(std::string_view text, bool is_text) {
  std::string value;
  // A byte that is no UTF-8 (a text from before) stands for its own code
  // point, as Latin-1 reads it, so that the file is UTF-8 throughout.
  while (!text.empty()) {
    host::utf8::Decoded d = host::utf8::decode(text);
    if (d.valid) {
      value.append(text.substr(0, d.length));
    } else {
      auto byte = static_cast<unsigned char>(text[0]);
      value += static_cast<char>(0xC0 | (byte >> 6));
      value += static_cast<char>(0x80 | (byte & 0x3F));
    }
    text.remove_prefix(d.length);
  }
  // A leading =, +, - or @ makes a spreadsheet evaluate the cell.
  if (is_text && !value.empty() &&
      std::string_view("=+-@\t\r").find(value[0]) != std::string::npos) {
    value.insert(value.begin(), '\'');
  }
  bool quote = value.find_first_of(",\"\r\n") != std::string::npos ||
               (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// When the order last reached `status`, from its history; empty if never.
std::string reached(const Order& o, std::string_view status) {
  for (auto e = o.history.rbegin(); e != o.history.rend(); ++e)
    if (e->status == status) return e->date;
  return std::string();
}

void address_columns(std::ostream& out, const host::OrderAddress& a) {
  for (const std::string* f : {&a.name, &a.street, &a.city, &a.state, &a.zip, &a.extra, &a.country})
    out << ',' << csv_field(*f);
}

std::string json_address(const host::OrderAddress& a) {
  return "{\"name\": " + json_string(a.name) + ", \"street\": " + json_string(a.street) +
         ", \"city\": " + json_string(a.city) + ", \"state\": " + json_string(a.state) +
         ", \"zip\": " + json_string(a.zip) + ", \"extra\": " + json_string(a.extra) +
         ", \"country\": " + json_string(a.country) + "}";
}

constexpr const char* kDatedStatuses[] = {"accepted", "shipped", "delivered", "cancelled",
                                          "refunded"};

}  // namespace

void write_csv(std::ostream& out, const std::vector<Order>& orders) {
  // New columns go at the end, so that a reader of the first ones keeps working.
  out << "order,date,shopper,shipping,payment,item_code,item_name,size,colour,quantity,price,"
         "amount,merchandise,discount,shipping_charge,payment_charge,tax,total,"
         "status,status_date,accepted_date,shipped_date,delivered_date,cancelled_date,"
         "refunded_date,carrier,tracking,refunded,"
         "bill_name,bill_street,bill_city,bill_state,bill_zip,bill_extra,bill_country,"
         "ship_name,ship_street,ship_city,ship_state,ship_zip,ship_extra,ship_country\r\n";
  for (const Order& o : orders) {
    std::vector<OrderLine> lines = o.lines;
    if (lines.empty()) lines.emplace_back();
    for (const OrderLine& l : lines) {
      out << csv_field(o.number, false) << ',' << csv_field(o.date, false) << ','
          << csv_field(o.shopper) << ',' << csv_field(o.shipping) << ',' << csv_field(o.payment)
          << ',' << csv_field(l.code) << ',' << csv_field(l.name) << ',' << csv_field(l.size) << ','
          << csv_field(l.colour) << ',' << csv_field(l.quantity, false) << ','
          << csv_field(l.price, false) << ',' << csv_field(l.amount, false) << ','
          << csv_field(o.merchandise, false) << ',' << csv_field(o.discount, false) << ','
          << csv_field(o.shipping_charge, false) << ',' << csv_field(o.payment_charge, false) << ','
          << csv_field(o.tax, false) << ',' << csv_field(o.total, false) << ','
          << csv_field(o.status, false) << ',' << csv_field(o.status_date, false);
      for (const char* s : kDatedStatuses) out << ',' << csv_field(reached(o, s), false);
      out << ',' << csv_field(o.carrier) << ',' << csv_field(o.tracking) << ','
          << csv_field(o.refunded, false);
      address_columns(out, o.bill_to);
      address_columns(out, o.ship_to);
      out << "\r\n";
    }
  }
}

void write_json(std::ostream& out, const std::vector<Order>& orders) {
  out << "[";
  for (size_t i = 0; i < orders.size(); ++i) {
    const Order& o = orders[i];
    out << (i ? ",\n " : "\n ") << "{\"order\": " << json_string(o.number)
        << ", \"date\": " << json_string(o.date) << ", \"shopper\": " << json_string(o.shopper)
        << ", \"shop\": " << json_string(o.shop) << ", \"shipping\": " << json_string(o.shipping)
        << ", \"payment\": " << json_string(o.payment) << ", \"lines\": [";
    for (size_t j = 0; j < o.lines.size(); ++j) {
      const OrderLine& l = o.lines[j];
      out << (j ? ", " : "") << "{\"code\": " << json_string(l.code)
          << ", \"name\": " << json_string(l.name) << ", \"size\": " << json_string(l.size)
          << ", \"colour\": " << json_string(l.colour)
          << ", \"quantity\": " << json_amount(l.quantity)
          << ", \"price\": " << json_amount(l.price) << ", \"amount\": " << json_amount(l.amount)
          << "}";
    }
    out << "], \"merchandise\": " << json_amount(o.merchandise)
        << ", \"discount\": " << json_amount(o.discount)
        << ", \"shipping_charge\": " << json_amount(o.shipping_charge)
        << ", \"payment_charge\": " << json_amount(o.payment_charge)
        << ", \"tax\": " << json_amount(o.tax) << ", \"total\": " << json_amount(o.total);
    // An order from before the order records has no status and no addresses.
    out << ", \"status\": " << (o.status.empty() ? "null" : json_string(o.status))
        << ", \"status_date\": " << (o.status.empty() ? "null" : json_string(o.status_date))
        << ", \"carrier\": " << json_string(o.carrier)
        << ", \"tracking\": " << json_string(o.tracking)
        << ", \"refunded\": " << json_amount(o.refunded)
        << ", \"bill_to\": " << json_address(o.bill_to)
        << ", \"ship_to\": " << json_address(o.ship_to) << ", \"history\": [";
    for (size_t j = 0; j < o.history.size(); ++j) {
      const host::OrderStatusChange& e = o.history[j];
      out << (j ? ", " : "") << "{\"status\": " << json_string(e.status)
          << ", \"date\": " << json_string(e.date) << ", \"by\": " << json_string(e.by)
          << ", \"note\": " << json_string(e.note) << "}";
    }
    out << "]}";
  }
  out << (orders.empty() ? "]\n" : "\n]\n");
}

}  // namespace quindora::server
