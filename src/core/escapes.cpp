/*
 * Strips terminal escape sequences from text and, separately, judges from a terminal's name
 * whether it shows colour. The two functions share no state.
 */
#include "core/escapes.h"

#include <cctype>

namespace quindora::core {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// Terminal families that show ANSI colour, by the start of their names.
constexpr std::string_view kColourTerminals[] = {
    "xterm", "screen", "tmux",      "rxvt", "linux", "ansi",   "vt220", "konsole", "gnome",
    "putty", "kitty",  "alacritty", "foot", "iterm", "cygwin", "st-",   "wezterm", "vte",
};

}  // namespace

// Drops the ESC and its kind byte, plus the body of a '[' or ']' sequence: ESC "[31mred" becomes
// "red". A sequence cut off by the end of the text is dropped as far as it goes.
std::string strip_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c != kEsc) {
      out.push_back(c);
      ++i;
      continue;
    }
    ++i;  // the ESC
    if (i >= text.size()) break;
    char kind = text[i++];
    if (kind == '[') {
      // Parameters and intermediates up to the final byte, 0x40..0x7e.
      while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7e)) ++i;
      if (i < text.size()) ++i;
    } else if (kind == ']') {
      while (i < text.size() && text[i] != kBel &&
             !(text[i] == kEsc && i + 1 < text.size() && text[i + 1] == '\\')) {
        ++i;
      }
      // BEL ends the sequence with one byte, ESC and backslash with two.
      if (i < text.size()) i += text[i] == kBel ? size_t{1} : size_t{2};
    }
  }
  return out;
}

bool terminal_shows_colour(std::string_view terminal_type) {
  std::string name;
  for (char c : terminal_type)
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::string_view family : kColourTerminals) {
    // Compares the lowered name's start, so "XTERM-256color" matches "xterm", while a name shorter
    // than the family cannot match.
    if (name.compare(0, family.size(), family) == 0) return true;
  }
  return false;
}

}  // namespace quindora::core
