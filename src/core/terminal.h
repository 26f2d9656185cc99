// What the host core needs from the thing a user sits at: the telnet
// session of the server, or the test terminal of the test host. The core
// knows nothing of sockets; it hands finished bytes over and is told when
// they have been written.
#pragma once

#include <string_view>

namespace quindora::core {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Bytes for the user's screen, line breaks already CR LF. Called only with
  // output of committed host calls, never in the middle of one.
  virtual void deliver(std::string_view bytes) = 0;
  // A notice from another user's call, for a user who is not typing: a
  // terminal that knows the prompt on the screen may show it again after.
  virtual void deliver_notice(std::string_view bytes) { deliver(bytes); }
  // True while delivered bytes still wait to be written. When it is false
  // right after deliver() the output counts as drained at once; otherwise
  // the owner calls HostCore::output_written() when it is.
  virtual bool output_pending() const = 0;
  // True while the user has typed part of a line: notices are held until
  // the line is finished so they never break into it.
  virtual bool mid_line() const { return false; }
  // The longest line the user may type from now on; a terminal stops
  // accepting characters past it.
  virtual void set_input_limit(int /*characters*/) {}
  // Asks the terminal to end the connection (the core then waits for
  // HostCore::hang_up from its owner).
  virtual void disconnect() {}
};

// The host's own dialogue on channels outside the module: log-in, the host
// menu, the mail reader. The server implements it; the core only routes.
class Shell {
 public:
  virtual ~Shell() = default;

  // A line typed on a channel that is neither in the module, nor in the
  // editor, nor at a pager prompt.
  virtual void line(int ch, std::string_view text) = 0;
  // The user on the channel has just left the module (the module's input
  // handler returned 0 or it asked for the host menu). Output written here
  // goes out after the module call's output.
  virtual void left_module(int /*ch*/) {}
  // A text paged with HostCore::page_text has ended or been stopped.
  virtual void paging_done(int /*ch*/) {}
};

}  // namespace quindora::core
