// The terminal's WebSocket over TLS once open: writing (see web_link.h).
#include <boost/beast/websocket/ssl.hpp>

#include "net/web_link.h"

namespace quindora::server::web {

template void WebLink<TlsStream>::send(std::string);
template void WebLink<TlsStream>::send_and_close(std::string);

}  // namespace quindora::server::web
