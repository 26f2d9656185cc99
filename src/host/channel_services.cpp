/*
 * Formats printf-style arguments into a string of exactly the needed length and passes it to the
 * pending output or the audit log.
 */
#include "host/channel_services.h"

#include <cstdio>
#include <vector>

namespace quindora::host {

std::string ChannelServices::vformat(const char* format, va_list ap) {
  va_list copy;
  // Measuring uses up its list; ap must stay unread for the writing pass.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  // A formatting error (negative) also yields an empty string.
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  // For "abc", n is 3 and the limit 4, so the NUL lands on the string's own terminator.
  std::vsnprintf(out.data(), out.size() + 1, format, ap);
  return out;
}

void ChannelServices::say_text(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  append_output(text);
}

void ChannelServices::log_error(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string text = vformat(format, ap);
  va_end(ap);
  log_line(text);
}

}  // namespace quindora::host
