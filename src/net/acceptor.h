// Opening a listening socket, the same way for every listener.
#pragma once

#include <string>
#include <string_view>

#include "runtime/asio.h"

namespace quindora::server {

// The address of a bind setting; false with *error when it is not one.
inline bool bind_address(const std::string& text, asio::ip::address* address, std::string* error) {
  error_code ec;
  *address = asio::ip::make_address(text, ec);
  if (ec) *error = "cannot listen: \"" + text + "\" is not an address";
  return !ec;
}

// Opens, binds and listens on address:port (0 picks a free port). On failure
// the acceptor is left closed and *error names `shown`:port and `kind`
// (" (ssh)", or empty).
inline bool open_acceptor(asio::ip::tcp::acceptor& acceptor, const asio::ip::address& address,
                          int port, const std::string& shown, std::string_view kind,
                          std::string* error) {
  if (port < 0 || port > 65535) {
    *error = "cannot listen: port " + std::to_string(port) + " is out of range";
    return false;
  }
  using tcp = asio::ip::tcp;
  tcp::endpoint endpoint(address, static_cast<uint16_t>(port));
  error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + shown + ":" + std::to_string(port) + std::string(kind) + ": " +
             ec.message();
    error_code ignored;
    acceptor.close(ignored);
    return false;
  }
  return true;
}

}  // namespace quindora::server
