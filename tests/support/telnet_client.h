// A small telnet client for end-to-end tests and the load generator: it
// connects over loopback, answers the server's negotiation (lets it echo,
// suppresses go-ahead, reports a window size), and reads the text the
// server sends with telnet commands taken out. Every wait has a deadline,
// generous, since it only matters when the server fails to answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quindora::testing {

class TelnetClient {
 public:
  using Ms = std::chrono::milliseconds;

  TelnetClient() = default;
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Connects to 127.0.0.1:port from the loopback address `from` (empty:
  // 127.0.0.1); false when it cannot within the timeout.
  bool connect(int port, Ms timeout = Ms(20000), const std::string& from = {});
  // The window size reported when the server asks (DO NAWS), and at once
  // when already agreed.
  void set_window(int width, int height);
  // The terminal type to tell when the server asks (TERMINAL-TYPE); empty:
  // refuse to tell one, as before.
  void set_terminal_type(std::string type) { terminal_type_ = std::move(type); }
  // Whether to answer the server's negotiation at all (false: a raw client
  // that ignores telnet).
  void set_negotiate(bool on) { negotiate_ = on; }
  // Whether to agree to BINARY both ways and to UTF-8 by CHARSET (else
  // both are refused, as before).
  void set_utf8(bool on) { utf8_ = on; }
  // Whether the server asked for UTF-8 and this client accepted.
  bool charset_agreed() const { return charset_agreed_; }

  // Sends the text with "\r\n"; IAC bytes doubled.
  bool send_line(std::string_view text);
  // Sends bytes exactly as given.
  bool send_raw(std::string_view bytes);

  // Reads until `marker` has arrived; returns everything received up to and
  // including it, and keeps the rest for the next wait. On timeout or when
  // the server closed first, returns what arrived and sets timed_out() or
  // closed(). CR LF are kept.
  std::string expect(std::string_view marker, Ms timeout = Ms(20000));
  // Reads until what arrived ends in a prompt (": " or "? ") and the
  // server, asked after it (see sync()), has written nothing more; returns
  // it all. For walking a dialogue a line at a time without naming every
  // prompt.
  std::string expect_prompt(Ms timeout = Ms(20000));
  // Reads until the server closes the connection (or the timeout).
  std::string read_to_close(Ms timeout = Ms(20000));
  // Waits until the server has handled everything sent before: asks it
  // for the timing mark, an option it refuses each time, and waits for
  // the refusal. All it wrote before is in pending() then. False on
  // timeout or when the server closed first.
  bool sync(Ms timeout = Ms(20000));
  // Takes in what has arrived, without waiting.
  void drain();
  // Hangs up as a user would (ends the sending side) and waits until the
  // server has closed its end too; returns what came meanwhile.
  std::string hang_up(Ms timeout = Ms(20000));
  // Text received and not yet returned by expect().
  const std::string& pending() const { return text_; }

  bool timed_out() const { return timed_out_; }
  bool closed() const { return closed_; }
  // Telnet commands received (e.g. to see WILL ECHO).
  const std::string& commands() const { return commands_; }
  void close();

 private:
  bool fill(std::chrono::steady_clock::time_point deadline);
  void parse(const char* data, size_t n);
  void answer(uint8_t verb, uint8_t option);
  void send_window();

  int fd_ = -1;
  bool negotiate_ = true;
  bool utf8_ = false;
  bool charset_agreed_ = false;
  int width_ = 80, height_ = 24;
  bool naws_agreed_ = false;
  std::string text_;
  std::string commands_;
  bool timed_out_ = false;
  bool closed_ = false;
  int syncs_sent_ = 0, syncs_answered_ = 0;
  std::string terminal_type_;
  std::string subnegotiation_;  // the bytes of the one being read
  // Parser state for IAC sequences split across reads.
  int state_ = 0;
  uint8_t verb_ = 0;
};

}  // namespace quindora::testing
