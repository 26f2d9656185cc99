#include "core/audit_log.h"

#include <cstdio>

namespace quindora::core {

void AuditLog::open(std::filesystem::path path, bool keep) {
  path_ = std::move(path);
  keep_ = keep;
}

void AuditLog::line(std::string_view text) {
  std::string clean(text);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  if (keep_) lines_.push_back(clean);
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  if (path_.empty()) return;
  if (FILE* f = std::fopen(path_.c_str(), "a")) {
    std::fprintf(f, "%s %s\n", stamp, clean.c_str());
    std::fclose(f);
  }
}

}  // namespace quindora::core
