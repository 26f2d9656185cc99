/*
 * Speaks telnet to a server over one non-blocking loopback socket. Incoming bytes pass through
 * fill(), which polls up to a deadline, and then parse(), which sorts them into text_ and
 * commands_ and sends the replies that negotiation calls for. The waiting methods loop over fill()
 * until their condition holds, the connection ends or time runs out; those that return text take
 * it out of text_. connect() has to succeed first: without a socket send_raw() returns false and
 * fill() reports the connection closed. Sending can also read, since a full send buffer makes
 * send_raw() call fill().
 */
#include "support/telnet_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quindora::testing {

namespace {
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                  kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3, kTimingMark = 6, kTerminalType = 24, kNaws = 31,
                  kCharset = 42;
using Clock = std::chrono::steady_clock;
}  // namespace

TelnetClient::~TelnetClient() {
  close();
}

void TelnetClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Starts a fresh session, dropping any earlier socket first. The window size, terminal type and
// negotiation switches are the caller's settings and carry over from one connection to the next.
bool TelnetClient::connect(int port, Ms timeout, const std::string& from) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!from.empty()) {
    // The source port stays 0, so the system picks a free one and many clients can share one
    // source address.
    sockaddr_in source{};
    source.sin_family = AF_INET;
    if (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0) {
      return close(), false;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Set before connecting so that poll() below can limit the wait. The socket stays non-blocking
  // afterwards, which send_raw() needs in order to read while its output is stuck.
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) return close(), false;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return close(), false;
    // A failed attempt makes the socket writable too, so poll() alone does not prove a connection;
    // SO_ERROR tells the two apart.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return close(), false;
  }
  // Leftovers of the last connection would match a marker too early, or leave the parser in the
  // middle of a command.
  text_.clear();
  commands_.clear();
  closed_ = timed_out_ = false;
  syncs_sent_ = syncs_answered_ = 0;
  state_ = 0;
  naws_agreed_ = false;
  return true;
}

// Before the server has sent DO NAWS the size is only remembered; answer() reports it once that
// request comes.
void TelnetClient::set_window(int width, int height) {
  width_ = width;
  height_ = height;
  if (naws_agreed_) send_window();
}

// Returns true once the last byte is handed to the socket, which may take several partial sends.
// The limit of 20 seconds is its own and does not follow the timeout of a calling sync().
bool TelnetClient::send_raw(std::string_view bytes) {
  if (fd_ < 0) return false;
  size_t done = 0;
  auto deadline = Clock::now() + Ms(20000);
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Keep reading meanwhile, so that a server blocked on its own output
      // can go on.
      if (Clock::now() > deadline || !fill(Clock::now() + Ms(10))) {
        // fill() also returns false when nothing came within its 10 ms, so that alone does not end
        // the send; the loop tries again until the connection closes or the deadline passes.
        if (closed_ || Clock::now() > deadline) return false;
      }
      continue;
    }
    return false;
  }
  return true;
}

bool TelnetClient::send_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (static_cast<uint8_t>(c) == kIac) out += c;
  }
  out += "\r\n";
  return send_raw(out);
}

// Each size goes out as two bytes, high byte first: 80 by 24 is sent as 0 80 0 24. A byte of 255
// is doubled, so a width of 255 becomes 0 255 255, or the server would take it for the start of a
// command.
void TelnetClient::send_window() {
  std::string sb = {static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kNaws)};
  for (int v : {width_ >> 8, width_ & 0xff, height_ >> 8, height_ & 0xff}) {
    sb += static_cast<char>(v);
    if (v == kIac) sb += static_cast<char>(v);
  }
  sb += static_cast<char>(kIac);
  sb += static_cast<char>(kSe);
  send_raw(sb);
}

