#include "cli/order_export.h"

#include <cstdio>

#include "host/utf8.h"

namespace quindora::server {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool starts(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The text after "Label :" on a head line of the form, or nothing.
bool head_value(std::string_view line, std::string_view label, std::string* out) {
  if (!starts(line, label)) return false;
  std::string_view rest = line.substr(label.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos || trim(rest.substr(0, colon)) != "") return false;
  *out = std::string(trim(rest.substr(colon + 1)));
  return true;
}

// The last blank-separated word of a line (a totals line's amount).
std::string last_word(std::string_view line) {
  line = trim(line);
  size_t blank = line.find_last_of(" \t");
  return std::string(blank == std::string_view::npos ? line : line.substr(blank + 1));
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

// "%-12s %-30s %5d %9s %12s": code and name by their columns, the numbers
// as the last three words.
OrderLine item_line(std::string_view line) {
  OrderLine l;
  l.code = std::string(trim(line.substr(0, 12)));
  if (line.size() > 13) l.name = std::string(trim(line.substr(13, 30)));
  std::string_view numbers = line.size() > 43 ? line.substr(43) : std::string_view();
  std::vector<std::string> words;
  size_t at = 0;
  while (at < numbers.size()) {
    size_t b = numbers.find_first_not_of(" \t", at);
    if (b == std::string_view::npos) break;
    size_t e = numbers.find_first_of(" \t", b);
    if (e == std::string_view::npos) e = numbers.size();
    words.emplace_back(numbers.substr(b, e - b));
    at = e;
  }
  if (words.size() >= 3) {
    l.quantity = words[words.size() - 3];
    l.price = words[words.size() - 2];
    l.amount = words[words.size() - 1];
  }
  return l;
}

// A card's reference and expiry follow the payment option's name.
std::string payment_kind(std::string_view value) {
  size_t cut = value.find(" #");
  size_t exp = value.find(" EXP:");
  if (exp < cut) cut = exp;
  return std::string(trim(value.substr(0, cut)));
}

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

// A line of the totals under the items: its amount is its last word.
void totals_line(Order& o, std::string_view line) {
  if (starts(line, "Merchandise")) {
    o.merchandise = last_word(line);
  } else if (starts(line, "Less discount")) {
    o.discount = last_word(line);
  } else if (starts(line, "Shipping")) {
    o.shipping_charge = last_word(line);
  } else if (starts(line, "Payment")) {
    o.payment_charge = last_word(line);
  } else if (starts(line, "Sales tax")) {
    o.tax = last_word(line);
  } else if (starts(line, "ORDER TOTAL")) {
    o.total = last_word(line);
  }
}

Order parse_order_form(std::string_view form, std::string date, std::string shopper) {
  Order o;
  o.date = std::move(date);
  o.shopper = std::move(shopper);
  // The head down to the rule under the column titles, then item lines
  // (each perhaps with its size and colour below it), then the totals.
  enum class Part { kHead, kItems, kTotals } part = Part::kHead;
  for (std::string_view raw : split_lines(form)) {
    std::string_view line = trim(raw);
    if (part == Part::kHead) {
      std::string value;
      if (starts(line, "-----")) {
        part = Part::kItems;
      } else if (head_value(raw, "Shop", &value)) {
        o.shop = value;
      } else if (head_value(raw, "Order no.", &value)) {
        o.number = value;
      } else if (head_value(raw, "Shipping", &value)) {
        o.shipping = value;
      } else if (head_value(raw, "Payment", &value)) {
        o.payment = payment_kind(value);
      }
      continue;
    }
    // The totals stand far to the right; an item's size and colour a little.
    bool totals = raw.size() > 28 && trim(raw.substr(0, 28)).empty();
    if (part == Part::kItems && !totals) {
      if (line.empty()) continue;
      std::string value;
      // Size and colour stand indented under their item; forms written
      // before the wording settled on "Colour" say "Color".
      bool under_item = !o.lines.empty() && raw.front() == ' ';
      if (under_item && head_value(line, "Size", &value)) {
        o.lines.back().size = value;
      } else if (under_item &&
                 (head_value(line, "Colour", &value) || head_value(line, "Color", &value))) {
        o.lines.back().colour = value;
      } else {
        o.lines.push_back(item_line(raw));
      }
      continue;
    }
    part = Part::kTotals;
    totals_line(o, line);
  }
  return o;
}

std::string csv_field(std::string_view text, bool is_text) {
  std::string value(text);
  // A leading =, +, - or @ makes a spreadsheet evaluate the cell.
  if (is_text && !value.empty() && std::string_view("=+-@\t").find(value[0]) != std::string::npos) {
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

void write_csv(std::ostream& out, const std::vector<Order>& orders) {
  out << "order,date,shopper,shipping,payment,item_code,item_name,size,colour,quantity,price,"
         "amount,merchandise,discount,shipping_charge,payment_charge,tax,total\r\n";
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
          << csv_field(o.tax, false) << ',' << csv_field(o.total, false) << "\r\n";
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
        << ", \"tax\": " << json_amount(o.tax) << ", \"total\": " << json_amount(o.total) << "}";
  }
  out << (orders.empty() ? "]\n" : "\n]\n");
}

}  // namespace quindora::server
