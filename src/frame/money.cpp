// Amounts typed by the user, money shown as text, card expiry dates and
// centred menu headings.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "frame/frame.h"

namespace quindora::frame {
namespace {

constexpr int64_t kMaxAmount = std::numeric_limits<int32_t>::max();

int64_t clamp_amount(int64_t v) {
  // Symmetric, so that negating a saturated amount stays in range.
  if (v > kMaxAmount) return kMaxAmount;
  if (v < -kMaxAmount) return -kMaxAmount;
  return v;
}

bool is_digit(char c) {
  return host::ChannelServices::char_class(static_cast<unsigned char>(c)) == 0x02;
}

// Takes the digit at the input cursor, if there is one.
bool take_digit(int* digit) {
  const std::string& line = hs().input_line();
  int at = hs().input_cursor();
  if (at < 0 || static_cast<size_t>(at) >= line.size()) return false;
  char c = line[static_cast<size_t>(at)];
  if (!is_digit(c)) return false;
  *digit = c - '0';
  hs().set_input_cursor(at + 1);
  return true;
}

// Reads an optionally signed decimal number from *p, saturating; false when
// there is no digit.
bool scan_number(const char** p, int64_t* out, int* digits) {
  const char* s = *p;
  while (*s == ' ' || *s == '\t') ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = *s++ == '-';
  int n = 0;
  int64_t v = 0;
  while (is_digit(*s)) {
    if (v < 1000000000) v = v * 10 + (*s - '0');
    ++s;
    ++n;
  }
  if (n == 0) return false;
  *out = negative ? -v : v;
  *digits = n;
  *p = s;
  return true;
}

}  // namespace

int32_t parse_amount() {
  auto& h = hs();
  bool negative = false;
  if (h.peek_char() == '-') {
    h.next_char();
    negative = true;
  }
  int64_t value = static_cast<int64_t>(h.next_long()) * 100;
  if (h.peek_char() == '.') {
    h.next_char();
    int d;
    if (take_digit(&d)) {
      value += 10 * d;
      if (take_digit(&d)) value += d;
      while (take_digit(&d)) {
      }
    }
  }
  value = clamp_amount(value);
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t parse_money() {
  auto& h = hs();
  const std::string& line = h.input_line();
  size_t at = static_cast<size_t>(h.input_cursor() < 0 ? 0 : h.input_cursor());
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  if (at < line.size() && line[at] == '$') h.set_input_cursor(static_cast<int>(at + 1));
  return parse_amount();
}

namespace {

// The unread part of the line from the cursor, blanks skipped.
size_t unread_start() {
  const std::string& line = hs().input_line();
  size_t at = static_cast<size_t>(hs().input_cursor() < 0 ? 0 : hs().input_cursor());
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  return at;
}

bool ends_number(const std::string& line, size_t at, const char* stops) {
  if (at >= line.size()) return true;
  char c = line[at];
  return c == ' ' || c == '\t' || (c != '\0' && std::strchr(stops, c) != nullptr);
}

}  // namespace

bool read_amount(int32_t* cents, const AmountRules& rules) {
  const std::string& line = hs().input_line();
  size_t at = unread_start();
  if (rules.dollar && at < line.size() && line[at] == '$') ++at;
  bool negative = false;
  if (rules.negative && at < line.size() && line[at] == '-') {
    negative = true;
    ++at;
  }
  int64_t value = 0;
  int digits = 0;
  while (at < line.size() && is_digit(line[at])) {
    value = value * 10 + (line[at] - '0');
    if (value > kMaxAmount) return false;
    ++at;
    ++digits;
  }
  value *= 100;
  if (at < line.size() && line[at] == '.') {
    ++at;
    int place = 10;
    while (at < line.size() && is_digit(line[at])) {
      if (place > 0) value += place * (line[at] - '0');
      place /= 10;
      ++at;
      ++digits;
    }
  }
  if (digits == 0 || value > kMaxAmount || !ends_number(line, at, rules.stops)) return false;
  *cents = static_cast<int32_t>(negative ? -value : value);
  hs().set_input_cursor(static_cast<int>(at));
  return true;
}

bool read_whole_number(int64_t* n, const char* stops) {
  const std::string& line = hs().input_line();
  size_t at = unread_start();
  int64_t value = 0;
  size_t first = at;
  while (at < line.size() && is_digit(line[at])) {
    value = value * 10 + (line[at] - '0');
    if (value > kMaxAmount) return false;
    ++at;
  }
  if (at == first || !ends_number(line, at, stops)) return false;
  *n = value;
  hs().set_input_cursor(static_cast<int>(at));
  return true;
}

std::string money_text(int64_t a, int64_t b) {
  char buf[24];
  // Operands are int32 amounts or int16 x int32 products: no overflow here.
  int64_t d = a - b;
  const char* sign = "";
  if (d < 0) {
    sign = "-";
    d = -d;
  }
  std::snprintf(buf, sizeof buf, "%s%" PRId64 ".%02" PRId64, sign, d / 100, d % 100);
  return buf;
}

int card_expiry_valid(const char* text) {
  int64_t month = -1;
  int64_t year = -1;
  int year_digits = 0;
  const char* p = text ? text : "";
  int month_digits = 0;
  if (scan_number(&p, &month, &month_digits) && *p == '/') {
    ++p;
    if (!scan_number(&p, &year, &year_digits)) year = -1;
  }
  if (year < 0 || month < 1 || month > 12) return 0;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0') return 0;

  uint16_t date = hs().today();
  int64_t current_year = ((date >> 9) & 0x7F) + 1980;
  int64_t current_month = (date >> 5) & 0x0F;
  if (year_digits <= 2) {
    // The century that puts the year nearest today; a tie takes the
    // earlier one, so that a doubtful date is refused rather than taken.
    int64_t century = current_year - current_year % 100;
    int64_t best = century - 100 + year;
    for (int64_t c = century; c <= century + 100; c += 100) {
      int64_t candidate = c + year;
      int64_t gap = candidate > current_year ? candidate - current_year : current_year - candidate;
      int64_t best_gap = best > current_year ? best - current_year : current_year - best;
      if (gap < best_gap) best = candidate;
    }
    year = best;
  }
  if (year < current_year) return 0;
  if (year == current_year && current_month > month) return 0;
  return 1;
}

std::string centre_text(std::string_view text, int width) {
  constexpr size_t kCentredWidth = 80;
  // Up to a NUL, as the text of a field would end.
  text = text.substr(0, std::min(text.find('\0'), kCentredWidth));
  size_t pad = 0;
  if (width > 0 && static_cast<size_t>(width) > text.size())
    pad = (static_cast<size_t>(width) - text.size()) / 2;
  // The text always fits whole (up to 80 characters); the padding yields.
  pad = std::min(pad, kCentredWidth - text.size());
  std::string out(pad, ' ');
  out += text;
  return out;
}

}  // namespace quindora::frame
