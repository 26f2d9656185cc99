#include "net/ssh_link.h"

#include <libssh/libssh.h>
#include <libssh/server.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "host/utf8.h"

// The message API is the one that lets a password be checked off the loop
// and answered later; libssh marks some of its getters deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace quindora::server {

namespace {

using std::chrono::milliseconds;

constexpr int kMaxAuthRequests = 20;   // public keys offered, "none" and passwords together
constexpr size_t kMaxChunk = 32768;    // one channel write
constexpr milliseconds kBusyPump{20};  // while output or the key exchange waits
constexpr milliseconds kIdlePump{500};
// How long a closing session waits for its last output to go and for the
// peer to leave before the socket is closed under it.
constexpr milliseconds kCloseGrace{5000};

constexpr int kMethods = SSH_AUTH_METHOD_PASSWORD | SSH_AUTH_METHOD_PUBLICKEY;

}  // namespace

bool SshLink::is_signup_name(std::string_view user) {
  return user.size() == 3 && (user[0] | 0x20) == 'n' && (user[1] | 0x20) == 'e' &&
         (user[2] | 0x20) == 'w';
}

SshLink::SshLink(asio::ip::tcp::socket socket, ssh_bind_struct* bind, SshGate& gate)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      grace_(socket_.get_executor()),
      bind_(bind),
      gate_(gate) {}

SshLink::~SshLink() {
  if (held_ != nullptr) ssh_message_free(held_);
  if (session_ != nullptr) ssh_free(session_);  // frees the channel too
}

void SshLink::start(Events* events) {
  events_ = events;
  // libssh gets a descriptor of its own, so that the socket here (which
  // only waits for readability) and the session each close theirs.
  int fd = ::dup(socket_.native_handle());
  session_ = ssh_new();
  if (fd < 0 || session_ == nullptr || ssh_bind_accept_fd(bind_, session_, fd) != SSH_OK) {
    if (fd >= 0 && session_ == nullptr) ::close(fd);
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->fail(); });
    return;
  }
  // Nothing compressed: compression before log-in is work a stranger sets
  // the host, and after it, a way to read secrets by their length. The
  // offer was made up at the accept; it is made again with this in.
  if (ssh_options_set(session_, SSH_OPTIONS_COMPRESSION_C_S, "none") != SSH_OK ||
      ssh_options_set(session_, SSH_OPTIONS_COMPRESSION_S_C, "none") != SSH_OK ||
      ssh_server_init_kex(session_) != SSH_OK) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->fail(); });
    return;
  }
  ssh_set_blocking(session_, 0);
  ssh_set_auth_methods(session_, kMethods);
  pump_soon();
}

void SshLink::pump_soon() {
  if (pump_posted_ || ended_) return;
  pump_posted_ = true;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->pump_posted_ = false;
    self->pump();
  });
}

void SshLink::wait_readable() {
  if (waiting_ || ended_) return;
  waiting_ = true;
  socket_.async_wait(asio::ip::tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    self->waiting_ = false;
    if (ec || self->ended_) return;
    self->pump();
  });
}

// libssh keeps what the socket did not take and writes it only when
// pumped: once the socket has room again, a pump goes on with it, rather
// than output waiting for the next turn of the timer.
void SshLink::wait_writable() {
  if (writing_wait_ || ended_ || session_ == nullptr ||
      (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) == 0)
    return;
  writing_wait_ = true;
  socket_.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
    self->writing_wait_ = false;
    if (ec || self->ended_) return;
    self->pump();
  });
}

void SshLink::arm_timer() {
  if (ended_) return;
  bool busy = closed_ || !kex_done_ || !pending_.empty() ||
              (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING);
  timer_.expires_after(busy ? kBusyPump : kIdlePump);
  timer_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec && !self->ended_) self->pump();
  });
}

