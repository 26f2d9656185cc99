/*
 * Takes escape sequences out of text in one pass, copying the stretches between them, and tells
 * from the start of a terminal's name, in any case, whether it shows colour.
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

std::string strip_escapes(std::string_view text) {
  std::string out;
  strip_escapes_onto(text, &out);
  return out;
}

void strip_escapes_onto(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size());
  size_t i = 0;
  while (i < text.size()) {
    size_t esc = text.find(kEsc, i);
    if (esc == std::string_view::npos) {
      out->append(text.substr(i));
      break;
    }
    out->append(text.substr(i, esc - i));
    i = esc + 1;  // the ESC
    // An ESC as the last character is dropped alone.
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
      if (i < text.size()) i += text[i] == kBel ? size_t{1} : size_t{2};
    }
  }
}

bool terminal_shows_colour(std::string_view terminal_type) {
  std::string name;
  for (char c : terminal_type)
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  for (std::string_view family : kColourTerminals) {
    // Only the start must match: "XTERM-256color" gives true, while "st", shorter than "st-", and
    // an empty name match nothing.
    if (name.compare(0, family.size(), family) == 0) return true;
  }
  return false;
}

}  // namespace quindora::core
