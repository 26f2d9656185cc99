// A program run on a pseudo-terminal, as a user at a terminal runs it: the
// tests drive a real OpenSSH client this way, typing into it, reading its
// screen output and changing its window size. Only the child started here
// is ever signalled, by its own id; every wait has a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::testing {

class PtySession {
 public:
  using Ms = std::chrono::milliseconds;

  PtySession() = default;
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Runs argv (argv[0] looked up on PATH) on a new terminal of the size.
  bool start(const std::vector<std::string>& argv, int width, int height);
  // Types the bytes.
  bool send(std::string_view bytes);
  // Reads until `marker` has come; returns all up to and including it (or
  // what came, with timed_out() or closed() set).
  std::string expect(std::string_view marker, Ms timeout = Ms(15000));
  // Reads until the program ends its side of the terminal.
  std::string read_to_close(Ms timeout = Ms(15000));
  // Sets the terminal's window size; the program is told by SIGWINCH.
  void resize(int width, int height);
  // Waits for the program to exit; its exit code, -1 when it did not.
  int wait(Ms timeout = Ms(15000));

  bool timed_out() const { return timed_out_; }
  bool closed() const { return closed_; }

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int master_ = -1;
  std::string text_;
  bool timed_out_ = false;
  bool closed_ = false;
};

}  // namespace quindora::testing
