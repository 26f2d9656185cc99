// What a stranger reaches over SSH: the real listener's link (libssh's
// server side as the host sets it up) over a socket pair, as a connection
// it accepted, with the host's side wired as the server's connection wires
// it: the channel's bytes go to the line discipline (raw framing), window
// sizes beside them, lines are answered and output goes back through the
// link. The entry point is the libFuzzer one, so the same body runs under a
// fuzzing engine (-DQUINDORA_FUZZ=ON with clang) and here over the kept
// corpus and its mutations.
//
// Why two kinds of input: after the key exchange every packet is
// encrypted under keys fresh to each connection, so raw bytes reach only
// the version line, the key exchange's packets and the first packet after
// it (which fails to decrypt). What comes after log-in is reached through
// a real libssh client in this process, on the other end of the pair: the
// input is then a script of what that client does (log-in, channel,
// requests, typed bytes), and libssh makes each step a well-formed packet.
// Both ends are nonblocking and driven here in turns until neither has
// anything left to do, a bounded number of them; no step waits on a timer.
//
// Raw input: any first byte but 'C'. The bytes up to the first line end
// (the version line) are sent, then the rest once the link has done all it
// can, then the end of input.
//
// Script: 'C', then one action a line (see Script::act for the letters).
#include <fcntl.h>
#include <libssh/libssh.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/utf8.h"
#include "net/ssh_listener.h"
#include "net/telnet_session.h"

