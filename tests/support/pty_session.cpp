/*
 * Forks a child onto a new terminal and talks to it through the master end. Both reading calls and
 * the exit wait go through one bounded read step, which appends to a shared text buffer. A failed
 * or empty read there latches the closed flag, which ends later reading loops. A session is meant
 * for one successful start, since nothing resets that flag or the buffer.
 */
#include "support/pty_session.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quindora::testing {

using Clock = std::chrono::steady_clock;

PtySession::~PtySession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::start(const std::vector<std::string>& argv, int width, int height) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = static_cast<unsigned short>(height);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) return false;
  if (pid_ == 0) {
    // The kernel then kills the program if the thread that forked it ends without running the
    // destructor.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process, and wait() then returns 127.
    _exit(127);
  }
  return true;
}

bool PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool PtySession::fill(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
  pollfd p{master_, POLLIN, 0};
  // The clamp matters: a negative timeout would make poll block forever, while 0 just looks once.
  if (poll(&p, 1, static_cast<int>(std::max<int64_t>(left, 0))) <= 0) return false;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) {
    closed_ = true;  // EIO once the program has closed the terminal
    return false;
  }
  text_.append(buf, static_cast<size_t>(n));
  return true;
}

std::string PtySession::expect(std::string_view marker, Ms timeout) {
  timed_out_ = false;
  auto deadline = Clock::now() + timeout;
  size_t at;
  while ((at = text_.find(marker)) == std::string::npos && !closed_) {
    if (Clock::now() >= deadline) {
      timed_out_ = true;
      break;
    }
    fill(deadline);
  }
  std::string out;
  if (at == std::string::npos) {
    // Without the marker, everything buffered is handed over, so a later call does not see it
    // again.
    out.swap(text_);
  } else {
    out = text_.substr(0, at + marker.size());
    text_.erase(0, at + marker.size());
  }
  return out;
}

std::string PtySession::read_to_close(Ms timeout) {
  timed_out_ = false;
  auto deadline = Clock::now() + timeout;
  while (!closed_) {
    if (Clock::now() >= deadline) {
      timed_out_ = true;
      break;
    }
    fill(deadline);
  }
  std::string out;
  out.swap(text_);
  return out;
}

void PtySession::resize(int width, int height) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(width);
  size.ws_row = static_cast<unsigned short>(height);
  ioctl(master_, TIOCSWINSZ, &size);
}

// Returns -1 for a timeout, a death by signal, or no child. After a timeout pid_ is kept, so the
// destructor still kills and reaps the program.
int PtySession::wait(Ms timeout) {
  if (pid_ <= 0) return -1;
  auto deadline = Clock::now() + timeout;
  int status = 0;
  while (true) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (Clock::now() >= deadline) return -1;
    // Keep the terminal drained so that the program never blocks writing.
    if (!closed_) {
      // Slices of at most 20 ms let the loop notice an exit soon, even when no output comes.
      fill(std::min(deadline, Clock::now() + Ms(20)));
    } else {
      usleep(2000);
    }
  }
  // The id is reaped and may be reused, so the destructor must not signal it.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quindora::testing
