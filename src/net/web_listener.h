// The browser terminal's listener: one page and its scripts over HTTP, and
// a WebSocket at /terminal that carries the bytes a telnet user gets
// (without telnet commands) plus resize messages, on the server's loop.
//
// The browser sends text messages whose first character says what follows:
// 'i' typed bytes, 'r' "COLUMNS ROWS" after a resize. The host sends binary
// messages of terminal output. The terminal type comes with the socket's
// address (/terminal?term=NAME). A request whose Host is not one of the
// page's names is refused, and so is a WebSocket whose Origin is not one of
// them with the page's scheme: a foreign site that renames itself to this
// address (DNS rebinding) reaches nothing. With a certificate and key
// everything is served over TLS; without them only a loopback address is
// served, unless the sysop allows plain http beyond it.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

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
  // The names the page may be reached by: "NAME" on the listening port, or
  // "NAME:PORT"; empty: the bound address, localhost and 127.0.0.1.
  std::vector<std::string> hosts;
  // Whether a bind beyond loopback may serve without TLS.
  bool allow_plain_http = false;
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
  // false with *error one line when any of it fails, or when a bind beyond
  // loopback would serve plain http without allow_plain_http.
  bool listen(std::string* error);
  // Serves a connection accepted elsewhere as one accepted here from
  // `address` (refused when that address has per_address open). Only after
  // listen() succeeded.
  void serve(asio::ip::tcp::socket socket, const std::string& address);
  // The address and port listened on.
  asio::ip::tcp::endpoint local_endpoint() const;
  // Whether the page is served over TLS.
  bool tls() const;
  // Whether it is served in the clear beyond the loopback address.
  bool plain_beyond_loopback() const { return plain_beyond_loopback_; }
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
  bool plain_beyond_loopback_ = false;
};

}  // namespace quindora::server