// An engine knows only crashes: a broken promise aborts, saying which.
#define SSH_FUZZ_CHECK(promise)                                                     \
  do {                                                                              \
    if (!(promise)) {                                                               \
      std::fprintf(stderr, "ssh fuzz: %s broken at line %d\n", #promise, __LINE__); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace {

using quindora::server::error_code;
using quindora::server::Link;
using quindora::server::SshGate;
using quindora::server::SshLink;
using quindora::server::SshListener;
using quindora::server::TelnetSession;
namespace asio = quindora::server::asio;
namespace utf8 = quindora::host::utf8;

// The one account: its password, and the client's key it holds.
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "secret99";
// Password failures after which the host gives up on a connection.
constexpr int kPasswordTries = 3;
// Turns of both ends one step may take; far beyond what any needs.
constexpr int kMaxTurns = 5000;
// Largest block the script's 'B' types (four at most an input), and the
// host's "flood" sends.
constexpr size_t kMaxBlock = 64 * 1024;

// What the inputs of this process reached.
struct Figures {
  int raw = 0, scripts = 0;
  std::set<int> server_packets;  // message numbers the host sent in the clear
  int logins_by_password = 0, logins_by_key = 0, signups = 0;
  int refused_requests = 0;  // requests the client saw refused
  int resizes = 0;
  int lines = 0;
  size_t typed = 0;     // bytes the host took from shells
  int host_closes = 0;  // the host ended the connection
  int link_failures = 0;
};
Figures figures;

// The host's plain packets after its version line, up to NEWKEYS (the rest
// is encrypted): the version line names no version, and the offer holds
// no empty name and nothing the host means never to offer.
void check_host_answer(const std::string& answer) {
  if (answer.empty()) return;
  size_t line = answer.find("\r\n");
  if (line == std::string::npos) return;  // cut by the link's end
  SSH_FUZZ_CHECK(answer.substr(0, line) == "SSH-2.0-Quindora");
  auto be32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(answer[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(answer[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(answer[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(answer[at + 3]));
  };
  for (size_t at = line + 2; at + 6 <= answer.size();) {
    size_t length = be32(at);
    if (length > answer.size() - at - 4) break;
    int type = static_cast<unsigned char>(answer[at + 5]);
    figures.server_packets.insert(type);
    if (type == 20) {  // KEXINIT: a cookie, then ten name lists
      size_t end = at + 4 + length - static_cast<unsigned char>(answer[at + 4]);
      size_t p = at + 6 + 16;
      for (int i = 0; i < 10; ++i) {
        SSH_FUZZ_CHECK(p + 4 <= end);
        size_t n = be32(p);
        SSH_FUZZ_CHECK(n <= end - p - 4);
        std::string names = answer.substr(p + 4, n);
        p += 4 + n;
        // Only the languages may be an empty list; no list holds an empty name.
        SSH_FUZZ_CHECK(i >= 8 || !names.empty());
        SSH_FUZZ_CHECK(names.empty() || (names.front() != ',' && names.back() != ',' &&
                                         names.find(",,") == std::string::npos));
        SSH_FUZZ_CHECK(names.find("nistp") == std::string::npos &&
                       names.find("zlib") == std::string::npos);
        if (i == 4 || i == 5) {  // the MACs authenticate the ciphertext
          for (size_t q = 0; q < names.size();) {
            size_t e = std::min(names.find(',', q), names.size());
            SSH_FUZZ_CHECK(names.substr(q, e - q).find("-etm@") != std::string::npos);
            q = e + 1;
          }
        }
        if (i == 6 || i == 7) SSH_FUZZ_CHECK(names == "none");  // no compression
      }
    }
    if (type == 21) break;  // NEWKEYS: what follows is encrypted
    at += 4 + length;
  }
}

// The host's side of one connection, as the server's connection is: the
// link's bytes and sizes go to the line discipline, whose lines get an
// answer; one send at a time, the rest queued.
struct Host : Link::Events, TelnetSession::Listener {
  asio::io_context& io;
  std::shared_ptr<SshLink> link;
  TelnetSession telnet{this, TelnetSession::Framing::kRaw};
  std::string took;  // every byte the link reported
  std::string out;   // every byte handed to the link
  std::string queue;
  bool writing = false, closing = false, closed = false;
  bool shell = false;

  explicit Host(asio::io_context& context) : io(context) {}

  void close_now() {
    if (closed) return;
    closed = true;
    link->close();
  }
  void write() {
    if (writing || closed || queue.empty()) return;
    writing = true;
    std::string bytes;
    bytes.swap(queue);
    out += bytes;
    link->send(std::move(bytes));
  }

  // Link::Events
  void received(std::string_view bytes) override {
    SSH_FUZZ_CHECK(shell);  // nothing reaches the host before the shell
    SSH_FUZZ_CHECK(!closed);
    took.append(bytes);
    figures.typed += bytes.size();
    if (!closing) telnet.receive(bytes);
  }
  void resized(int width, int height) override {
    SSH_FUZZ_CHECK(!closed);
    ++figures.resizes;
    telnet.set_window(width, height);
  }
  void sent() override {
    SSH_FUZZ_CHECK(writing && !closed);
    writing = false;
    if (!queue.empty()) {
      write();
    } else if (closing) {
      ++figures.host_closes;
      close_now();
    }
  }
  void failed() override {
    SSH_FUZZ_CHECK(!closed);
    ++figures.link_failures;
    writing = false;
    close_now();
  }

  // TelnetSession::Listener
  void send_bytes(std::string_view bytes) override {
    if (closed) return;
    queue.append(bytes);
    // Written once the pass is over, as the server does.
    asio::post(io, [this] { write(); });
  }
  void line(std::string_view text) override {
    SSH_FUZZ_CHECK(text.size() <= static_cast<size_t>(telnet.input_limit()));
    for (std::string_view rest = text; !rest.empty();) {
      utf8::Decoded d = utf8::decode(rest);
      SSH_FUZZ_CHECK(d.valid && !utf8::is_control(d.code));
      rest.remove_prefix(d.length);
    }
    ++figures.lines;
    if (closing) return;
    if (text == "bye") {
      telnet.send_text("goodbye\r\n");
      closing = true;
    } else if (text == "flood") {
      telnet.send_text(std::string(kMaxBlock, '#') + "\r\n");
    } else if (text.substr(0, 5) == "limit") {
      telnet.set_input_limit(std::atoi(std::string(text.substr(5)).c_str()));
    } else {
      // A password prompt follows a line that asks for it, as in the
      // log-in dialogue.
      telnet.set_hidden(text == "password");
      telnet.send_text(std::string(text) + "\r\n> ");
    }
  }
  void window_size(int width, int height) override { SSH_FUZZ_CHECK(width >= 0 && height >= 0); }
};

struct Harness : SshGate {
  asio::io_context io;
  std::unique_ptr<SshListener> listener;
  std::filesystem::path folder;
  Host* host = nullptr;  // the connection of the input being run
  ssh_key client_key = nullptr;
  std::string client_blob;  // its public half, base64
  // What the gate let in during this input.
  std::set<std::string> passed;
  int password_failures = 0;

  Harness() {
    ssh_init();
    folder = std::filesystem::temp_directory_path() / "ssh-fuzz-XXXXXX";
    std::string name = folder.string();
    SSH_FUZZ_CHECK(mkdtemp(name.data()) != nullptr);
    folder = name;
    listener = std::make_unique<SshListener>(
        io, *this, [this](std::shared_ptr<SshLink> link, const std::string&) {
          SSH_FUZZ_CHECK(host != nullptr && host->link == nullptr);
          host->link = std::move(link);
          host->telnet.guess_character_set(host->link->terminal_type());
          host->telnet.start();
          host->link->start(host);
        });
    std::string error;
    // Port 0: whatever the system gives; nothing connects to it.
    SSH_FUZZ_CHECK(listener->listen("127.0.0.1", 0, folder / "host_key", &error));
    listener->stop();
    SSH_FUZZ_CHECK(ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &client_key) == SSH_OK);
    char* blob = nullptr;
    SSH_FUZZ_CHECK(ssh_pki_export_pubkey_base64(client_key, &blob) == SSH_OK);
    client_blob = blob;
    ssh_string_free_char(blob);
  }

  // SshGate, answering as the host's log-in rules would, on the loop.
  void check_password(const Link* link, const std::string& user, std::string password,
                      std::function<void(bool ok, bool last)> done) override {
    SSH_FUZZ_CHECK(host != nullptr && link == host->link.get());
    bool ok = user == kUser && password == kPassword;
    if (ok) passed.insert(user);
    bool last = !ok && ++password_failures >= kPasswordTries;
    asio::post(io, [done = std::move(done), ok, last] { done(ok, last); });
  }
  bool key_allowed(const std::string& user, const std::string& type,
                   const std::string& blob) override {
    bool ok = user == kUser && type == "ssh-ed25519" && blob == client_blob;
    if (ok) passed.insert(user);
    return ok;
  }
  void shell_opened(const Link* link, const std::string& user, bool signup) override {
    SSH_FUZZ_CHECK(host != nullptr && link == host->link.get() && !host->shell);
    // Only a user the gate let in, or one come to sign up, gets a shell.
    SSH_FUZZ_CHECK(signup ? user.empty() : passed.count(user) == 1);
    SSH_FUZZ_CHECK(host->link->terminal_type().size() <= 64);  // kept short whatever was told
    host->shell = true;
    if (signup) ++figures.signups;
  }
};

Harness& harness() {
  static Harness* h = [] {
    auto* made = new Harness;  // kept to the end: handlers may still refer to it
    // The host key is read at the first connection; the folder goes at exit.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(harness().folder, ec);
    });
    return made;
  }();
  return *h;
}

// Bytes written at `fd` that its peer has not read.
int queued(int fd) {
  int n = 0;
  SSH_FUZZ_CHECK(ioctl(fd, SIOCOUTQ, &n) == 0);
  return n;
}
// Bytes for `fd` to read.
int unread(int fd) {
  int n = 0;
  SSH_FUZZ_CHECK(ioctl(fd, FIONREAD, &n) == 0);
  return n;
}

// One connection's two ends: the host's link on fds[0], the peer on fds[1].
struct Pair {
  Harness& h;
  Host host;
  int fds[2] = {-1, -1};
  std::weak_ptr<SshLink> weak;

  explicit Pair(Harness& harness) : h(harness), host(harness.io) {
    SSH_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) == 0);
    h.host = &host;
    h.passed.clear();
    h.password_failures = 0;
    error_code ec;
    asio::ip::tcp::socket server(h.io);
    server.assign(asio::ip::tcp::v4(), fds[0], ec);
    SSH_FUZZ_CHECK(!ec);
    h.io.restart();
    h.listener->serve(std::move(server), "192.0.2.1");
    SSH_FUZZ_CHECK(host.link != nullptr);
    weak = host.link;
  }

  // Once the peer has gone: the link reports it, and then, the host's
  // reference dropped, nothing of it is left on the loop.
  ~Pair() {
    for (int turn = 0; !host.closed; ++turn) {
      SSH_FUZZ_CHECK(turn < kMaxTurns);  // a peer that left ends the link
      h.io.poll();
    }
    host.link.reset();
    for (int turn = 0; !weak.expired(); ++turn) {
      SSH_FUZZ_CHECK(turn < kMaxTurns);
      h.io.poll();
    }
    while (h.io.poll() > 0) {
    }
    h.host = nullptr;
  }
};

// Raw bytes from a stranger, before any key is agreed.
int raw_input(const uint8_t* data, size_t size) {
  ++figures.raw;
  Harness& h = harness();
  std::string answer;
  {
    Pair pair(h);
    int peer = pair.fds[1];
    auto read_answer = [&] {
      char buffer[4096];
      ssize_t n;
      bool any = false;
      while ((n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
        any = true;
      }
      return any;
    };
    // Sends the piece, then turns until the link has read it all and has
    // nothing left to run (two quiet turns: a handler one made ready runs
    // in the next).
    auto send = [&](std::string_view piece) {
      for (int turn = 0, quiet = 0; quiet < 2; ++turn) {
        SSH_FUZZ_CHECK(turn < kMaxTurns);
        if (!piece.empty()) {
          ssize_t n = ::send(peer, piece.data(), piece.size(), MSG_NOSIGNAL);
          if (n > 0) piece.remove_prefix(static_cast<size_t>(n));
          if (n < 0 && errno != EAGAIN) piece = {};  // the link has gone
        }
        bool busy = h.io.poll() > 0;
        busy = read_answer() || busy;
        quiet = !busy && piece.empty() && (pair.host.closed || queued(peer) == 0) ? quiet + 1 : 0;
      }
    };
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t line = input.find('\n');
    size_t first = line == std::string_view::npos ? input.size() : line + 1;
    send(input.substr(0, first));
    send(input.substr(first));
    shutdown(peer, SHUT_WR);
    for (int turn = 0; !pair.host.closed; ++turn) {
      SSH_FUZZ_CHECK(turn < kMaxTurns);  // the end of input ends the link
      h.io.poll();
      read_answer();
    }
    SSH_FUZZ_CHECK(!pair.host.shell && pair.host.took.empty());
    ::close(peer);
  }
  check_host_answer(answer);
  return 0;
}

// A real libssh client on the peer's end, doing what the script says.
class Script {
 public:
  explicit Script(Harness& h) : h_(h), pair_(h) {
    session_ = ssh_new();
    SSH_FUZZ_CHECK(session_ != nullptr);
    int fd = pair_.fds[1];
    bool no = false;
    int verbosity = SSH_LOG_NOLOG;
    SSH_FUZZ_CHECK(ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity) == SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_HOST, "fuzz.example") == SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_USER, kUser) == SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") == SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") ==
                       SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_HOSTKEYS, "ssh-ed25519") == SSH_OK &&
                   ssh_options_set(session_, SSH_OPTIONS_FD, &fd) == SSH_OK);
    ssh_set_blocking(session_, 0);
    event_ = ssh_event_new();
    // ssh_connect() reads and writes itself until it is done.
    int rc = ssh_connect(session_);
    for (int n = 0; rc == SSH_AGAIN; ++n) {
      SSH_FUZZ_CHECK(n < kMaxTurns);
      h_.io.poll();
      rc = ssh_connect(session_);
    }
    connected_ = rc == SSH_OK;
    if (connected_) SSH_FUZZ_CHECK(ssh_event_add_session(event_, session_) == SSH_OK);
    settle();
  }

  // The client leaves; then what the host took and sent is checked.
  ~Script() {
    settle();
    Host& host = pair_.host;
    // Whatever the host sent reached the client, in order, and whatever
    // was typed into the open shell reached the host; all of it unless
    // the link ended first.
    if (channel_ != nullptr && !channel_lost_) {
      SSH_FUZZ_CHECK(host.out.compare(0, got_.size(), got_) == 0);
      SSH_FUZZ_CHECK(host.closed || got_.size() == host.out.size());
    }
    SSH_FUZZ_CHECK(typed_.compare(0, host.took.size(), host.took) == 0);
    SSH_FUZZ_CHECK(host.closed || host.took.size() == typed_.size());
    SSH_FUZZ_CHECK(host.shell || host.took.empty());
    if (connected_) ssh_event_remove_session(event_, session_);
    ssh_event_free(event_);
    for (ssh_channel c : refused_) ssh_channel_free(c);
    // libssh closes the descriptor it was given when the connection
    // breaks, not when it is told to leave: what it still holds is ours.
    int left = ssh_get_fd(session_);
    ssh_disconnect(session_);
    ssh_free(session_);  // frees the channel too
    if (left >= 0 && fcntl(left, F_GETFD) != -1) ::close(left);
  }

  bool connected() const { return connected_; }

  // One action. Letters: n USER (log-in without a method), p USER:PASSWORD,
  // k USER (signed with the account's key), o USER (the key offered, not
  // signed), i USER (keyboard-interactive); c opens a session channel (a second one after the
  // first); t TERM,COLUMNS,ROWS asks for a pty; w COLUMNS,ROWS tells a new size; e NAME=VALUE, x
  // COMMAND, y SUBSYSTEM, X (x11), A (agent), g SIGNAL, b (break) ask for what the host refuses; s
  // asks for the shell; f HOST:PORT opens a forwarding channel; d TEXT types the text and CR, D
  // TEXT the text alone, L a line feed, B K about K KiB of lines; E ends
  // the input, Q closes the channel.
  void act(std::string_view line) {
    if (line.empty() || !connected_) return;
    char op = line[0];
    std::string arg(line.substr(1));
    if (arg.find('\0') != std::string::npos) arg.resize(arg.find('\0'));  // C strings below
    switch (op) {
      case 'n':
        auth([&] { return ssh_userauth_none(session_, arg.c_str()); });
        return;
      case 'p': {
        size_t colon = arg.find(':');
        std::string user = arg.substr(0, colon);
        std::string password = colon == std::string::npos ? "" : arg.substr(colon + 1);
        if (auth([&] { return ssh_userauth_password(session_, user.c_str(), password.c_str()); }))
          ++figures.logins_by_password;
        return;
      }
      case 'k':
        if (auth([&] { return ssh_userauth_publickey(session_, arg.c_str(), h_.client_key); }))
          ++figures.logins_by_key;
        return;
      case 'o':  // success here is only leave to sign
        until(SSH_AUTH_AGAIN,
              [&] { return ssh_userauth_try_publickey(session_, arg.c_str(), h_.client_key); });
        return;
      case 'i':
        auth([&] { return ssh_userauth_kbdint(session_, arg.c_str(), nullptr); });
        return;
      case 'c':
        open([&](ssh_channel c) { return ssh_channel_open_session(c); });
        return;
      case 'f': {
        size_t colon = arg.rfind(':');
        std::string where = arg.substr(0, colon);
        int port = colon == std::string::npos ? 0 : number(arg.substr(colon + 1));
        open([&](ssh_channel c) {
          return ssh_channel_open_forward(c, where.c_str(), port, "127.0.0.1", 4000);
        });
        return;
      }
      default:
        break;
    }
    if (channel_ == nullptr) return;
    switch (op) {
      case 't': {
        size_t second = arg.rfind(',');
        size_t first = second == std::string::npos || second == 0 ? std::string::npos
                                                                  : arg.rfind(',', second - 1);
        std::string term = arg.substr(0, first);
        int columns = first == std::string::npos ? 80 : number(arg.substr(first + 1));
        int rows = second == std::string::npos ? 24 : number(arg.substr(second + 1));
        request(
            [&] { return ssh_channel_request_pty_size(channel_, term.c_str(), columns, rows); });
        return;
      }
      case 'w': {
        size_t comma = arg.find(',');
        int columns = number(arg.substr(0, comma));
        int rows = comma == std::string::npos ? 0 : number(arg.substr(comma + 1));
        ssh_channel_change_pty_size(channel_, columns, rows);
        settle();
        return;
      }
      case 'e': {
        size_t equals = arg.find('=');
        std::string value = equals == std::string::npos ? "" : arg.substr(equals + 1);
        arg.resize(std::min(equals, arg.size()));
        request([&] { return ssh_channel_request_env(channel_, arg.c_str(), value.c_str()); });
        return;
      }
      case 'x':
        request([&] { return ssh_channel_request_exec(channel_, arg.c_str()); });
        return;
      case 'y':
        request([&] { return ssh_channel_request_subsystem(channel_, arg.c_str()); });
        return;
      case 'X':
        request([&] { return ssh_channel_request_x11(channel_, 0, nullptr, nullptr, 0); });
        return;
      case 'A':
        ssh_channel_request_auth_agent(channel_);
        settle();
        return;
      case 'g':
        ssh_channel_request_send_signal(channel_, arg.c_str());
        settle();
        return;
      case 'b':
        ssh_channel_request_send_break(channel_, 100);
        settle();
        return;
      case 's':
        if (request([&] { return ssh_channel_request_shell(channel_); })) shell_ = true;
        return;
      case 'd':
        type(arg + "\r");
        return;
      case 'D':
        type(arg);
        return;
      case 'L':
        type("\n");
        return;
      case 'B': {
        size_t bytes = std::min(
            {static_cast<size_t>(std::max(number(arg), 0)) * 1024, kMaxBlock, block_budget_});
        block_budget_ -= bytes;
        std::string block;
        while (block.size() < bytes) block += "the quick brown fox jumps over the lazy dog\r";
        type(block.substr(0, bytes));
        return;
      }
      case 'E':
        if (ssh_channel_send_eof(channel_) == SSH_OK) ended_ = true;
        settle();
        return;
      case 'Q':
        ssh_channel_close(channel_);
        channel_lost_ = true;
        settle();
        return;
      default:
        return;
    }
  }

 private:
  // A number as the protocol's uint32 carries it, read as the int
  // libssh's calls take.
  static int number(const std::string& text) {
    return static_cast<int>(static_cast<uint32_t>(std::strtoull(text.c_str(), nullptr, 10)));
  }

  // Both ends take a turn: the client reads and writes what it can and
  // reads what the channel holds, the loop runs what is ready. True when
  // either did anything.
  bool turn() {
    bool busy = false;
    if (connected_) {
      size_t before = got_.size();
      ssh_event_dopoll(event_, 0);
      if (channel_ != nullptr && !channel_lost_) {
        char buffer[4096];
        int n;
        while ((n = ssh_channel_read_nonblocking(channel_, buffer, sizeof buffer, 0)) > 0)
          got_.append(buffer, static_cast<size_t>(n));
        while (ssh_channel_read_nonblocking(channel_, buffer, sizeof buffer, 1) > 0) {
        }
      }
      busy = got_.size() != before || (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) != 0;
    }
    // libssh closes its end when the connection breaks; the host's end
    // may be closed too. Bytes either way not yet read keep the turns going.
    int fd = ssh_get_fd(session_);
    if (fd >= 0 && !connected_) {
      char buffer[4096];
      while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) busy = true;
    }
    size_t ran = h_.io.poll();
    busy = ran > 0 || busy;
    return busy || (fd >= 0 && (queued(fd) > 0 || unread(fd) > 0));
  }
  // Turns until neither end has anything left to do.
  void settle() {
    for (int n = 0, quiet = 0; quiet < 2; ++n) {
      SSH_FUZZ_CHECK(n < kMaxTurns);
      quiet = turn() ? 0 : quiet + 1;
    }
  }
  // Calls a nonblocking libssh call until it is done: the answer to any
  // request comes within the turns, unless the link has ended.
  template <typename Call>
  int until(int again, Call call) {
    int rc = call();
    for (int n = 0; rc == again; ++n) {
      if (n >= kMaxTurns) {
        SSH_FUZZ_CHECK(pair_.host.closed);  // a request went unanswered
        return SSH_ERROR;
      }
      turn();
      rc = call();
    }
    settle();
    return rc;
  }
  template <typename Call>
  bool auth(Call call) {
    int rc = until(SSH_AUTH_AGAIN, call);
    if (rc == SSH_AUTH_SUCCESS) authenticated_ = true;
    return rc == SSH_AUTH_SUCCESS;
  }
  template <typename Call>
  void open(Call call) {
    ssh_channel c = ssh_channel_new(session_);
    if (c == nullptr) return;
    if (until(SSH_AGAIN, [&] { return call(c); }) == SSH_OK) {
      // Only one session channel, and only after log-in.
      SSH_FUZZ_CHECK(authenticated_ && channel_ == nullptr);
      channel_ = c;
      return;
    }
    ++figures.refused_requests;
    refused_.push_back(c);
  }
  template <typename Call>
  bool request(Call call) {
    int rc = until(SSH_AGAIN, call);
    if (rc != SSH_OK) ++figures.refused_requests;
    return rc == SSH_OK;
  }
  // Writes the bytes as the window lets them go.
  void type(std::string bytes) {
    if (channel_lost_ || ended_) return;
    std::string_view rest = bytes;
    for (int n = 0; !rest.empty(); ++n) {
      if (n >= kMaxTurns) {
        SSH_FUZZ_CHECK(pair_.host.closed);  // the host stopped reading
        break;
      }
      int written = ssh_channel_write(channel_, rest.data(), static_cast<uint32_t>(rest.size()));
      if (written < 0) {
        channel_lost_ = true;
        break;
      }
      if (shell_ && !pair_.host.closed) typed_.append(rest.substr(0, static_cast<size_t>(written)));
      rest.remove_prefix(static_cast<size_t>(written));
      turn();
    }
    settle();
  }

  Harness& h_;
  Pair pair_;
  ssh_session session_ = nullptr;
  ssh_event event_ = nullptr;
  ssh_channel channel_ = nullptr;
  std::vector<ssh_channel> refused_;
  std::string got_;                      // what the client read from the channel
  std::string typed_;                    // what it wrote into the shell
  size_t block_budget_ = 4 * kMaxBlock;  // what 'B' may still type
  bool connected_ = false;
  bool authenticated_ = false;
  bool shell_ = false;
  bool ended_ = false;
  bool channel_lost_ = false;
};