void SshLink::pump() {
  if (ended_ || session_ == nullptr || pumping_) return;
  if (closed_) {
    linger();
    return;
  }
  // Until logged in, a message may ask the host about a key; the host
  // answers only between its calls.
  if (!authenticated_ && gate_.core_held()) {
    if (!pump_held_) {
      pump_held_ = true;
      gate_.when_core_free([self = shared_from_this()] {
        self->pump_held_ = false;
        self->pump();
      });
    }
    return;
  }
  pumping_ = true;
  auto self = shared_from_this();  // a failure below may drop the last owner
  if (!kex_done_) {
    int rc = ssh_handle_key_exchange(session_);
    if (rc == SSH_OK) {
      kex_done_ = true;
    } else if (rc != SSH_AGAIN) {
      pumping_ = false;
      fail();
      return;
    }
  }
  if (kex_done_) {
    while (!closed_) {
      ssh_message_struct* message = ssh_message_get(session_);
      if (message == nullptr) break;
      handle(message);
    }
    if (!closed_) read_channel();
    if (!closed_) flush();
  }
  pumping_ = false;
  if (closed_) return;
  if (peer_done_) {
    // The peer sends no more: what the last lines produced has been
    // handed to libssh above; the connection ends here.
    fail();
    return;
  }
  if (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) {
    fail();
    return;
  }
  // libssh reads a bounded amount per call, and the socket's wait only
  // wakes on new data: what is left is pumped on the next turn.
  int left = 0;
  if (::ioctl(socket_.native_handle(), FIONREAD, &left) == 0 && left > 0) pump_soon();
  wait_readable();
  wait_writable();
  arm_timer();
}

void SshLink::handle(ssh_message_struct* message) {
  int type = ssh_message_type(message);
  int subtype = ssh_message_subtype(message);
  if (type == SSH_REQUEST_AUTH) {
    on_auth(message);
    return;  // on_auth owns the message
  }
  if (type == SSH_REQUEST_CHANNEL_OPEN && subtype == SSH_CHANNEL_SESSION && authenticated_ &&
      channel_ == nullptr) {
    channel_ = ssh_message_channel_request_open_reply_accept(message);
    if (channel_ == nullptr) ssh_message_reply_default(message);
  } else if (type == SSH_REQUEST_CHANNEL && channel_ != nullptr &&
             ssh_message_channel_request_channel(message) == channel_) {
    on_channel_request(message);
  } else {
    // The service request is granted by default; a second channel,
    // forwarding of ports or agents, and global requests are refused.
    ssh_message_reply_default(message);
  }
  ssh_message_free(message);
}

void SshLink::on_auth(ssh_message_struct* message) {
  ++auth_requests_;
  const char* name = ssh_message_auth_user(message);
  // Ids are kept composed (NFC), whatever the client's system typed.
  std::string user = host::utf8::nfc(name != nullptr ? name : "");
  int method = ssh_message_subtype(message);
  auto deny = [&] {
    ssh_message_auth_set_methods(message, kMethods);
    ssh_message_reply_default(message);
    ssh_message_free(message);
  };
  if (authenticated_ || held_ != nullptr || auth_requests_ > kMaxAuthRequests) {
    deny();
    if (auth_requests_ > kMaxAuthRequests) fail();
    return;
  }
  if (is_signup_name(user)) {
    // Signing up needs no account yet: NEW gets in with any method. A key
    // only offered, not yet signed with, is answered that it may sign:
    // success is no answer to an offer, and clients wait on past it.
    if (method == SSH_AUTH_METHOD_PUBLICKEY &&
        ssh_message_auth_publickey_state(message) == SSH_PUBLICKEY_STATE_NONE) {
      ssh_message_auth_reply_pk_ok_simple(message);
      ssh_message_free(message);
      return;
    }
    authenticated_ = true;
    signup_ = true;
    ssh_message_auth_reply_success(message, 0);
    ssh_message_free(message);
    return;
  }
  if (method == SSH_AUTH_METHOD_PASSWORD) {
    const char* password = ssh_message_auth_password(message);
    held_ = message;
    user_ = user;
    std::weak_ptr<SshLink> weak = shared_from_this();
    gate_.check_password(this, user, password != nullptr ? password : "",
                         [weak](bool ok, bool last) {
                           if (auto self = weak.lock()) self->password_checked(ok, last);
                         });
    return;
  }
  if (method == SSH_AUTH_METHOD_PUBLICKEY) {
    ssh_key key = ssh_message_auth_pubkey(message);
    char* blob = nullptr;
    bool allowed = false;
    if (key != nullptr && ssh_pki_export_pubkey_base64(key, &blob) == SSH_OK) {
      const char* type_name = ssh_key_type_to_char(ssh_key_type(key));
      allowed = type_name != nullptr && gate_.key_allowed(user, type_name, blob);
    }
    ssh_string_free_char(blob);
    int state = ssh_message_auth_publickey_state(message);
    if (allowed && state == SSH_PUBLICKEY_STATE_NONE) {
      ssh_message_auth_reply_pk_ok_simple(message);  // the client may sign with it
      ssh_message_free(message);
      return;
    }
    if (allowed && state == SSH_PUBLICKEY_STATE_VALID) {
      authenticated_ = true;
      user_ = user;
      ssh_message_auth_reply_success(message, 0);
      ssh_message_free(message);
      return;
    }
  }
  deny();
}

