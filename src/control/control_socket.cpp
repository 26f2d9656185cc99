#include "control/control_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace quindora::control {

namespace {

using stream = asio::local::stream_protocol;
using server::error_code;

constexpr int kMaxSessions = 32;
// A peer that connects and says nothing is not waited for long.
constexpr std::chrono::seconds kRequestTime{10};
// How long the command line waits for an answer: the server's batches
// wait on a busy disk at worst.
constexpr int kReplyMs = 120000;

// A socket's name as the kernel takes it. A path longer than a socket
// address holds is reached through the open folder instead
// (/proc/self/fd/N/NAME), which stays open as long as this does.
class SocketName {
 public:
  explicit SocketName(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.size() < sizeof(sockaddr_un{}.sun_path)) {
      name_ = text;
      return;
    }
    std::filesystem::path folder = path.parent_path();
    dir_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir_ >= 0) name_ = "/proc/self/fd/" + std::to_string(dir_) + "/" + path.filename().string();
  }
  ~SocketName() {
    if (dir_ >= 0) ::close(dir_);
  }
  SocketName(const SocketName&) = delete;
  SocketName& operator=(const SocketName&) = delete;
  // Empty when the folder could not be opened.
  const std::string& text() const { return name_; }

 private:
  std::string name_;
  int dir_ = -1;
};

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Whether a peer of `uid` may use the socket: the server's own user, or
// root, who runs the sysop's commands for any.
bool peer_allowed(uid_t uid) {
  return uid == ::geteuid() || uid == 0;
}

std::string refusal_frame() {
  Reply r;
  r.exit_code = 1;
  r.err = "quindora: the server takes commands only from its own user\n";
  return encode(r);
}

}  // namespace

// One peer: its request read, handed on, and answered; then the end.
class ControlListener::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ControlListener& owner, stream::socket socket)
      : owner_(owner), alive_(owner.alive_), socket_(std::move(socket)), timer_(owner.io_) {
    ++owner_.sessions_;
  }
  ~Session() {
    if (!alive_.lock()) return;
    // One was waiting for room: it is taken now.
    if (owner_.sessions_-- == kMaxSessions && owner_.acceptor_.is_open()) owner_.accept();
  }

  void start() {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 ||
        !peer_allowed(cred.uid)) {
      owner_.log_("control socket: a command from user " + std::to_string(cred.uid) +
                  " was refused");
      // Refused after its request is read, never run: closing on a request
      // not yet read would reset the link before the refusal is read.
      refused_ = true;
    }
    timer_.expires_after(kRequestTime);
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec && !self->asked_) self->close();
    });
    asio::async_read(socket_, asio::buffer(header_),
                     [self = shared_from_this()](error_code ec, size_t) {
                       if (!ec) self->read_payload();
                     });
  }

 private:
  void read_payload() {
    uint32_t n = frame_length(header_.data());
    if (n > kMaxRequest) return close();
    payload_.resize(n);
    asio::async_read(socket_, asio::buffer(payload_),
                     [self = shared_from_this()](error_code ec, size_t) {
                       if (!ec) self->handle();
                     });
  }

  void handle() {
    asked_ = true;
    timer_.cancel();
    std::optional<Request> request = decode_request(payload_);
    payload_.clear();
    if (!request || !alive_.lock()) return close();
    if (refused_) return write(refusal_frame());
    // The answer holds the session: nothing else waits on it meanwhile.
    owner_.handler_(std::move(*request),
                    [self = shared_from_this()](Reply reply) { self->write(encode(reply)); });
  }

  // The reply, then the end; the session lives until it is written.
  void write(std::string frame) {
    if (answered_) return;
    answered_ = true;
    out_ = std::move(frame);
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](error_code, size_t) { self->close(); });
  }

  void close() {
    error_code ignored;
    timer_.cancel();
    socket_.shutdown(stream::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

  ControlListener& owner_;
  std::weak_ptr<int> alive_;
  stream::socket socket_;
  asio::steady_timer timer_;
  std::array<unsigned char, kFrameHeader> header_{};
  std::string payload_;
  std::string out_;
  bool asked_ = false;
  bool answered_ = false;
  bool refused_ = false;  // the peer is not the server's own user (or root)
};

ControlListener::ControlListener(asio::io_context& io, Handler handler, Log log)
    : io_(io), handler_(std::move(handler)), log_(std::move(log)), acceptor_(io) {}

ControlListener::~ControlListener() {
  stop();
}

bool ControlListener::listen(const std::filesystem::path& data_dir, std::string* error) {
  std::filesystem::path target = data_dir / kSocketName;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
    *error = target.string() + " is in the way: it is not a socket";
    return false;
  }
  // Made in a folder nobody else may enter, given its mode there and only
  // then moved into place, so that it is never reachable with another.
  std::string private_dir = (data_dir / ".control-XXXXXX").string();
  if (::mkdtemp(private_dir.data()) == nullptr) {
    *error = system_error("cannot make a folder for the control socket in " + data_dir.string());
    return false;
  }
  std::filesystem::path made = std::filesystem::path(private_dir) / kSocketName;
  auto fail = [&](const std::string& what) {
    *error = what;
    error_code ignored;
    acceptor_.close(ignored);
    ::unlink(made.c_str());
    ::rmdir(private_dir.c_str());
    return false;
  };
  SocketName name(made);
  if (name.text().empty()) return fail(system_error("cannot open " + data_dir.string()));
  error_code ec;
  acceptor_.open(stream(), ec);
  if (!ec) acceptor_.bind(stream::endpoint(name.text()), ec);
  if (ec) return fail("cannot make the control socket " + target.string() + ": " + ec.message());
  if (::chmod(made.c_str(), S_IRUSR | S_IWUSR) != 0) {
    return fail(system_error("cannot restrict the control socket"));
  }
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return fail("cannot listen on the control socket: " + ec.message());
  // Replaces a dead server's socket in one step.
  if (::rename(made.c_str(), target.c_str()) != 0) {
    return fail(system_error("cannot put the control socket at " + target.string()));
  }
  ::rmdir(private_dir.c_str());
  if (::lstat(target.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
  }
  path_ = target;
  accept();
  return true;
}

void ControlListener::stop() {
  if (!acceptor_.is_open()) return;
  error_code ignored;
  acceptor_.close(ignored);
  // Only our own: a later server's socket under the same name stays.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) {
    ::unlink(path_.c_str());
  }
}

