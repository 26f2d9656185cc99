// quindora_pgtest: starts and stops the throwaway PostgreSQL cluster the
// tests share.
//
//   quindora_pgtest start --owner PID|parent --out FILE
//     Sweeps clusters whose watchdog is gone, makes a new cluster in
//     /tmp/quindora-pg-XXXXXX (as the system user quindora-test when run as
//     root, since initdb refuses root), starts it listening only on a Unix
//     socket in that folder, writes its libpq connection string to FILE and
//     exits. A watchdog process stays behind: it stops the server and
//     removes the folder when the owner process ends (however it ends), when
//     the server ends, or on SIGTERM.
//   quindora_pgtest stop --file FILE
//     Stops the cluster FILE names (through its watchdog) and removes FILE.
//
// A separate program rather than code in the test binaries: the watchdog
// forks, which is only safe from a single-threaded process.
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kBinDir = "/usr/lib/postgresql/15/bin";
constexpr const char* kSystemUser = "quindora-test";
constexpr const char* kDbUser = "quindora";
constexpr const char* kPrefix = "quindora-pg-";
constexpr const char* kComm = "quindora_pgtest";  // our own /proc/PID/comm

int pidfd_open(pid_t pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool alive_as(pid_t pid, const std::string& comm) {
  if (pid <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return in && name.rfind(comm.substr(0, 15), 0) == 0;
}

pid_t read_pid(const fs::path& file) {
  std::ifstream in(file);
  long pid = 0;
  in >> pid;
  return in && pid > 0 && pid < 1 << 30 ? static_cast<pid_t>(pid) : -1;
}

// Blocks until the process behind the pidfd exits, or the limit passes.
bool wait_exit(int pidfd, int limit_ms) {
  pollfd p{pidfd, POLLIN, 0};
  int r;
  do r = poll(&p, 1, limit_ms);
  while (r < 0 && errno == EINTR);
  return r > 0;
}

struct User {
  uid_t uid = 0;
  gid_t gid = 0;
  bool switch_to = false;
};

// The user the server runs as: ourselves, or the system user when root.
bool pick_user(User& user, std::string& error) {
  if (geteuid() != 0) {
    user = {geteuid(), getegid(), false};
    return true;
  }
  passwd* pw = getpwnam(kSystemUser);
  if (pw == nullptr) {
    // Two runs may race to create it; the loser finds it made.
    std::string cmd = std::string("useradd --system --user-group --no-create-home ") +
                      "--home-dir /nonexistent --shell /usr/sbin/nologin " + kSystemUser +
                      " >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    (void)rc;
    pw = getpwnam(kSystemUser);
  }
  if (pw == nullptr) return error = std::string("cannot create the user ") + kSystemUser, false;
  user = {pw->pw_uid, pw->pw_gid, true};
  return true;
}

// In a forked child: becomes the user, moves into dir, sends output to log.
void become(const User& user, const fs::path& dir, const fs::path& log) {
  int null = open("/dev/null", O_RDONLY);
  int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  dup2(null, 0);
  dup2(out, 1);
  dup2(out, 2);
  if (user.switch_to) {
    if (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) _exit(126);
  }
  if (chdir(dir.c_str()) != 0) _exit(126);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

pid_t spawn_as(const User& user, const fs::path& dir, const fs::path& log,
               const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  become(user, dir, log);
  // The server's settings come from its own files, not ours.
  for (const char* name : {"PGDATA", "PGHOST", "PGPORT", "PGUSER", "PGDATABASE", "PGOPTIONS"}) {
    unsetenv(name);
  }
  execv(args[0], args.data());
  _exit(127);
}

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string conninfo_of(const fs::path& dir) {
  return "host=" + dir.string() + " port=5432 user=" + kDbUser;
}

// True when `file` holds a whole line: start() writes the folder's first
// owner just after mkdtemp, and a sweep must not take a folder in that gap.
bool written_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return !text.empty() && text.back() == '\n';
}

// Stops a cluster nobody watches any more and removes its folder. A folder
// whose owner is not yet written is being made by another start: left be.
void sweep_one(const fs::path& dir) {
  if (!written_whole(dir / "watchdog.pid")) return;
  if (alive_as(read_pid(dir / "watchdog.pid"), kComm)) return;
  pid_t server = read_pid(dir / "data" / "postmaster.pid");
  if (alive_as(server, "postgres")) {
    int fd = pidfd_open(server);
    kill(server, SIGQUIT);
    if (fd >= 0) {
      if (!wait_exit(fd, 20000)) kill(server, SIGKILL);
      close(fd);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

void sweep_stale() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/tmp", ec)) {
    if (entry.path().filename().string().rfind(kPrefix, 0) == 0 && entry.is_directory(ec)) {
      sweep_one(entry.path());
    }
  }
}

// The watchdog's life: start the server, report readiness on `ready`, then
// wait for the owner, the server or a signal, and clean up.
[[noreturn]] void watchdog(const User& user, const fs::path& dir, pid_t owner, int ready) {
  setsid();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&mask, s);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int sigfd = signalfd(-1, &mask, SFD_CLOEXEC);
  int owner_fd = pidfd_open(owner);
  auto finish = [&](pid_t server, int server_fd) {
    if (server > 0) {
      kill(server, SIGINT);  // fast shutdown: sessions are cut, nothing is kept
      if (!wait_exit(server_fd, 30000)) kill(server, SIGQUIT);
      if (!wait_exit(server_fd, 10000)) kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    _exit(0);
  };
  if (owner_fd < 0 || sigfd < 0) finish(-1, -1);
  pid_t server = spawn_as(user, dir, dir / "server.log",
                          {std::string(kBinDir) + "/postgres", "-D", (dir / "data").string()});
  int server_fd = server > 0 ? pidfd_open(server) : -1;
  if (server_fd < 0) finish(-1, -1);
  // Ready when it answers; a server that exits or never answers fails.
  std::string info = conninfo_of(dir) + " dbname=postgres";
  bool up = false;
  for (int i = 0; i < 6000 && !up; ++i) {
    up = PQping(info.c_str()) == PQPING_OK;
    if (!up && wait_exit(server_fd, 20)) break;
  }
  if (!up) {
    ssize_t n = write(ready, "fail\n", 5);
    (void)n;
    close(ready);
    finish(server, server_fd);
  }
  ssize_t n = write(ready, "ok\n", 3);
  (void)n;
  close(ready);
  pollfd fds[3] = {{owner_fd, POLLIN, 0}, {server_fd, POLLIN, 0}, {sigfd, POLLIN, 0}};
  while (true) {
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) {
      waitpid(server, nullptr, 0);
      finish(-1, -1);
    }
    if (fds[0].revents != 0 || fds[2].revents != 0) break;
  }
  finish(server, server_fd);
  _exit(0);
}

int start(pid_t owner, const fs::path& out) {
  sweep_stale();
  User user;
  std::string error;
  if (!pick_user(user, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::string pattern = std::string("/tmp/") + kPrefix + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path dir = pattern;
  // Ours until the watchdog takes over: a sweep by another run leaves it be.
  { std::ofstream(dir / "watchdog.pid") << getpid() << "\n"; }
  if (chown(dir.c_str(), user.uid, user.gid) != 0 || chmod(dir.c_str(), 0700) != 0) {
    std::perror("chown");
    fs::remove_all(dir);
    return 1;
  }
  pid_t initdb =
      spawn_as(user, dir, dir / "initdb.log",
               {std::string(kBinDir) + "/initdb", "-D", (dir / "data").string(), "-U", kDbUser,
                "--auth=trust", "-E", "UTF8", "--no-locale", "--no-sync", "--no-instructions"});
  int status = 0;
  if (initdb < 0 || waitpid(initdb, &status, 0) != initdb || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "initdb failed:\n%s\n", slurp(dir / "initdb.log").c_str());
    fs::remove_all(dir);
    return 1;
  }
  // Only the socket in the folder; durability is not wanted for throwaway data.
  {
    std::ofstream conf(dir / "data" / "postgresql.conf", std::ios::app);
    conf << "\nlisten_addresses = ''\nunix_socket_directories = '" << dir.string() << "'\n"
         << "port = 5432\nmax_connections = 200\nshared_buffers = 32MB\n"
         << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return 1;
  pid_t dog = fork();
  if (dog < 0) return 1;
  if (dog == 0) {
    close(ready[0]);
    watchdog(user, dir, owner, ready[1]);
  }
  close(ready[1]);
  {
    std::ofstream(dir / "watchdog.new") << dog << "\n";
    fs::rename(dir / "watchdog.new", dir / "watchdog.pid");
  }
  std::string answer;
  char buf[16];
  ssize_t n;
  while ((n = read(ready[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) answer.append(buf, static_cast<size_t>(n));
  }
  if (answer != "ok\n") {
    std::fprintf(stderr, "the server did not start:\n%s\n", slurp(dir / "server.log").c_str());
    return 1;
  }
  fs::path temp = out.string() + ".new";
  { std::ofstream(temp) << conninfo_of(dir) << "\n"; }
  fs::rename(temp, out);
  std::printf("%s\n", conninfo_of(dir).c_str());
  return 0;
}

int stop(const fs::path& file) {
  std::string line;
  {
    std::ifstream in(file);
    std::getline(in, line);
  }
  std::error_code ec;
  fs::remove(file, ec);
  if (line.rfind("host=", 0) != 0) return 0;
  fs::path dir = line.substr(5, line.find(' ') - 5);
  if (dir.parent_path() != "/tmp" || dir.filename().string().rfind(kPrefix, 0) != 0) return 0;
  pid_t dog = read_pid(dir / "watchdog.pid");
  if (!alive_as(dog, kComm)) {
    sweep_one(dir);
    return 0;
  }
  int fd = pidfd_open(dog);
  kill(dog, SIGTERM);
  if (fd >= 0) wait_exit(fd, 60000);
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: quindora_pgtest start --owner PID|parent --out FILE\n"
               "       quindora_pgtest stop --file FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "start") == 0 && std::strcmp(argv[2], "--owner") == 0 &&
      std::strcmp(argv[4], "--out") == 0) {
    pid_t owner =
        std::strcmp(argv[3], "parent") == 0 ? getppid() : static_cast<pid_t>(std::atol(argv[3]));
    if (owner <= 0) return usage();
    return start(owner, argv[5]);
  }
  if (argc == 4 && std::strcmp(argv[1], "stop") == 0 && std::strcmp(argv[2], "--file") == 0) {
    return stop(argv[3]);
  }
  return usage();
}