int script_input(const uint8_t* data, size_t size) {
  ++figures.scripts;
  Script script(harness());
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // A bound on the actions keeps a long input's time in proportion.
  for (int actions = 0; !rest.empty() && actions < 200; ++actions) {
    size_t end = std::min(rest.find('\n'), rest.size());
    script.act(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}

}  // namespace

// Descriptors this process has open.
static int open_descriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

static int ssh_link_input(const uint8_t* data, size_t size) {
  harness();  // its descriptors are the process's
  int before = open_descriptors();
  if (size > 0 && data[0] == 'C') {
    script_input(data, size);
  } else {
    raw_input(data, size);
  }
  // Whatever the input did, nothing of the connection is left open.
  SSH_FUZZ_CHECK(open_descriptors() == before);
  return 0;
}

#ifdef QUINDORA_FUZZ_ENGINE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return ssh_link_input(data, size);
}
#else
#include <gtest/gtest.h>

#include <random>

#include "support/kept_corpus.h"

namespace {

void run(const std::string& input) {
  ssh_link_input(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(SshFuzz, KeptInputsKeepTheLinksPromises) {
  std::vector<std::string> inputs = quindora::testing::kept_inputs("ssh_link");
  ASSERT_GE(inputs.size(), 5u);
  for (const std::string& input : inputs) run(input);
  // Between them the raw inputs get the host through its whole key
  // exchange, and the scripts log in every way, type, resize, meet the
  // refusals and the host's own goodbye.
  for (int packet : {20, 31, 21}) EXPECT_EQ(figures.server_packets.count(packet), 1u) << packet;
  EXPECT_GE(figures.logins_by_password, 1);
  EXPECT_GE(figures.logins_by_key, 1);
  EXPECT_GE(figures.signups, 1);
  EXPECT_GE(figures.refused_requests, 5);
  EXPECT_GE(figures.resizes, 2);
  EXPECT_GE(figures.lines, 5);
  EXPECT_GT(figures.typed, kMaxBlock);
  EXPECT_GE(figures.host_closes, 1);
}

// The kept inputs with bytes flipped, inserted, cut and spliced from one
// another, so that packets, lengths and actions go wrong in every place.
TEST(SshFuzz, MutatedInputsKeepTheLinksPromises) {
  std::vector<std::string> inputs = quindora::testing::kept_inputs("ssh_link");
  ASSERT_FALSE(inputs.empty());
  std::mt19937 rng(20270104);
  const std::string splices[] = {"\n",
                                 "\r\n",
                                 "SSH-2.0-",
                                 std::string("\0\0\0\x0c", 4),
                                 "\xff\xff\xff\xff",
                                 "\x14",
                                 "\x15",
                                 "\x1e",
                                 ",",
                                 "\x1b[",
                                 "\xc3\xa9",
                                 "\ns\nd "};
  for (int round = 0; round < 600; ++round) {
    std::string input = inputs[rng() % inputs.size()];
    input = quindora::testing::mutated(std::move(input), inputs, splices, rng, 1);
    run(input);
  }
}

}  // namespace
#endif
