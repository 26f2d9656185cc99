/*
 * Runs one WebSocket conversation over a synchronous TCP socket. connect() has to succeed before
 * send_line() or expect() can do anything useful. Received messages are appended to text_, which
 * outlives each call, so expect() searches what earlier reads left over before it reads more.
 */
#include "support/web_client.h"

#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace quindora::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

struct WebClient::Impl {
  asio::io_context io;
  // Built on io, so it must stay declared after it: members are destroyed in reverse order.
  beast::websocket::stream<tcp::socket> ws{io};
};

WebClient::WebClient() : impl_(std::make_unique<Impl>()) {}
WebClient::~WebClient() {
  beast::error_code ec;
  if (impl_->ws.is_open()) impl_->ws.close(beast::websocket::close_code::normal, ec);
}

bool WebClient::connect(int port) {
  beast::error_code ec;
  tcp::endpoint at(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->ws.next_layer().connect(at, ec);
  if (ec) return false;
  std::string host = "127.0.0.1:" + std::to_string(port);
  // Has to be set before the handshake, whose request it alters; the stream keeps the decorator,
  // hence host is captured by copy.
  impl_->ws.set_option(
      beast::websocket::stream_base::decorator([host](beast::websocket::request_type& r) {
        r.set(beast::http::field::origin, "http://" + host);
      }));
  impl_->ws.handshake(host, "/terminal", ec);
  return !ec;
}

bool WebClient::send_line(std::string_view text) {
  beast::error_code ec;
  impl_->ws.text(true);
  // The line "D" goes out as the single message "iD\r".
  std::string message = "i" + std::string(text) + "\r";
  impl_->ws.write(asio::buffer(message), ec);
  return !ec;
}

std::string WebClient::expect(std::string_view marker, Ms timeout) {
  // A blocking read gives up after the timeout (it only matters on failure).
  timeval tv{static_cast<time_t>(timeout.count() / 1000),
             static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(impl_->ws.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (text_.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    beast::flat_buffer buffer;
    beast::error_code ec;
    impl_->ws.read(buffer, ec);
    if (ec) break;
    text_ += beast::buffers_to_string(buffer.data());
  }
  size_t at = text_.find(marker);
  // With "abc>def" held and marker "c>", at is 2 and end 4: "abc>" is returned and "def" stays.
  // Without a match everything is handed over and text_ ends up empty.
  size_t end = at == std::string::npos ? text_.size() : at + marker.size();
  std::string got = text_.substr(0, end);
  text_.erase(0, end);
  return got;
}

}  // namespace quindora::testing
