#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quindora::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Forks and execs argv with the child's stdin/stdout/stderr on the given
// descriptors (-1: /dev/null). Returns the pid, -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // A test killed on its timeout takes its server with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  int null = open("/dev/null", O_RDWR);
  dup2(in >= 0 ? in : null, 0);
  dup2(out >= 0 ? out : null, 1);
  dup2(err >= 0 ? err : null, 2);
  execv(args[0], args.data());
  _exit(127);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

// Waits for the child until the deadline; true when it has exited.
bool wait_until(pid_t pid, int* status, Clock::time_point deadline) {
  while (true) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (Clock::now() >= deadline) return false;
    usleep(2000);
  }
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, std::string_view input, Ms timeout) {
  RunResult result;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  pid_t pid = spawn(argv, in[0], out[1], err[1]);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  // The input is small: it fits the pipe, so it can be written at once. A
  // program that exits without reading it must not take the test down with
  // SIGPIPE: the write then fails with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  if (!input.empty()) {
    ssize_t n = write(in[1], input.data(), input.size());
    (void)n;
  }
  close(in[1]);
  auto deadline = Clock::now() + timeout;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open_fds = 2;
  while (open_fds > 0 && Clock::now() < deadline) {
    if (poll(fds, 2, 50) <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open_fds;
        continue;
      }
      (p.fd == fds[0].fd ? result.out : result.err).append(buf, static_cast<size_t>(n));
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int status = 0;
  if (!wait_until(pid, &status, deadline)) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return result;
  }
  result.exit_code = exit_code_of(status);
  return result;
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && running()) stop(SIGKILL, Ms(5000));
  if (out_fd_ >= 0) close(out_fd_);
}

bool ServerProcess::start(const std::filesystem::path& binary,
                          const std::filesystem::path& data_dir,
                          const std::vector<std::string>& extra, Ms timeout) {
  std::vector<std::string> argv = {
      binary.string(), "serve",          "--port", "0", "--ssh-port", "0", "--web-port", "0",
      "--data",        data_dir.string()};
  argv.insert(argv.end(), extra.begin(), extra.end());
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return false;
  std::filesystem::create_directories(data_dir);
  int err =
      open((data_dir / "serve.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = spawn(argv, -1, out[1], err);
  close(out[1]);
  if (err >= 0) close(err);
  out_fd_ = out[0];
  if (pid_ < 0) return error_ = "cannot start " + binary.string(), false;
  auto deadline = Clock::now() + timeout;
  std::string text;
  // The listener lines come in one write; wait for the last to end.
  while (text.empty() || text.back() != '\n') {
    if (Clock::now() >= deadline) return error_ = "the server said nothing in time", false;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return error_ = "the server exited before listening", false;
    text.append(buf, static_cast<size_t>(n));
  }
  line_ = text.substr(0, text.find('\n'));
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    size_t colon = line.rfind(':');
    size_t open = line.rfind(" (");
    if (line.rfind("listening on ", 0) != 0 || colon == std::string::npos) {
      if (at == 0) return error_ = "unexpected first line: " + line_, false;
      break;  // not a listener's line: kept for later_output()
    }
    std::string kind = open != std::string::npos && line.back() == ')'
                           ? line.substr(open + 2, line.size() - open - 3)
                           : "";
    ports_[kind] = std::atoi(line.c_str() + colon + 1);
    if (at == 0) port_ = ports_[kind];
    at = end + 1;
  }
  later_ = text.substr(text.find('\n') + 1);  // the other listeners' lines too
  return port_ > 0;
}

int ServerProcess::port_of(const std::string& kind) const {
  auto it = ports_.find(kind);
  return it == ports_.end() ? 0 : it->second;
}

bool ServerProcess::running() {
  if (pid_ <= 0) return false;
  pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int ServerProcess::stop(int signal_number, Ms timeout) {
  if (pid_ <= 0) return exit_code_of(status_);
  kill(pid_, signal_number);
  int status = 0;
  int code = -1;
  if (wait_until(pid_, &status, Clock::now() + timeout)) {
    code = exit_code_of(status);
  } else {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  // Whatever else reached standard output (there should be nothing).
  if (out_fd_ >= 0) {
    char buf[512];
    ssize_t n;
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    while ((n = read(out_fd_, buf, sizeof buf)) > 0) later_.append(buf, static_cast<size_t>(n));
    close(out_fd_);
    out_fd_ = -1;
  }
  return code;
}

}  // namespace quindora::testing
