// One telnet connection's protocol and line discipline, without a socket:
// bytes from the peer go in, and finished lines, window sizes and bytes to
// write come out through a Listener.
//
// The server offers to echo and to suppress go-ahead and asks for the
// window size (NAWS). Typed characters are echoed while the peer lets the
// server echo, except while echo is switched off (passwords). CR LF, CR NUL,
// a bare CR and a bare LF each end a line; backspace and DEL take back the
// last character (all its bytes, and the columns it took on the screen),
// Ctrl-U the whole line. Lines are UTF-8: a character joins a line only
// whole and valid; invalid bytes, control characters (C1 and the bidi
// controls included) and terminal escape sequences (cursor keys) are
// dropped, so a line never carries a control to other users' screens. A
// line never grows past the input limit, in bytes: a character that would
// take it past is refused whole.
//
// Once the peer has answered ECHO the server offers BINARY both ways and
// CHARSET, asking for UTF-8; UTF-8 is what it takes from a peer that
// agreed to none. A peer's own CHARSET request gets UTF-8 when it names
// it, else CP437, Latin-1 or ASCII, served converted both ways. Subnegotiations are read here and
// never reach libtelnet: only NAWS, TERMINAL-TYPE and CHARSET are wanted, and a bounded buffer
// keeps a hostile peer from growing memory.
//
// The same line discipline serves channels that carry no telnet (SSH, the
// browser terminal): there bytes pass as they are and the server echoes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/charset.h"

struct telnet_t;
union telnet_event_t;

namespace quindora::server {

class TelnetSession {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // Bytes to write to the peer, already telnet-encoded.
    virtual void send_bytes(std::string_view bytes) = 0;
    // A finished line, without its line end, at most the input limit long.
    virtual void line(std::string_view text) = 0;
    // The peer reported its window size (either may be 0: unknown).
    virtual void window_size(int /*width*/, int /*height*/) {}
    // The user typed: a finished line, a character that joined the line,
    // or an editing key that took one back. Other bytes (negotiation,
    // control characters, key sequences) do not count.
    virtual void typed() {}
    // The peer named its terminal type (terminal_type() has it), perhaps
    // long after the first prompt.
    virtual void terminal_type_told() {}
  };

  // Longest line any input limit allows.
  static constexpr int kMaxLine = 1024;
  // Input limit until set_input_limit() is called.
  static constexpr int kDefaultLimit = 255;

  // The listener must outlive the session. The session must not be
  // destroyed from inside one of the listener's calls.
  // How bytes are framed on the wire.
  enum class Framing : uint8_t { kTelnet, kRaw };

  explicit TelnetSession(Listener* listener, Framing framing = Framing::kTelnet);
  ~TelnetSession();
  TelnetSession(const TelnetSession&) = delete;
  TelnetSession& operator=(const TelnetSession&) = delete;

  // Sends the opening negotiation: WILL ECHO, WILL SGA, DO NAWS (nothing
  // when raw).
  void start();
  // Feeds bytes received from the peer. Lines finished by them are handed
  // to the listener in order, each after its echo.
  void receive(std::string_view bytes);
  // Sends text to the peer with every IAC byte doubled.
  void send_text(std::string_view text);
  // Sends a notice that breaks in while the user waits at a prompt: the
  // text, then the prompt line sent last again, so that the user is not
  // left below the notice without it. Meant for when no line is partly
  // typed (mid_line() false).
  void send_notice(std::string_view text);

  // Switches the echo of typed characters off (true) or back on.
  void set_hidden(bool hidden) { hidden_ = hidden; }
  bool hidden() const { return hidden_; }
  // The longest line in bytes the user may type from now on, clamped to
  // 1..kMaxLine. A partly typed line longer than it is cut back, between
  // characters.
  void set_input_limit(int bytes);
  int input_limit() const { return limit_; }
  // True while part of a line has been typed.
  bool mid_line() const { return !line_.empty(); }
  // True when the peer agreed that the server echoes.
  bool server_echo() const { return echo_agreed_; }
  // Last window size the peer reported, 0 when never.
  int width() const { return width_; }
  int height() const { return height_; }
  // The terminal type the peer answered to TERMINAL-TYPE, empty when none.
  const std::string& terminal_type() const { return terminal_type_; }
  // The set agreed by CHARSET ("UTF-8", "CP437", "Latin-1", "ASCII"),
  // empty while none is.
  const std::string& charset() const { return charset_; }
  // The character set the terminal is served in: what goes out is
  // converted from UTF-8 to it, what comes in from it to UTF-8. UTF-8 until
  // a terminal type tells otherwise (CP437 for "ansi" and the like), unless
  // the peer agreed to a set by CHARSET or the set was chosen.
  host::Charset character_set() const { return character_set_; }
  // The user's choice, which no terminal type or negotiation overrides.
  void choose_character_set(host::Charset set);
  // The set guessed from a terminal type told outside the byte stream.
  void guess_character_set(std::string_view terminal_type);
  // A window size reported outside the byte stream (SSH, the browser).
  void set_window(int width, int height);

 private:
  // Where the subnegotiation filter stands in the byte stream.
  enum class Wire : uint8_t { kData, kIac, kOption, kSbOption, kSbData, kSbIac };
  // Where the line discipline stands in a terminal escape sequence.
  enum class Escape : uint8_t { kNone, kEsc, kCsi, kSs3 };

  static void on_event(telnet_t* telnet, telnet_event_t* event, void* self);
  void filter_byte(uint8_t byte, std::string* pass);
  void subnegotiation_done();
  void charset_told();
  void offer_charset();
  void data(std::string_view bytes);
  void data_byte(uint8_t byte);
  void add(std::string_view character);
  void end_line();
  void erase(size_t count);
  void echo(std::string_view text);
  void write(std::string_view text);

  Listener* listener_;
  Framing framing_;
  telnet_t* telnet_ = nullptr;

  Wire wire_ = Wire::kData;
  uint8_t sb_option_ = 0;
  uint8_t sb_data_[48] = {};  // room for a terminal type's name
  size_t sb_length_ = 0;      // bytes of data seen, may exceed sizeof sb_data_
  bool sb_ended_ = false;
  bool charset_offered_ = false;
  bool charset_asked_ = false;

  Escape escape_ = Escape::kNone;
  bool after_cr_ = false;
  bool echo_agreed_ = false;
  bool hidden_ = false;
  int limit_ = kDefaultLimit;
  int width_ = 0;
  int height_ = 0;
  std::string line_;
  std::string partial_;  // the first bytes of a character still arriving
  std::string terminal_type_;
  std::string charset_;
  host::Charset character_set_ = host::Charset::kUtf8;
  bool character_set_chosen_ = false;
  std::string out_partial_;  // the first bytes of a character still to be written
  // What send_text() put on the screen's last line: the prompt the user
  // answers. Empty once a line is finished; never longer than kMaxLine.
  std::string prompt_;
};

}  // namespace quindora::server
