/*
 * Splits a name into parts, checks them, and only then joins them to the data folder. Both public
 * functions use the same splitter and its checks; the work is purely on text, so links on disk go
 * unnoticed here.
 */
#include "core/text_path.h"

#include <string>
#include <vector>

namespace quindora::core {
namespace {

// Parts come back even when `*ok` is false, so callers must test it first.
std::vector<std::string> parts_of(std::string_view name, bool* ok) {
  std::vector<std::string> parts;
  std::string part;
  *ok = true;
  if (name.empty() || name[0] == '/' || name[0] == '\\') *ok = false;
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) *ok = false;
    if (c == '/' || c == '\\') {
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty() && part != ".") parts.push_back(part);
  for (const std::string& p : parts) {
    if (p == "..") *ok = false;
  }
  // "C:" and the like would be a drive on the system the names come from.
  if (!parts.empty() && parts[0].find(':') != std::string::npos) *ok = false;
  if (parts.empty()) *ok = false;
  return parts;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

std::filesystem::path resolve_text_path(const std::filesystem::path& data_dir,
                                        std::string_view name) {
  bool ok = false;
  std::vector<std::string> parts = parts_of(name, &ok);
  if (!ok) return {};
  if (parts.size() == 1) {
    std::string first = lower(parts[0]);
    // The prefix test also refuses names such as "quindora.db-wal"; inside a subfolder these names
    // are allowed.
    if (first.rfind("quindora.db", 0) == 0 || first == "audit.log" || first == "attachment.key") {
      return {};
    }
  }
  std::filesystem::path path = data_dir;
  for (const std::string& p : parts) path /= p;
  return path;
}

bool is_attachment_name(std::string_view name) {
  bool ok = false;
  std::vector<std::string> parts = parts_of(name, &ok);
  // "EMAIL" alone is one part, so it does not count.
  return ok && parts.size() > 1 && lower(parts[0]) == "email";
}

}  // namespace quindora::core
