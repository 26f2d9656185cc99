// The byte pipe under one user's connection: a telnet TCP socket, a
// WebSocket, an SSH channel. The server's connection runs the line
// discipline and the channel over it and knows nothing of the transport.
#pragma once

#include <string>
#include <string_view>

namespace quindora::server {

class Link {
 public:
  // What a link reports to the connection above it, always on the loop.
  class Events {
   public:
    virtual ~Events() = default;
    // Bytes from the peer, in order.
    virtual void received(std::string_view bytes) = 0;
    // The peer reported its window size outside the byte stream.
    virtual void resized(int width, int height) = 0;
    // The bytes last handed to send() have been written.
    virtual void sent() = 0;
    // The peer went away or the link broke; nothing more comes.
    virtual void failed() = 0;
  };

  virtual ~Link() = default;

  // Starts reading; events go to `events` until close().
  virtual void start(Events* events) = 0;
  // Writes the bytes; sent() follows, perhaps before send() returns. One
  // send at a time.
  virtual void send(std::string bytes) = 0;
  // Ends the link at once; no event follows.
  virtual void close() = 0;
  // Writes the bytes, then closes, without events (a refused caller).
  virtual void send_and_close(std::string bytes) = 0;

  // Whether the bytes carry telnet commands (else they pass as they are).
  virtual bool telnet_framed() const = 0;
  // Whether the line is encrypted, so that secrets may cross it.
  virtual bool encrypted() const = 0;
  // The transport's name as `who` and the audit log show it: "telnet",
  // "ssh" or "web".
  virtual const char* transport() const = 0;
  // The peer's terminal type as the transport told it; empty when unknown.
  virtual std::string terminal_type() const { return {}; }
};

// Whether an address (as text) is a loopback one, IPv4-mapped ones included.
bool is_loopback_address(const std::string& address);

// Whether card data may cross the link from `address`, typed or shown: an
// encrypted line, a line that stays on this machine, or cleartext telnet
// when the sysop allows it (`cleartext_allowed`). Decided once a
// connection, for every screen and prompt on its channel.
bool card_data_may_cross(const Link& link, const std::string& address, bool cleartext_allowed);

}  // namespace quindora::server
