// Running the quindora program from tests and the load generator: one-shot
// commands with their output, and a server started on a free port. Only
// the processes started here are ever signalled, by their own ids.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::testing {

using Ms = std::chrono::milliseconds;

struct RunResult {
  int exit_code = -1;  // -1: killed after the timeout, or did not start
  std::string out, err;
};

// Runs argv[0] with the arguments, feeding `input` on standard input, and
// waits for it (killing it after the timeout).
RunResult run_program(const std::vector<std::string>& argv, std::string_view input = {},
                      Ms timeout = Ms(30000));

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Starts `binary serve --port 0 --ssh-port 0 --data DATA` plus `extra`
  // and waits for its "listening on ADDR:PORT (KIND)" lines. False (with the reason in error())
  // when it exits or says nothing in time.
  bool start(const std::filesystem::path& binary, const std::filesystem::path& data_dir,
             const std::vector<std::string>& extra = {}, Ms timeout = Ms(20000));
  // The port of the first listener (telnet's, unless it is off).
  int port() const { return port_; }
  // The port of the listener "telnet", "ssh" or "web"; 0 when none.
  int port_of(const std::string& kind) const;
  // The first line the server wrote to standard output.
  const std::string& listening_line() const { return line_; }
  const std::string& error() const { return error_; }
  // Whether the process is still running.
  bool running();
  // Sends the signal and waits for the exit; returns the exit code, or -1
  // when it had to be killed after the timeout. Anything the server wrote
  // to standard output after its first line is in later_output().
  int stop(int signal_number, Ms timeout = Ms(10000));
  const std::string& later_output() const { return later_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::map<std::string, int> ports_;
  int status_ = 0;
  std::string line_, later_, error_;
};

}  // namespace quindora::testing
