/*
 * Converts text between UTF-8 and the one-byte character sets a terminal may use, and guesses a
 * terminal's set from its type name. Going out, to_charset() decodes the text one character at a
 * time and hands what is not ASCII to in_set(), which falls back step by step from an exact byte
 * to a look-alike and at last to "?". Coming in, from_charset() turns a single byte into UTF-8.
 * The only data shared between calls are constant tables; the CP437 one serves both directions.
 */
#include "host/charset.h"

#include <uninorm.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "host/utf8.h"

namespace quindora::host {

namespace {

// The characters of CP437's bytes 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp437 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes no decomposition gives.
struct LookAlike {
  char32_t code;
  const char* text;
};
constexpr LookAlike kLookAlikes[] = {
    {0x2044, "/"},   {0x00A0, " "},  {0x00AB, "<<"},  {0x00BB, ">>"}, {0x00D7, "x"},
    {0x00DF, "ss"},  {0x00C6, "AE"}, {0x00E6, "ae"},  {0x00D8, "O"},  {0x00F8, "o"},
    {0x0152, "OE"},  {0x0153, "oe"}, {0x0141, "L"},   {0x0142, "l"},  {0x0110, "D"},
    {0x0111, "d"},   {0x2010, "-"},  {0x2011, "-"},   {0x2012, "-"},  {0x2013, "-"},
    {0x2014, "-"},   {0x2015, "-"},  {0x2018, "'"},   {0x2019, "'"},  {0x201A, ","},
    {0x201C, "\""},  {0x201D, "\""}, {0x201E, "\""},  {0x2022, "*"},  {0x2026, "..."},
    {0x2039, "<"},   {0x203A, ">"},  {0x20AC, "EUR"}, {0x2122, "TM"}, {0x00A9, "(c)"},
    {0x00AE, "(R)"}, {0x2190, "<-"}, {0x2192, "->"},  {0x2191, "^"},  {0x2193, "v"},
    {0x00B0, "o"},
};

// The lead byte carries the length and the top bits, each later byte six more: 0x20A7 becomes E2
// 82 A7. The code is not checked for surrogates or range, so callers must pass a real character.
std::string encode(char32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The set's byte for the character, 0 when it has none (ASCII aside).
uint8_t byte_of(char32_t code, Charset set) {
  switch (set) {
    case Charset::kCp437:
      // The index is the byte less 0x80: 0x00E9 stands at index 2, so its byte is 0x82. A match is
      // thus never 0, which leaves 0 free to mean none.
      for (size_t i = 0; i < kCp437.size(); ++i) {
        if (kCp437[i] == code) return static_cast<uint8_t>(0x80 + i);
      }
      return 0;
    case Charset::kLatin1:
      // Latin-1 bytes equal their code points; 0x80..0x9F are left out because they are control
      // codes there.
      return code >= 0xA0 && code <= 0xFF ? static_cast<uint8_t>(code) : 0;
    default:
      return 0;
  }
}

// The character in the set, or what looks most like it.
std::string in_set(char32_t code, Charset set, int depth = 0) {
  if (code < 0x80) return std::string(1, static_cast<char>(code));
  // The exact byte goes before any substitute: 0x00AB is byte 0xAE in CP437 and turns into "<<"
  // only in a set without it.
  if (uint8_t b = byte_of(code, set)) return std::string(1, static_cast<char>(b));
  for (const LookAlike& l : kLookAlikes) {
    if (l.code == code) return l.text;
  }
  if (code >= 0x2500 && code <= 0x257F) {
    // Box lines: the light and heavy horizontals and verticals, the double
    // ones, and every corner, tee and cross.
    static constexpr char32_t kAcross[] = {0x2500, 0x2501, 0x2504, 0x2505, 0x2508, 0x2509,
                                           0x254C, 0x254D, 0x2574, 0x2576, 0x2578, 0x257A};
    static constexpr char32_t kDown[] = {0x2502, 0x2503, 0x2506, 0x2507, 0x250A, 0x250B,
                                         0x254E, 0x254F, 0x2551, 0x2575, 0x2577, 0x2579};
    if (code == 0x2550) return "=";
    if (std::find(std::begin(kAcross), std::end(kAcross), code) != std::end(kAcross)) return "-";
    if (std::find(std::begin(kDown), std::end(kDown), code) != std::end(kDown)) return "|";
    return "+";
  }
  if (code >= 0x2580 && code <= 0x259F) return "#";
  // An accented letter as its letter, a compatibility form as what it
  // stands for: the decomposition's characters the set has, marks dropped.
  if (depth == 0) {
    auto c = static_cast<uint32_t>(code);
    size_t length = 0;
    // With no buffer given, the library allocates the result, which must be freed here; null means
    // it failed, and the character ends as "?". For example 0x00E9 gives 0x65 and 0x301, hence
    // "e", and 0x2103 gives 0xB0 and 0x43, hence "oC" in ASCII.
    uint32_t* parts = u32_normalize(UNINORM_NFKD, &c, 1, nullptr, &length);
    std::string out;
    if (parts != nullptr) {
      for (size_t i = 0; i < length; ++i) {
        if (parts[i] >= 0x300 && parts[i] <= 0x36F) continue;  // combining marks
        if (parts[i] == code) break;                           // no decomposition
        std::string part = in_set(parts[i], set, 1);
        if (part == "?") continue;
        out += part;
      }
      std::free(parts);
    }
    if (!out.empty()) return out;
  }
  return "?";
}

}  // namespace

const char* charset_name(Charset set) {
  switch (set) {
    case Charset::kUtf8:
      return "UTF-8";
    case Charset::kCp437:
      return "CP437";
    case Charset::kLatin1:
      return "Latin-1";
    case Charset::kAscii:
      return "ASCII";
  }
  return "UTF-8";
}

// The whole name must match, in any case: "ANSI" gives CP437, while "vt220", an empty name or any
// other unlisted one gives UTF-8.
Charset guess_charset(std::string_view terminal_type) {
  std::string type;
  for (char c : terminal_type) type += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  static constexpr std::string_view kPc[] = {"ansi",     "pcansi", "ansi-bbs", "scoansi",
                                             "syncterm", "ibmpc",  "cp437"};
  static constexpr std::string_view kOld[] = {"dumb", "vt52", "vt100", "vt102"};
  for (std::string_view t : kPc) {
    if (type == t) return Charset::kCp437;
  }
  for (std::string_view t : kOld) {
    if (type == t) return Charset::kAscii;
  }
  return Charset::kUtf8;
}

std::string to_charset(std::string_view text, Charset set) {
  if (set == Charset::kUtf8) return std::string(text);
  std::string out;
  // Only a first guess at the size: a two-byte 0x00E9 can shrink to one byte, and a two-byte
  // 0x00A9 can grow to "(c)".
  out.reserve(text.size());
  while (!text.empty()) {
    auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) {
      out += text[0];
      text.remove_prefix(1);
      continue;
    }
    utf8::Decoded d = utf8::decode(text);
    out += d.valid ? in_set(d.code, set) : "?";
    // An ill-formed sequence is skipped by the length the decoder reports, leaving one "?" for it;
    // the loop ends only because that length is not zero.
    text.remove_prefix(d.length);
  }
  return out;
}

// Empty when the byte alone is no character of the set: 0x80..0x9F in Latin-1, and everything from
// 0x80 up in ASCII and UTF-8.
std::string from_charset(uint8_t byte, Charset set) {
  if (byte < 0x80) return std::string(1, static_cast<char>(byte));
  switch (set) {
    case Charset::kCp437:
      return encode(kCp437[byte - 0x80]);
    case Charset::kLatin1:
      return byte >= 0xA0 ? encode(byte) : std::string();
    default:
      return {};
  }
}

}  // namespace quindora::host
