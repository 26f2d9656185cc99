// The lock a serving process holds on its data folder for as long as it
// runs: an advisory lock on DIR/server.lock, released by the kernel when the
// process ends, however it ends. The store's on-line table means something
// only while a server holds it.
#pragma once

#include <string>

namespace quindora::server {

class ServerLock {
 public:
  ServerLock() = default;
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  // Takes the lock; false (and *error) when another process holds it or
  // the file cannot be made.
  bool acquire(const std::string& data_dir, std::string* error);
  // Whether a server holds the folder's lock now.
  static bool held(const std::string& data_dir);

 private:
  int fd_ = -1;
};

}  // namespace quindora::server
