// The terminal's WebSocket over TLS (see web_parts.h).
#include <boost/beast/websocket/ssl.hpp>

#include "net/web_link.h"

namespace quindora::server::web {

void open_terminal(TlsStream stream, Request request, std::shared_ptr<State> state,
                   std::string address, std::string terminal_type) {
  open_terminal_on(std::move(stream), std::move(request), std::move(state), std::move(address),
                   std::move(terminal_type));
}

}  // namespace quindora::server::web
