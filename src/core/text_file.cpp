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

// Opens the last part of `relative` with `flags`, walking the folders before
// it one at a time so that a link at any step stops the walk. The folder
// `dir` itself is the operator's choice and may be a link.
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
Fd walk_folders(const std::filesystem::path& dir, const std::vector<std::string>& parts,
                bool make_folders) {
  Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.ok()) return Fd();
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (make_folders && ::mkdirat(at.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST) {
      return Fd();
    }
    Fd next(::openat(at.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) return Fd();
    at = std::move(next);
  }
  return at;
}

Fd open_folder_of(const std::filesystem::path& dir, const std::filesystem::path& relative) {
  std::vector<std::string> parts = parts_of(relative);
  if (parts.empty()) return Fd();
  return walk_folders(dir, parts, false);
}

Fd open_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative, int flags,
                bool make_folders) {
  std::vector<std::string> parts = parts_of(relative);
  if (parts.empty()) return Fd();
  Fd at = walk_folders(dir, parts, make_folders);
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
  Fd fd = open_beneath(dir, relative, O_RDONLY, false);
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

bool write_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative,
                        std::string_view text, bool append, bool sync) {
  // Truncating only after the checks: O_TRUNC at open would empty whatever
  // non-regular file stood there before it was refused.
  Fd fd = open_beneath(dir, relative, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), true);
  if (!fd.ok()) return false;
  if (!append && ::ftruncate(fd.get(), 0) != 0) return false;
  while (!text.empty()) {
    ssize_t n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  if (!sync) return true;
  return ::fsync(fd.get()) == 0 && (append || sync_folder_beneath(dir, relative));
}

bool replace_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& aside,
                          const std::filesystem::path& relative) {
  if (aside.parent_path() != relative.parent_path()) return false;
  {
    Fd fd = open_beneath(dir, aside, O_RDONLY, false);
    if (!fd.ok() || ::fsync(fd.get()) != 0) return false;
  }
  Fd folder = open_folder_of(dir, relative);
  if (!folder.ok()) return false;
  // renameat replaces a link planted at the final name; it never follows it.
  if (::renameat(folder.get(), aside.filename().c_str(), folder.get(),
                 relative.filename().c_str()) != 0) {
    return false;
  }
  return ::fsync(folder.get()) == 0;
}

int64_t text_size_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative) {
  Fd fd = open_beneath(dir, relative, O_RDONLY, false);
  struct stat st {};
  if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool cut_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative,
                      int64_t size) {
  Fd fd = open_beneath(dir, relative, O_WRONLY, false);
  struct stat st {};
  if (!fd.ok() || size < 0 || ::fstat(fd.get(), &st) != 0 || st.st_size < size) return false;
  if (st.st_size == size) return true;
  return ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 && ::fsync(fd.get()) == 0;
}

bool sync_folder_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative) {
  Fd folder = open_folder_of(dir, relative);
  return folder.ok() && ::fsync(folder.get()) == 0;
}

bool is_text_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative) {
  return open_beneath(dir, relative, O_RDONLY, false).ok();
}

}  // namespace quindora::core
