#include "host/utf8.h"

#include <unictype.h>
#include <uninorm.h>
#include <uniwidth.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quindora::host::utf8 {

namespace {

constexpr char32_t kReplacement = 0xfffd;

bool continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

}  // namespace

size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF
}

Decoded decode(std::string_view text) {
  Decoded bad{kReplacement, 1, false};
  if (text.empty()) return Decoded{};
  auto lead = static_cast<unsigned char>(text[0]);
  size_t n = sequence_length(lead);
  if (n == 1) return Decoded{lead, 1, true};
  if (n == 0 || text.size() < n) return bad;
  char32_t code = lead & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (!continuation(b)) return bad;
    code = (code << 6) | (b & 0x3f);
  }
  // The shortest form only, no surrogates, nothing past the last plane.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kLeast[n] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return bad;
  return Decoded{code, n, true};
}

bool valid(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decode(text);
    if (!d.valid) return false;
    text.remove_prefix(d.length);
  }
  return true;
}

bool is_control(char32_t code) {
  if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return true;
  // Embeddings, overrides and isolates (and the marks' lone pair) would turn
  // the rest of someone else's line around.
  return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code == 0x061c;
}

bool visible(char32_t code) {
  auto c = static_cast<ucs4_t>(code);
  return !is_control(code) && !uc_is_property_white_space(c) &&
         !uc_is_property_default_ignorable_code_point(c) && code != ' ';
}

int width(char32_t code) {
  if (is_control(code)) return 0;
  int w = uc_width(static_cast<ucs4_t>(code), "UTF-8");
  return std::clamp(w, 0, 2);
}

int width(std::string_view text) {
  int columns = 0;
  while (!text.empty()) {
    Decoded d = decode(text);
    columns += d.valid ? width(d.code) : 1;
    text.remove_prefix(d.length);
  }
  return columns;
}

std::string clean(std::string_view text, bool tabs_to_blanks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decode(text);
    if (!d.valid) {
      out += "\xef\xbf\xbd";
    } else if (d.code == '\t') {
      if (tabs_to_blanks) out += ' ';
    } else if (!is_control(d.code)) {
      out.append(text.substr(0, d.length));
    }
    text.remove_prefix(d.length);
  }
  return out;
}

size_t fit(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t n = max_bytes;
  // Back over the continuation bytes of the character the limit falls in.
  while (n > 0 && continuation(static_cast<unsigned char>(text[n])) && max_bytes - n < 3) {
    --n;
  }
  if (!continuation(static_cast<unsigned char>(text[n]))) return n;
  return max_bytes;  // no character there at all: cutting splits none
}

size_t complete(std::string_view text) {
  size_t end = text.size();
  for (size_t back = 1; back <= 3 && back <= end; ++back) {
    auto b = static_cast<unsigned char>(text[end - back]);
    if (continuation(b)) continue;
    return sequence_length(b) > back ? end - back : end;
  }
  return end;
}

std::string_view cut(std::string_view text, size_t max_bytes) {
  return text.substr(0, fit(text, max_bytes));
}

size_t last_start(std::string_view text) {
  if (text.empty()) return 0;
  size_t end = text.size();
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    auto b = static_cast<unsigned char>(text[end - back]);
    if (continuation(b)) continue;
    Decoded d = decode(text.substr(end - back));
    return d.valid && d.length == back ? end - back : end - 1;
  }
  return end - 1;
}

std::string nfc(std::string_view text) {
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || !valid(text)) return std::string(text);
  size_t length = 0;
  uint8_t* result = u8_normalize(UNINORM_NFC, reinterpret_cast<const uint8_t*>(text.data()),
                                 text.size(), nullptr, &length);
  if (result == nullptr) return std::string(text);
  std::string out(reinterpret_cast<const char*>(result), length);
  // The text may be a password: no copy is left behind in freed memory.
  explicit_bzero(result, length);
  std::free(result);
  return out;
}

}  // namespace quindora::host::utf8
