// The one place the server takes its event loop library from: Boost.Asio,
// so that Beast's HTTP and WebSocket run on the same loop.
#pragma once

// Boost 1.74's coroutine header uses std::exchange without including it,
// so <utility> must come first.
// clang-format off
#include <utility>
#include <boost/asio.hpp>
// clang-format on

namespace quindora::server {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

}  // namespace quindora::server
