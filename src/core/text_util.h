// Small text helpers the host core's parts share: line ends for the
// terminal, blanks, letter case, fixed record fields and file names that
// differ only in case.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/input_line.h"
#include "host/utf8.h"

namespace quindora::core {

// "\r", "\n" and "\r\n" all become CR LF on the terminal.
// Appends the text with each line end as CR LF (a CR LF stays one).
inline void to_crlf_onto(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size() + text.size() / 8);
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') continue;
    out->append(text.substr(from, i - from));
    out->append("\r\n");
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    from = i + 1;
  }
  out->append(text.substr(from));
}

inline std::string to_crlf(std::string_view text) {
  std::string out;
  to_crlf_onto(text, &out);
  return out;
}

inline std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && InputLine::blank(s[b])) ++b;
  while (e > b && InputLine::blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = InputLine::upper(c);
  return out;
}

// Ids are one when their key forms are: case and accents do not count.
inline bool same_id(std::string_view a, std::string_view b) {
  return host::utf8::same_key(a, b);
}

// The text of a zero-terminated field of at most `size` bytes.
inline std::string field_text(const uint8_t* record, int at, int size) {
  const char* p = reinterpret_cast<const char*>(record + at);
  size_t n = 0;
  while (n < static_cast<size_t>(size) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// A file in `dir` named `name`, or one whose name differs only in letter
// case (the module's names are upper case, our shipped files mixed).
inline std::filesystem::path find_file(const std::filesystem::path& dir, std::string_view name) {
  std::error_code ec;
  std::filesystem::path exact = dir / std::string(name);
  if (std::filesystem::exists(exact, ec)) return exact;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (same_id(entry.path().filename().string(), name)) return entry.path();
  }
  return exact;
}

// The lines of a text, whatever its line ends; a last line without one
// counts when it is not empty.
inline std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace quindora::core
