// The lock a serving process holds on its data folder for as long as it
// runs: an advisory lock on DIR/server.lock, released by the kernel when the
// process ends, however it ends. The store's on-line table means something
// only while a server holds it.
#pragma once

#include <sys/types.h>

#include <string>

namespace quindora::server {

class ServerLock {
 public:
  ServerLock() = default;
  ~ServerLock();
  ServerLock(const ServerLock&) = delete;
  ServerLock& operator=(const ServerLock&) = delete;

  // Takes the lock and writes this process's id into the file; false (and
  // *error) when another process holds it or the file cannot be made.
  bool acquire(const std::string& data_dir, std::string* error);
  // Whether a server holds the folder's lock now.
  static bool held(const std::string& data_dir);
  // The id of the process serving the folder: the one the lock's file
  // names, once it is seen to hold the lock, to run as this user and to
  // have the lock's file open (so that an id reused since is never taken
  // for it). 0, with *error, otherwise.
  static pid_t server_pid(const std::string& data_dir, std::string* error);

 private:
  int fd_ = -1;
};

}  // namespace quindora::server
