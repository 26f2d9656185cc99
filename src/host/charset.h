// The character sets of the terminals the host serves. Text inside the host
// is UTF-8; a terminal of another set gets it converted on the way out (a
// character the set lacks as its look-alike: an accent-less letter, "-",
// "|" and "+" for box lines, else "?") and its bytes converted back to
// UTF-8 on the way in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quindora::host {

enum class Charset : uint8_t { kUtf8, kCp437, kLatin1, kAscii };
constexpr int kCharsetCount = 4;

// "UTF-8", "CP437", "Latin-1", "ASCII".
const char* charset_name(Charset set);

// The set a terminal of that type (telnet TTYPE, SSH's TERM) most likely
// shows: CP437 for the PC's ANSI terminals, ASCII for a VT52/VT100 or a
// dumb one, UTF-8 for the rest and for an unknown type.
Charset guess_charset(std::string_view terminal_type);

// UTF-8 text as bytes of the set. Bytes that are no UTF-8 pass as they are
// for UTF-8 and become "?" for the others; ASCII, escape sequences
// included, always passes.
std::string to_charset(std::string_view utf8, Charset set);

// The character a byte of 0x80 or more from a terminal of the set stands
// for, as UTF-8; empty when it stands for none (any such byte in ASCII, a
// C1 control in Latin-1). Meant for sets other than UTF-8.
std::string from_charset(uint8_t byte, Charset set);

}  // namespace quindora::host
