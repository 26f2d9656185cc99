#include "core/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quindora::core {

void AuditLog::open(std::filesystem::path path, bool keep) {
  path_ = std::move(path);
  keep_ = keep;
}

void AuditLog::release_held() {
  holding_ = false;
  std::vector<std::string> lines;
  lines.swap(held_);
  for (const std::string& l : lines) line(l);
}

void AuditLog::line(std::string_view text) {
  if (holding_) {
    held_.emplace_back(text);
    return;
  }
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
  // A plain file only: a link put in its place would have the host append
  // to whatever it names, a pipe would hang it.
  int fd = ::open(path_.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    lost(errno);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Lines the log could not take (a full disk) are counted and said
    // once it takes them again.
    std::string entry;
    if (lost_ > 0) {
      entry = std::string(stamp) + " " + std::to_string(lost_) +
              " audit line(s) could not be written: " + std::strerror(lost_errno_) + "\n";
    }
    entry += std::string(stamp) + " " + clean + "\n";
    // One write: appends of whole lines do not interleave.
    ssize_t n = ::write(fd, entry.data(), entry.size());
    if (n == static_cast<ssize_t>(entry.size())) {
      lost_ = 0;
    } else {
      lost(n < 0 ? errno : ENOSPC);
    }
  }
  ::close(fd);
}

}  // namespace quindora::core