void SshLink::password_checked(bool ok, bool last) {
  if (closed_ || held_ == nullptr) return;
  ssh_message_struct* message = held_;
  held_ = nullptr;
  if (ok) {
    authenticated_ = true;
    ssh_message_auth_reply_success(message, 0);
  } else {
    ssh_message_auth_set_methods(message, kMethods);
    ssh_message_reply_default(message);
  }
  ssh_message_free(message);
  if (!ok && last) {
    fail();
    return;
  }
  pump_soon();
}

void SshLink::on_channel_request(ssh_message_struct* message) {
  switch (ssh_message_subtype(message)) {
    case SSH_CHANNEL_REQUEST_PTY: {
      const char* term = ssh_message_channel_request_pty_term(message);
      term_ = term != nullptr ? std::string(term).substr(0, 64) : "";
      width_ = ssh_message_channel_request_pty_width(message);
      height_ = ssh_message_channel_request_pty_height(message);
      pty_ = true;
      ssh_message_channel_request_reply_success(message);
      if (shell_ && events_ != nullptr) events_->resized(width_, height_);
      return;
    }
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE:
      width_ = ssh_message_channel_request_pty_width(message);
      height_ = ssh_message_channel_request_pty_height(message);
      ssh_message_channel_request_reply_success(message);
      if (shell_ && events_ != nullptr) events_->resized(width_, height_);
      return;
    case SSH_CHANNEL_REQUEST_SHELL:
      if (shell_) break;
      shell_ = true;
      ssh_message_channel_request_reply_success(message);
      if (events_ == nullptr) return;
      if (pty_) events_->resized(width_, height_);
      gate_.shell_opened(this, signup_ ? std::string() : user_, signup_);
      return;
    default:
      break;  // exec, subsystems, X11 and the rest: refused
  }
  ssh_message_reply_default(message);
}

void SshLink::read_channel() {
  if (channel_ == nullptr) return;
  for (;;) {
    int n =
        ssh_channel_read_nonblocking(channel_, in_.data(), static_cast<uint32_t>(in_.size()), 0);
    if (n == SSH_EOF) {
      peer_done_ = true;
      return;
    }
    if (n < 0) {
      fail();
      return;
    }
    if (n == 0) break;
    // Bytes before the shell opened have no dialogue to go to.
    if (shell_ && events_ != nullptr) {
      events_->received(std::string_view(in_.data(), static_cast<size_t>(n)));
      if (closed_) return;
    }
  }
  if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) peer_done_ = true;
}

