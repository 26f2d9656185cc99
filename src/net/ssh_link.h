// An SSH connection's link: libssh runs the protocol on the accepted socket
// without blocking, pumped by the loop when the socket is readable, when
// it has room for output libssh holds, and on a short timer. The link
// authenticates the user itself (password, public key, or the user NEW
// with any method), refuses everything but one session channel with a pty
// and a shell, and carries that channel's bytes.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "net/link.h"
#include "runtime/asio.h"

struct ssh_bind_struct;
struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_message_struct;

namespace quindora::server {

// What an SSH link asks of the host around it; answers come on the loop.
class SshGate {
 public:
  virtual ~SshGate() = default;
  // Checks the password for `user` on the connection of `link` under the
  // host's log-in rules; done(ok, last), `last` when no try is left.
  virtual void check_password(const Link* link, const std::string& user, std::string password,
                              std::function<void(bool ok, bool last)> done) = 0;
  // Whether `user` holds the public key (its type name and base64 blob).
  virtual bool key_allowed(const std::string& user, const std::string& type,
                           const std::string& blob) = 0;
  // The shell is open: the user logged in as `user`, or came to sign up.
  virtual void shell_opened(const Link* link, const std::string& user, bool signup) = 0;
  // Whether the host is in the middle of work it waits for, and runs `fn`
  // once it is not: key_allowed() must not be asked meanwhile.
  virtual bool core_held() const { return false; }
  virtual void when_core_free(std::function<void()> fn) { fn(); }
};

class SshLink : public Link, public std::enable_shared_from_this<SshLink> {
 public:
  // Takes the socket over; `bind` carries the host key and must outlive
  // the link. The session is set up by start().
  SshLink(asio::ip::tcp::socket socket, ssh_bind_struct* bind, SshGate& gate);
  ~SshLink() override;
  SshLink(const SshLink&) = delete;
  SshLink& operator=(const SshLink&) = delete;

  void start(Events* events) override;
  void send(std::string bytes) override;
  // No event follows; the session itself ends in order: queued output,
  // then the exit status, end of file and the channel's close, then the
  // peer's own close (or the grace time) before the socket goes.
  void close() override;
  void send_and_close(std::string bytes) override;
  bool telnet_framed() const override { return false; }
  const char* transport() const override { return "ssh"; }
  bool encrypted() const override { return true; }
  std::string terminal_type() const override { return term_; }

  // Whether the SSH user name asks for sign-up (NEW, in any letter case).
  static bool is_signup_name(std::string_view user);

 private:
  void pump();
  void pump_soon();
  void wait_readable();
  void wait_writable();
  void arm_timer();
  void handle(ssh_message_struct* message);
  void on_auth(ssh_message_struct* message);
  void password_checked(bool ok, bool last);
  void on_channel_request(ssh_message_struct* message);
  void read_channel();
  void flush();
  bool write_pending();
  void fail();
  void linger();
  void end();

  asio::ip::tcp::socket socket_;
  asio::steady_timer timer_;
  asio::steady_timer grace_;  // bounds the orderly close
  ssh_bind_struct* bind_;
  SshGate& gate_;
  Events* events_ = nullptr;
  ssh_session_struct* session_ = nullptr;
  ssh_channel_struct* channel_ = nullptr;
  ssh_message_struct* held_ = nullptr;  // a password request being checked
  std::string pending_;                 // accepted by send(), not yet in the channel
  std::string user_;
  std::string term_;
  std::array<char, 4096> in_{};
  int width_ = 0, height_ = 0;
  int auth_requests_ = 0;
  bool sending_ = false;  // a send() whose sent() is still due
  bool kex_done_ = false;
  bool authenticated_ = false;
  bool signup_ = false;
  bool pty_ = false;
  bool shell_ = false;
  bool waiting_ = false;       // a readability wait is armed
  bool writing_wait_ = false;  // a writability wait is armed
  bool pumping_ = false;
  bool peer_done_ = false;  // the channel's end of input came
  bool pump_posted_ = false;
  bool pump_held_ = false;   // a pump waits for the host (see SshGate)
  bool closed_ = false;      // close() was called: no more events
  bool close_sent_ = false;  // the goodbye messages are queued
  bool ended_ = false;       // the socket is closed
};

}  // namespace quindora::server
