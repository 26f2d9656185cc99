/*
 * Uses an flock on one file in the data folder to tell whether a server is running there.
 * acquire() keeps its descriptor in fd_, and the lock lasts until the destructor closes it or the
 * process ends. The static calls open the file afresh, so they meet the lock as a stranger would,
 * even within the serving process.
 */
#include "runtime/presence.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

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
    // Keeps the destructor from closing a number that may belong to another file by then.
    fd_ = -1;
    return false;
  }
  // The file is opened without being emptied and is rewritten only under the lock, so a server
  // turned away here leaves the holder's id as it was.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? "another server is serving " + data_dir
                                  : "cannot lock " + path + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  // Who holds it, for `quindora reload`; the lock holds whatever this says.
  std::string pid = std::to_string(::getpid()) + "\n";
  bool written = ::ftruncate(fd_, 0) == 0 &&
                 ::pwrite(fd_, pid.data(), pid.size(), 0) == static_cast<ssize_t>(pid.size());
  (void)written;  // only `quindora reload` misses it
  return true;
}

pid_t ServerLock::server_pid(const std::string& data_dir, std::string* error) {
  std::string path = lock_path(data_dir);
  if (!held(data_dir)) {
    *error = "no server is serving " + data_dir;
    return 0;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  struct stat lock_st {};
  char text[32] = {};
  ssize_t n = -1;
  if (fd >= 0) {
    // Takes at most 31 of the 32 zeroed bytes, so that a NUL ends the text for strtol.
    if (::fstat(fd, &lock_st) == 0 && S_ISREG(lock_st.st_mode)) n = ::read(fd, text, 31);
    ::close(fd);
  }
  char* end = nullptr;
  long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
  // With "4242\n", end stops at the newline and 4242 is taken; "42x" is refused. When nothing was
  // read, pid is 0 and the first test spares the null end.
  if (pid <= 1 || end == text || (*end != '\n' && *end != 0)) {
    *error = path + " does not name the serving process";
    return 0;
  }
  std::string proc = "/proc/" + std::to_string(pid);
  struct stat proc_st {};
  if (::stat(proc.c_str(), &proc_st) != 0 || proc_st.st_uid != ::geteuid()) {
    *error = "process " + std::to_string(pid) + " named in " + path + " is not this user's";
    return 0;
  }
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ec)) {
    struct stat st {};
    if (::stat(entry.path().c_str(), &st) == 0 && st.st_dev == lock_st.st_dev &&
        st.st_ino == lock_st.st_ino)
      return static_cast<pid_t>(pid);
  }
  *error = "process " + std::to_string(pid) + " named in " + path + " does not hold it";
  return 0;
}

bool ServerLock::held(const std::string& data_dir) {
  int fd = ::open(lock_path(data_dir).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;  // no server ever ran here
  // A shared lock, so that two probes at once do not take each other for a server. Only
  // EWOULDBLOCK counts as held; another failure reads as not held.
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

ServerLock::~ServerLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace quindora::server
