// Terminal escape sequences in output: what a plain channel gets is the
// same text with every one of them taken out.
#pragma once

#include <string>
#include <string_view>

namespace quindora::core {

// The text without its escape sequences: ESC [ parameters final (CSI),
// ESC ] ... BEL or ESC \ (OSC), and ESC with one following character. A
// sequence cut off at the end of the text is dropped whole.
std::string strip_escapes(std::string_view text);
// The same, appended to *out.
void strip_escapes_onto(std::string_view text, std::string* out);

// Whether a terminal of that type (telnet TTYPE, SSH's TERM, the browser
// terminal's name) shows colour; false for "dumb", empty and unknown ones.
bool terminal_shows_colour(std::string_view terminal_type);

}  // namespace quindora::core