void ControlListener::accept() {
  acceptor_.async_accept(
      [this, alive = std::weak_ptr<int>(alive_)](error_code ec, stream::socket socket) {
        if (!alive.lock() || !acceptor_.is_open()) return;
        if (!ec) std::make_shared<Session>(*this, std::move(socket))->start();
        // At the most, the next peers wait in the socket's backlog until a
        // session ends.
        if (sessions_ < kMaxSessions) accept();
      });
}

// ---- the asking side ----------------------------------------------------------

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Waits for the socket and reads exactly n bytes; false on end, error or
// time-out (with *error).
bool read_exactly(int fd, char* to, size_t n, std::chrono::steady_clock::time_point until,
                  std::string* error) {
  while (n > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      *error = "the server did not answer in time";
      return false;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return *error = system_error("cannot wait for the server"), false;
    if (ready == 0) continue;
    ssize_t got = ::read(fd, to, n);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return *error = system_error("cannot read the server's answer"), false;
    if (got == 0) return *error = "the server ended the exchange without an answer", false;
    to += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

Asked ask_server(const std::filesystem::path& data_dir, const Request& request, Reply* reply,
                 std::string* error) {
  std::filesystem::path path = data_dir / kSocketName;
  struct stat st {};
  struct stat folder {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return Asked::kNoServer;
  // Root asks a server of the folder's owner; anyone else only their own.
  bool root = ::geteuid() == 0;
  auto trusted = [&](uid_t uid) {
    return uid == ::geteuid() ||
           (root && ::stat(data_dir.c_str(), &folder) == 0 && uid == folder.st_uid);
  };
  if (!trusted(st.st_uid)) {
    *error = path.string() + " belongs to another user";
    return Asked::kFailed;
  }
  SocketName name(path);
  if (name.text().empty())
    return *error = system_error("cannot open " + data_dir.string()), Asked::kFailed;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return *error = system_error("cannot make a socket"), Asked::kFailed;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (name.text().size() >= sizeof address.sun_path) {
    *error = "the control socket's name is too long";
    return Asked::kFailed;
  }
  std::memcpy(address.sun_path, name.text().data(), name.text().size());
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // A dead server's socket, or one gone meanwhile.
    if (errno == ECONNREFUSED || errno == ENOENT) return Asked::kNoServer;
    *error = system_error("cannot reach the server through " + path.string());
    return Asked::kFailed;
  }
  // The request may carry a password's hash: only to the server's own user.
  ucred cred{};
  socklen_t size = sizeof cred;
  if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || !trusted(cred.uid)) {
    *error = "the process behind " + path.string() + " is another user's";
    return Asked::kFailed;
  }
  std::string frame = encode(request);
  for (size_t sent = 0; sent < frame.size();) {
    ssize_t n = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      return *error = system_error("cannot send the command to the server"), Asked::kFailed;
    sent += static_cast<size_t>(n);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyMs);
  std::array<char, kFrameHeader> header{};
  if (!read_exactly(fd.get(), header.data(), header.size(), until, error)) return Asked::kFailed;
  uint32_t n = frame_length(reinterpret_cast<const unsigned char*>(header.data()));
  if (n > kMaxReply) return *error = "the server's answer is too long", Asked::kFailed;
  std::string payload(n, '\0');
  if (!read_exactly(fd.get(), payload.data(), n, until, error)) return Asked::kFailed;
  std::optional<Reply> got = decode_reply(payload);
  if (!got) return *error = "the server's answer could not be read", Asked::kFailed;
  *reply = std::move(*got);
  return Asked::kAnswered;
}

}  // namespace quindora::control
