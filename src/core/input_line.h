// The typed line of the call being served, and the reading operations the
// module parses it with. Words are runs of characters other than blank and
// tab; every reader consumes only what it returns, so a line can hold
// several commands in a row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quindora::core {

class InputLine {
 public:
  // Replaces the line and starts reading it from its beginning.
  void reset(std::string_view line);

  const std::string& line() const { return line_; }
  int cursor() const { return static_cast<int>(cursor_); }
  // Moves the cursor, clamped to the line.
  void set_cursor(int cursor);
  // Number of words in the whole line.
  int word_count() const;

  // Skips blanks.
  void skip_blanks();
  // True when nothing but blanks is left (moves nothing).
  bool at_end() const;
  // Skips blanks, takes one character upper-cased; 0 at end. A character
  // outside ASCII is taken whole and returned as its first byte (>= 0x80),
  // which no command letter is.
  char next_char();
  // As next_char without taking it.
  char peek_char();
  // Skips blanks, reads an optionally signed decimal number saturating at
  // [min, max]. Takes nothing and returns 0 when no digit follows.
  int64_t next_integer(int64_t min, int64_t max);
  // Skips blanks and takes the next word; empty at end. The pointer stays
  // valid until the next call of next_word or rest.
  const char* next_word();
  // The rest of the line without leading and trailing blanks; the line is
  // used up afterwards.
  const char* rest();

  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
  static bool blank(char c) { return c == ' ' || c == '\t'; }

 private:
  std::string line_;
  size_t cursor_ = 0;
  std::string taken_;
};

}  // namespace quindora::core
