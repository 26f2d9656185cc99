// What the web listener's units share. The listener is compiled in parts
// so that no unit instantiates every protocol on every stream:
// web_listener.cpp (accepting, TLS set-up, the page's files), web_page.cpp
// and web_page_tls.cpp (HTTP on each stream), web_socket.cpp and
// web_socket_tls.cpp (the terminal's WebSocket on each stream). Only those
// units include this header.
#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/web_listener.h"

namespace quindora::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;

struct WebListener::State {
  WebListener::Accepted accepted;
  bool tls = false;
  int per_address = 8;
  std::optional<ssl::context> ssl;
  std::map<std::string, std::string> files;  // request path: content
  std::map<std::string, int> open_by_address;
  std::map<uint64_t, std::function<void()>> open;  // each open request's abort
  uint64_t next_id = 0;
  bool stopped = false;
  // The page's names as "host:port", lower case, IPv6 addresses bracketed.
  std::vector<std::string> hosts;

  // Whether a request's Host header names the page (no port: the scheme's).
  bool allows_host(std::string_view host) const;
  // Whether an Origin header is the page's scheme and one of its names.
  bool allows_origin(std::string_view origin) const;
};

namespace web {

using tcp = asio::ip::tcp;
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using Request = http::request<http::string_body>;
using State = WebListener::State;

// The page and what it loads: request path, file in the files folder, type.
struct PageFile {
  const char* path;
  const char* file;
  const char* type;
};
inline constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/terminal.js", "terminal.js", "text/javascript; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/addon-fit.js", "addon-fit.js", "text/javascript; charset=utf-8"},
    {"/favicon.svg", "favicon.svg", "image/svg+xml"},
};

// Serves page requests on a connection just accepted from `address`, over
// TLS with state->ssl for the second, until it ends or becomes a terminal.
void serve_page(tcp::socket socket, std::shared_ptr<State> state, std::string address);
void serve_page_tls(tcp::socket socket, std::shared_ptr<State> state, std::string address);

// Completes the WebSocket upgrade `request` asked for on `stream`, then
// hands the terminal to state->accepted (or closes it once the listener
// stopped).
void open_terminal(PlainStream stream, Request request, std::shared_ptr<State> state,
                   std::string address, std::string terminal_type);
void open_terminal(TlsStream stream, Request request, std::shared_ptr<State> state,
                   std::string address, std::string terminal_type);

template <class Stream>
void shut_down(Stream& stream) {
  error_code ec;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(stream).close();
}

}  // namespace web
}  // namespace quindora::server
