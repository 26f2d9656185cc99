#include "core/audit_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // A plain file only: a link put in its place would have the host append
  // to whatever it names, a pipe would hang it.
  int fd = ::open(path_.c_str(),
                  O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string entry = std::string(stamp) + " " + clean + "\n";
    // One write: appends of whole lines do not interleave.
    (void)!::write(fd, entry.data(), entry.size());
  }
  ::close(fd);
}

}  // namespace quindora::core