// Replies to a WILL with DO or DONT and to a DO with WILL or WONT, so an option unknown here is
// refused rather than left open. No record of earlier answers is kept: a repeated request gets a
// repeated reply.
void TelnetClient::answer(uint8_t verb, uint8_t option) {
  if (!negotiate_) return;
  std::string reply = {static_cast<char>(kIac), 0, static_cast<char>(option)};
  if (verb == kWill) {
    bool eight_bit = utf8_ && (option == kBinary || option == kCharset);
    reply[1] = static_cast<char>((option == kEcho || option == kSga || eight_bit) ? kDo : kDont);
  } else if (verb == kDo) {
    bool tells = option == kNaws || (option == kTerminalType && !terminal_type_.empty()) ||
                 (utf8_ && option == kBinary);
    reply[1] = static_cast<char>(tells ? kWill : kWont);
  } else {
    return;  // WONT and DONT need no answer here
  }
  send_raw(reply);
  // The size may follow only after WILL NAWS has been sent, hence the order of the two sends.
  if (verb == kDo && option == kNaws) {
    naws_agreed_ = true;
    send_window();
  }
}

// Takes telnet commands out of the stream; subnegotiations are skipped.
void TelnetClient::parse(const char* data, size_t n) {
  // One byte is handled at a time and the position is kept in state_, so a command may be cut
  // anywhere between two reads. For 255 253 31 (IAC DO NAWS) the state goes 0, 1, 2 and back to 0,
  // commands_ gains 253 31, and nothing reaches text_.
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    switch (state_) {
      case 0:
        if (b == kIac) {
          state_ = 1;
        } else {
          text_ += static_cast<char>(b);
        }
        break;
      case 1:
        if (b == kIac) {
          // A doubled IAC stands for one data byte of 255.
          text_ += static_cast<char>(b);
          state_ = 0;
        } else if (b >= kWill && b <= kDont) {
          // The four verbs are the adjacent values 251 to 254. The verb is stored because its
          // option byte may come with a later read.
          verb_ = b;
          state_ = 2;
        } else if (b == kSb) {
          subnegotiation_.clear();
          state_ = 3;
        } else {
          commands_ += static_cast<char>(b);
          state_ = 0;
        }
        break;
      case 2:
        commands_ += static_cast<char>(verb_);
        commands_ += static_cast<char>(b);
        // Counted before answer() is called and whatever negotiate_ says, so sync() works for a
        // raw client as well.
        if (verb_ == kWont && b == kTimingMark) ++syncs_answered_;
        answer(verb_, b);
        state_ = 0;
        break;
      case 3:  // inside SB
        if (b == kIac) {
          state_ = 4;
        } else if (subnegotiation_.size() < 64) {
          subnegotiation_ += static_cast<char>(b);
        }
        break;
      case 4:
        // Only IAC SE ends a subnegotiation; after another byte the skipping goes on. The checks
        // below need the whole content, so they wait for SE.
        state_ = b == kSe ? 0 : 3;
        // TERMINAL-TYPE SEND: answered with IS and the type.
        if (b == kSe && negotiate_ && !terminal_type_.empty() &&
            subnegotiation_ == std::string{static_cast<char>(kTerminalType), 1}) {
          std::string is = {static_cast<char>(kIac), static_cast<char>(kSb),
                            static_cast<char>(kTerminalType), 0};
          is += terminal_type_;
          is += {static_cast<char>(kIac), static_cast<char>(kSe)};
          send_raw(is);
        }
        // CHARSET REQUEST naming UTF-8: accepted.
        if (b == kSe && negotiate_ && utf8_ && subnegotiation_.size() > 2 &&
            static_cast<uint8_t>(subnegotiation_[0]) == kCharset && subnegotiation_[1] == 1 &&
            subnegotiation_.find("UTF-8") != std::string::npos) {
          std::string accepted = {static_cast<char>(kIac), static_cast<char>(kSb),
                                  static_cast<char>(kCharset), 2};
          accepted += "UTF-8";
          accepted += {static_cast<char>(kIac), static_cast<char>(kSe)};
          send_raw(accepted);
          charset_agreed_ = true;
        }
        break;
    }
  }
}

