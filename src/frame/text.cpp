// Bounded text helpers for the fixed-size, zero-terminated record fields,
// and the look at the typed line that several dialogues share.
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

const char* field_text(const char* field, size_t size) {
  // A ring of copies, so that one message can take several fields at once;
  // a field read back from a file need not hold its terminator.
  static std::string ring[16];
  static unsigned next = 0;
  std::string& s = ring[next++ % 16];
  s.assign(field ? field : "", text_length(field, size));
  return s.c_str();
}

}  // namespace quindora::frame
