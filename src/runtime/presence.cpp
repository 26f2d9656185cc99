#include "runtime/presence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace quindora::server {

namespace {

std::string lock_path(const std::string& data_dir) {
  return (std::filesystem::path(data_dir) / "server.lock").string();
}

}  // namespace

bool ServerLock::acquire(const std::string& data_dir, std::string* error) {
  std::string path = lock_path(data_dir);
  // A plain file only, never what a link in its place names.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
               S_IRUSR | S_IWUSR);
  if (fd_ < 0) {
    *error = "cannot open " + path + ": " +
             (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "cannot use " + path + ": it is not a plain file";
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? "another server is serving " + data_dir
                                  : "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  return true;
}

bool ServerLock::held(const std::string& data_dir) {
  int fd = ::open(lock_path(data_dir).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // no server ever ran here
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

ServerLock::~ServerLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quindora::server
