// Bounded text helpers for the fixed-size, zero-terminated record fields,
// and the look at the typed line that several dialogues share.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "frame/frame.h"

namespace quindora::frame {

size_t text_length(const char* text, size_t size) {
  if (text == nullptr) return 0;
  const void* nul = std::memchr(text, 0, size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
}

void copy_bounded(char* dst, std::string_view src, size_t size) {
  if (dst == nullptr || size == 0) return;
  size_t n = std::min(src.size(), size - 1);
  if (n > 0) std::memmove(dst, src.data(), n);
  std::memset(dst + n, 0, size - n);
}

void copy_bounded(char* dst, const char* src, size_t size) {
  if (dst == nullptr || size == 0) return;
  // Reads no further than the bytes it may copy: src may be a field
  // without its terminator.
  size_t n = src ? strnlen(src, size - 1) : 0;
  // memmove: callers may copy a field onto itself or an overlapping part.
  if (n > 0) std::memmove(dst, src, n);
  std::memset(dst + n, 0, size - n);
}

bool same_text(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  for (;; ++a, ++b) {
    int ca = std::tolower(static_cast<unsigned char>(*a));
    int cb = std::tolower(static_cast<unsigned char>(*b));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

bool same_field(const char* a, const char* b, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
  return true;
}

void upper_case(char* text) {
  if (text == nullptr) return;
  for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

bool digit_follows() {
  return host::ChannelServices::char_class(static_cast<unsigned char>(hs().peek_char())) == 0x02;
}

std::string field_text(const char* field, size_t size) {
  // A field read back from a file need not hold its terminator.
  return std::string(field ? field : "", text_length(field, size));
}

}  // namespace quindora::frame