// Reads what is there (waiting until the deadline for something); false on
// timeout or close.
bool TelnetClient::fill(Clock::time_point deadline) {
  if (fd_ < 0) {
    closed_ = true;
    return false;
  }
  // A deadline already past gives a wait of 0, which still picks up bytes that have arrived;
  // drain() relies on this.
  auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now()).count();
  pollfd p{fd_, POLLIN, 0};
  int r = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
  if (r <= 0) return false;
  char buf[16384];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
    closed_ = true;
    return false;
  }
  if (n > 0) parse(buf, static_cast<size_t>(n));
  return true;
}

// The text is searched before closed_ and the deadline are looked at, so a marker that came
// together with the close, or was already pending, is still found. With "Name: x" pending and the
// marker ": ", it returns "Name: " and keeps "x".
std::string TelnetClient::expect(std::string_view marker, Ms timeout) {
  timed_out_ = false;
  auto deadline = Clock::now() + timeout;
  size_t at;
  while ((at = text_.find(marker)) == std::string::npos) {
    if (closed_) break;
    if (Clock::now() >= deadline) {
      timed_out_ = true;
      break;
    }
    fill(deadline);
  }
  std::string out;
  if (at == std::string::npos) {
    out.swap(text_);
  } else {
    out = text_.substr(0, at + marker.size());
    text_.erase(0, at + marker.size());
  }
  return out;
}

// Text ending like a prompt may just be a pause in the output, so each candidate is tested with
// sync(). If "Total: " is followed by "12", text_ has grown when the answer comes and the loop
// goes on. Everything received is handed out, with nothing kept back.
std::string TelnetClient::expect_prompt(Ms timeout) {
  timed_out_ = false;
  auto deadline = Clock::now() + timeout;
  auto prompt_end = [this] {
    size_t n = text_.size();
    return n >= 2 && text_[n - 1] == ' ' && (text_[n - 2] == ':' || text_[n - 2] == '?');
  };
  while (!closed_) {
    if (Clock::now() >= deadline) {
      timed_out_ = true;
      break;
    }
    if (prompt_end()) {
      // A prompt; it is the last one when nothing came before the answer
      // to a question asked after it.
      size_t seen = text_.size();
      bool answered = sync(std::chrono::duration_cast<Ms>(deadline - Clock::now()));
      if (closed_ || (answered && text_.size() == seen)) break;
      if (timed_out_) break;
    } else {
      fill(deadline);
    }
  }
  std::string out;
  out.swap(text_);
  return out;
}

// Counts requests and refusals instead of using a flag, because a refusal can arrive after its own
// sync() gave up. With one such still open, the next call makes syncs_sent_ 2 and waits for the
// second refusal, not the late first one.
bool TelnetClient::sync(Ms timeout) {
  timed_out_ = false;
  auto deadline = Clock::now() + timeout;
  const char ask[] = {static_cast<char>(kIac), static_cast<char>(kDo),
                      static_cast<char>(kTimingMark)};
  if (!send_raw(std::string_view(ask, sizeof ask))) return false;
  ++syncs_sent_;
  while (syncs_answered_ < syncs_sent_) {
    if (closed_) return false;
    if (Clock::now() >= deadline) {
      timed_out_ = true;
      return false;
    }
    fill(deadline);
  }
  return true;
}

void TelnetClient::drain() {
  while (fill(Clock::now())) {
  }
}

// Closes just the sending half, so the server sees the end of input while its last output can
// still be read; the socket itself goes after that.
std::string TelnetClient::hang_up(Ms timeout) {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
  std::string rest = read_to_close(timeout);
  close();
  return rest;
}

std::string TelnetClient::read_to_close(Ms timeout) {
  auto deadline = Clock::now() + timeout;
  timed_out_ = false;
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

}  // namespace quindora::testing
