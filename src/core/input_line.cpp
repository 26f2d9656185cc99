#include "core/input_line.h"

#include <algorithm>

#include "host/utf8.h"

namespace quindora::core {

void InputLine::reset(std::string_view line) {
  line_.assign(line);
  cursor_ = 0;
}

void InputLine::set_cursor(int cursor) {
  cursor_ = static_cast<size_t>(std::clamp(cursor, 0, static_cast<int>(line_.size())));
}

int InputLine::word_count() const {
  // Counts the steps from blank to non-blank, so runs of blanks and blanks at either end add
  // nothing.
  int words = 0;
  bool in_word = false;
  for (char c : line_) {
    if (blank(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++words;
    }
  }
  return words;
}

void InputLine::skip_blanks() {
  while (cursor_ < line_.size() && blank(line_[cursor_])) ++cursor_;
}

bool InputLine::at_end() const {
  for (size_t i = cursor_; i < line_.size(); ++i) {
    if (!blank(line_[i])) return false;
  }
  return true;
}

char InputLine::next_char() {
  skip_blanks();
  if (cursor_ >= line_.size()) return 0;
  char first = line_[cursor_];
  // The whole character goes, so that no part of it reads as another.
  cursor_ += host::utf8::decode(std::string_view(line_).substr(cursor_)).length;
  return upper(first);
}

char InputLine::peek_char() {
  skip_blanks();
  if (cursor_ >= line_.size()) return 0;
  return upper(line_[cursor_]);
}

int64_t InputLine::next_integer(int64_t min, int64_t max) {
  skip_blanks();
  // A trial position: cursor_ moves once a digit is found, so a lone '-' stays for the next
  // reader.
  size_t i = cursor_;
  bool negative = false;
  if (i < line_.size() && (line_[i] == '-' || line_[i] == '+')) {
    negative = line_[i] == '-';
    ++i;
  }
  if (i >= line_.size() || line_[i] < '0' || line_[i] > '9') return 0;
  // Accumulate the magnitude bounded well inside int64 so no digit count
  // can overflow; the sign and the range are applied at the end.
  const int64_t bound = std::max(max, -min);
  int64_t value = 0;
  while (i < line_.size() && line_[i] >= '0' && line_[i] <= '9') {
    // With range -5 to 20 the bound is 20: "1234" grows 1, 12, 123, then stops, and the clamp
    // gives 20. The remaining digits are still consumed.
    if (value <= bound) value = value * 10 + (line_[i] - '0');
    ++i;
  }
  cursor_ = i;
  if (negative) value = -value;
  return std::clamp(value, min, max);
}

const char* InputLine::next_word() {
  skip_blanks();
  size_t end = cursor_;
  while (end < line_.size() && !blank(line_[end])) ++end;
  taken_.assign(line_, cursor_, end - cursor_);
  cursor_ = end;
  return taken_.c_str();
}

const char* InputLine::rest() {
  skip_blanks();
  size_t end = line_.size();
  while (end > cursor_ && blank(line_[end - 1])) --end;
  taken_.assign(line_, cursor_, end - cursor_);
  cursor_ = line_.size();
  return taken_.c_str();
}

}  // namespace quindora::core
