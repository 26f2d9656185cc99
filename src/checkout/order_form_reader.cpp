#include "checkout/order_form_reader.h"

#include <string>
#include <vector>

namespace quindora::checkout {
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
host::OrderLine item_line(std::string_view line) {
  host::OrderLine l;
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

// A line of the totals under the items: its amount is its last word.
void totals_line(host::Order& o, std::string_view line) {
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

// All but the last four of a run of digits as '*'.
void mask_digits(std::string& text, size_t from, size_t to) {
  for (size_t i = from; i + 4 < to; ++i) text[i] = '*';
}

// A card's number never has fewer digits than this; nothing else on a
// form has as many in a row.
constexpr size_t kCardDigits = 12;

void mask_long_numbers(std::string& line) {
  size_t at = 0;
  while (at < line.size()) {
    if (line[at] < '0' || line[at] > '9') {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    if (end - at >= kCardDigits) mask_digits(line, at, end);
    at = end;
  }
}

// The payment line of the head: "NAME #REFERENCE EXP: MM/YY". A card's
// reference is its digits and has an expiry after it; a purchase order's
// stays as typed.
void mask_payment_line(std::string& line) {
  size_t exp = line.find(" EXP:");
  bool card = exp != std::string::npos;
  if (card) line.erase(exp);
  size_t hash = line.find(" #");
  if (hash == std::string::npos) return;
  size_t from = hash + 2, to = from;
  bool digits = true;
  while (to < line.size() && line[to] != ' ') {
    if (line[to] < '0' || line[to] > '9') digits = false;
    ++to;
  }
  if (card || (digits && to > from)) mask_digits(line, from, to);
}

}  // namespace

std::string masked_order_form(std::string_view form) {
  std::string out;
  out.reserve(form.size());
  bool head = true;
  size_t at = 0;
  while (at < form.size()) {
    size_t end = form.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = form.size();
    // The line's end: "\r\n", a single '\r' or '\n', or the text's end.
    size_t next = end;
    if (next < form.size()) ++next;
    if (next < form.size() && form[end] == '\r' && form[next] == '\n') ++next;
    std::string line(form.substr(at, end - at));
    std::string value;
    if (head && starts(trim(line), "-----")) head = false;
    if (head && head_value(line, "Payment", &value)) mask_payment_line(line);
    mask_long_numbers(line);
    out += line;
    out += form.substr(end, next - end);
    at = next;
  }
  return out;
}

host::Order read_order_form(std::string_view form) {
  host::Order o;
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

}  // namespace quindora::checkout
