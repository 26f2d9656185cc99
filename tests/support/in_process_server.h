// The server run inside the test program, on a thread of its own, on a
// data folder's settings as `quindora serve` reads them, with a clock that
// moves only when the test moves it: time-outs and delays are tested by
// moving time on, never by waiting for it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quindora::testing {

class InProcessServer {
 public:
  InProcessServer();
  ~InProcessServer();  // stops the server when it still runs
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  // Starts the host on the data folder and listens on a free port of
  // 127.0.0.1; false with *error when it cannot. With `join_hosts`, on a
  // shared database, it joins the other hosts as `quindora serve` does.
  bool start(const std::filesystem::path& data_dir, std::string* error, bool join_hosts = false);
  int port() const { return port_; }
  // The SSH listener's port; 0 when the settings switch it off.
  int ssh_port() const { return ssh_port_; }
  bool running() const;
  // Once the server has no password check or other background work under
  // way, moves its clock on by `by`; returns when the server has looked at
  // it: whatever fell due has run and written its output.
  void advance(std::chrono::milliseconds by);
  // Keeps every one of the server's background workers busy until the
  // returned function is called (each has begun when this returns), so
  // that password checks asked for meanwhile wait in their queue.
  std::function<void()> hold_background();
  // How many background workers the server has.
  int background_workers() const;
  // Stops as on a signal (users are told, connections closed once their
  // output is out) and waits for the server's thread; returns 0 then.
  int stop();

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  int port_ = 0;
  int ssh_port_ = 0;
};

}  // namespace quindora::testing
