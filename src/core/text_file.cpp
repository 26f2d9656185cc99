#include "core/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace quindora::core {
namespace {

// Owns one descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The parts of `relative`; empty when it has none or climbs out with "..".
std::vector<std::string> parts_of(const std::filesystem::path& relative) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    std::string p = part.string();
    if (p.empty() || p == "." || p == "/") continue;
    if (p == "..") return {};
    parts.push_back(p);
  }
  return parts;
}

// The folder holding the last of `parts`, walked to without links.
Fd walk_folders(const std::filesystem::path& dir, const std::vector<std::string>& parts) {
  Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.ok()) return Fd();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return Fd();
    at = std::move(next);
  }
  return at;
}

// Opens the last part of `relative` with `flags`, walking the folders before
// it one at a time so that a link at any step stops the walk. The folder
// `dir` itself is the operator's choice and may be a link.
Fd open_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative,
                int flags) {
  std::vector<std::string> parts = parts_of(relative);
  if (parts.empty()) return Fd();
  Fd at = walk_folders(dir, parts);
  if (!at.ok()) return Fd();
  // Non-blocking, so that a pipe put in a file's place cannot hang the open.
  Fd fd(
      ::openat(at.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd.ok()) return Fd();
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

}  // namespace

std::optional<std::string> read_text_beneath(const std::filesystem::path& dir,
                                             const std::filesystem::path& relative,
                                             size_t max_bytes) {
  Fd fd = open_beneath(dir, relative, O_RDONLY);
  if (!fd.ok()) return std::nullopt;
  std::string text;
  char buffer[8192];
  while (text.size() < max_bytes) {
    size_t want = std::min(sizeof buffer, max_bytes - text.size());
    ssize_t n = ::read(fd.get(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool text_name_free_beneath(const std::filesystem::path& dir,
                            const std::filesystem::path& relative) {
  std::vector<std::string> parts = parts_of(relative);
  if (parts.empty()) return false;
  Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.ok()) return errno == ENOENT;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    Fd next(::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return errno == ENOENT;
    at = std::move(next);
  }
  struct stat st {};
  if (::fstatat(at.get(), parts.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  return S_ISREG(st.st_mode);
}

bool is_text_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative) {
  return open_beneath(dir, relative, O_RDONLY).ok();
}

}  // namespace quindora::core
