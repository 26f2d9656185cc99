// The browser terminal's listener: one page and its scripts over HTTP, and
// a WebSocket at /terminal that carries the bytes a telnet user gets
// (without telnet commands) plus resize messages, on the server's loop.
//
// The browser sends text messages whose first character says what follows:
// 'i' typed bytes, 'r' "COLUMNS ROWS" after a resize. The host sends binary
// messages of terminal output. The terminal type comes with the socket's
// address (/terminal?term=NAME). A WebSocket whose Origin is not the page's
// own scheme and host is refused. With a certificate and key everything is
// served over TLS; without them the listener binds the loopback address
// only, whatever address it was given.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "net/link.h"
#include "runtime/asio.h"

namespace quindora::server {

struct WebSettings {
  std::string bind = "127.0.0.1";
  int port = 8080;
  // The folder holding index.html, terminal.js and the terminal library.
  std::filesystem::path files;
  // PEM files; both set: https and wss.
  std::filesystem::path certificate, key;
  // Page requests one address may have open at once.
  int per_address = 8;
};

class WebListener {
 public:
  // Called on the loop with each terminal whose WebSocket opened, and the
  // address it came from; not called after stop().
  using Accepted = std::function<void(std::shared_ptr<Link>, const std::string& address)>;

  WebListener(asio::io_context& io, Accepted accepted, WebSettings settings);
  ~WebListener();
  WebListener(const WebListener&) = delete;
  WebListener& operator=(const WebListener&) = delete;

  // Reads the page's files, sets TLS up when asked, binds and listens;
  // false with *error one line when any of it fails.
  bool listen(std::string* error);
  // The address and port listened on.
  asio::ip::tcp::endpoint local_endpoint() const;
  // Whether the page is served over TLS.
  bool tls() const;
  // Why the address listened on is not the one asked for; empty when it is.
  const std::string& note() const { return note_; }
  // Stops accepting and ends the page requests still open (terminals
  // already attached belong to the server, which ends them).
  void stop();

  struct State;

 private:
  void accept();

  asio::io_context& io_;
  WebSettings settings_;
  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<State> state_;
  std::string note_;
};

}  // namespace quindora::server
