#include "core/text_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/text_path.h"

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
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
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

// The names in the folder open at `fd`, but "." and "..".
std::vector<std::string> entries_of(Fd fd) {
  std::vector<std::string> out;
  DIR* d = ::fdopendir(fd.get());
  if (d == nullptr) return out;
  (void)fd.release();  // the stream owns it now
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(std::move(name));
  }
  ::closedir(d);
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// A name fit for a report line, whatever bytes the folder gave it.
std::string shown_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u != 0x7f) ? c : '?';
  }
  return out;
}

// Files `entry` of the folder open at `at` (named `key` in the store) to
// `found` when the mall reads it as a text file, else why not.
void classify(const std::filesystem::path& dir, int at, const std::string& entry,
              const std::string& key, uint64_t max_bytes, FolderTextFiles* found) {
  struct stat st {};
  const char* why = nullptr;
  if (::fstatat(at, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    why = "cannot be looked at";
  } else if (S_ISLNK(st.st_mode)) {
    why = "a symbolic link";
  } else if (S_ISDIR(st.st_mode)) {
    why = "a folder";
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    why = "larger than the store keeps";
  } else if (resolve_text_path(dir, key) != dir / key) {
    why = "a name the mall never reads";  // a backslash or a control character in it
  }
  if (why != nullptr) {
    found->skipped.push_back(shown_name(key) + ": " + why);
  } else {
    found->names.push_back(key);
  }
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

FolderTextFiles mall_text_files_in(const std::filesystem::path& dir, uint64_t max_bytes) {
  FolderTextFiles found;
  Fd top(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top.ok()) return found;
  Fd listing(::fcntl(top.get(), F_DUPFD_CLOEXEC, 0));
  for (const std::string& entry : entries_of(std::move(listing))) {
    std::string name = lower(entry);
    if (name.rfind("kov", 0) == 0 && name.ends_with(".sif")) {
      classify(dir, top.get(), entry, entry, max_bytes, &found);
      continue;
    }
    if (name != "email") continue;
    Fd forms(::openat(top.get(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!forms.ok()) {
      found.skipped.push_back(shown_name(entry) +
                              (errno == ELOOP ? ": a symbolic link" : ": not a folder"));
      continue;
    }
    Fd forms_listing(::fcntl(forms.get(), F_DUPFD_CLOEXEC, 0));
    for (const std::string& form : entries_of(std::move(forms_listing))) {
      classify(dir, forms.get(), form, entry + "/" + form, max_bytes, &found);
    }
  }
  std::sort(found.names.begin(), found.names.end());
  std::sort(found.skipped.begin(), found.skipped.end());
  return found;
}

}  // namespace quindora::core