void SshLink::send(std::string bytes) {
  if (closed_) return;
  pending_ += bytes;
  sending_ = true;
  if (!pumping_) flush();
  wait_writable();
  arm_timer();
}

// Writes what the channel's window takes; the rest waits for the peer to
// open the window again. False when the channel broke.
bool SshLink::write_pending() {
  if (!shell_ || channel_ == nullptr) return true;
  while (!pending_.empty()) {
    uint32_t window = ssh_channel_window_size(channel_);
    size_t n = std::min({pending_.size(), static_cast<size_t>(window), kMaxChunk});
    if (n == 0) break;
    int written = ssh_channel_write(channel_, pending_.data(), static_cast<uint32_t>(n));
    if (written < 0) return false;
    if (written == 0) break;
    pending_.erase(0, static_cast<size_t>(written));
  }
  return true;
}

// sent() follows once everything is in the channel.
void SshLink::flush() {
  if (closed_) return;
  if (!write_pending()) {
    fail();
    return;
  }
  if (pending_.empty() && sending_) {
    sending_ = false;
    // Reported on the next turn: the connection may send again from it.
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      if (!self->closed_ && self->events_ != nullptr) self->events_->sent();
    });
  }
}

void SshLink::fail() {
  if (closed_) return;
  Events* events = events_;
  close();
  if (events != nullptr) events->failed();
}

void SshLink::close() {
  if (closed_) return;
  closed_ = true;
  events_ = nullptr;
  if (session_ == nullptr || !kex_done_) {
    end();  // nothing of the protocol to finish
    return;
  }
  grace_.expires_after(kCloseGrace);
  grace_.async_wait([self = shared_from_this()](error_code ec) {
    if (!ec) self->end();
  });
  // Not from inside the caller, which may be in the middle of a pump.
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->linger(); });
}

// One turn of the orderly close. Closing the socket at once would drop
// what libssh still holds, and the peer's answering close, coming to a
// closed socket, would be met by a reset that breaks the peer's own
// goodbye: the client would report a failure for a clean log-off.
void SshLink::linger() {
  if (ended_) return;
  auto self = shared_from_this();
  // Requests that come meanwhile are refused; taking them in also takes
  // in the window the last output may be waiting for.
  while (ssh_message_struct* message = ssh_message_get(session_)) {
    ssh_message_reply_default(message);
    ssh_message_free(message);
  }
  if (!close_sent_) {
    if (!write_pending()) {
      end();
      return;
    }
    if (pending_.empty() || !shell_ || channel_ == nullptr) {
      close_sent_ = true;
      if (channel_ != nullptr) {
        if (shell_) ssh_channel_request_send_exit_status(channel_, 0);  // a goodbye, not a fault
        ssh_channel_send_eof(channel_);
        ssh_channel_close(channel_);
      }
    }
  }
  // The peer answers a channel's close with its own and goes; without a
  // channel, only the disconnect is left to say once the rest is out.
  bool peer_gone = (ssh_get_status(session_) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
  bool written = (ssh_get_poll_flags(session_) & SSH_WRITE_PENDING) == 0;
  if (peer_gone || (close_sent_ && channel_ == nullptr && written)) {
    end();
    return;
  }
  wait_readable();
  wait_writable();
  arm_timer();
}

void SshLink::end() {
  if (ended_) return;
  ended_ = true;
  error_code ec;
  timer_.cancel();
  grace_.cancel();
  if (session_ != nullptr) ssh_disconnect(session_);  // best effort, without blocking
  socket_.cancel(ec);
  socket_.close(ec);
}

void SshLink::send_and_close(std::string bytes) {
  // A caller refused before the protocol starts: plain lines before the
  // version line are allowed, and a client may show them.
  events_ = nullptr;
  auto text = std::make_shared<std::string>(std::move(bytes));
  asio::async_write(socket_, asio::buffer(*text),
                    [self = shared_from_this(), text](error_code, size_t) { self->close(); });
}

}  // namespace quindora::server
