// Bounded text helpers for the fixed-size, zero-terminated record fields,
// and the look at the typed line that several dialogues share.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "host/utf8.h"

namespace quindora::frame {

size_t text_length(const char* text, size_t size) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, 0, size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
}

void copy_bounded(char* dst, std::string_view src, size_t size) {
  if (dst == nullptr || size == 0) return;
  size_t n = host::utf8::fit(src, size - 1);
  if (n > 0) std::memmove(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}

void copy_bounded(char* dst, const char* src, size_t size) {
  if (dst == nullptr || size == 0) return;
  // Reads no further than the bytes it may copy: src may be a field
  // without its terminator.
  size_t n = src ? strnlen(src, size - 1) : 0;
  // A character the limit falls inside is left out whole.
  n = host::utf8::complete(std::string_view(src != nullptr ? src : "", n));
  // memmove: callers may copy a field onto itself or an overlapping part.
  if (n > 0) std::memmove(dst, src, n);
  std::memset(dst + n, 0, size - n);
}

bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return host::utf8::same_key(a, b);
}

bool same_text(std::string_view a, std::string_view b) {
  return host::utf8::same_key(a, b);
}

bool same_field(const char* a, const char* b, size_t size) {
  return host::utf8::same_key(std::string_view(a, strnlen(a, size)),
                              std::string_view(b, strnlen(b, size)));
}

void upper_case(char* text) {
  if (text == nullptr) return;
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

std::string shop_home_country() {
  std::string c = field_text(session().shop.home_country);
  bool letters = c.size() == 2;
  for (char ch : c) letters = letters && ch >= 'A' && ch <= 'Z';
  return letters ? c : std::string("US");
}

bool digit_follows() {
  return host::ChannelServices::char_class(static_cast<unsigned char>(hs().peek_char())) == 0x02;
}

std::string text_without_end(std::string_view text) {
  size_t end = text.find_last_not_of(" \t\r\n");
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string text_block(std::string_view text) {
  std::string block = text_without_end(text);
  if (!block.empty()) block += '\r';
  return block;
}

void tidy_lines(std::string& text, char line_break) {
  std::string out;
  out.reserve(text.size());
  size_t line_begin = 0;
  int empty_lines = 0;
  for (char c : text) {
    if (c != line_break) {
      out.push_back(c);
      continue;
    }
    while (out.size() > line_begin && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
    if (out.size() == line_begin) {
      if (++empty_lines > 1) continue;
    } else {
      empty_lines = 0;
    }
    out.push_back(line_break);
    line_begin = out.size();
  }
  text = std::move(out);
}

std::string field_text(const char* field, size_t size) {
  // A field read back from a file need not hold its terminator.
  return std::string(field ? field : "", text_length(field, size));
}

}  // namespace quindora::frame
