// The terminal's WebSocket over TLS once open: reading (see web_link.h).
#include <boost/beast/websocket/ssl.hpp>

#include "net/web_link.h"

namespace quindora::server::web {

template void WebLink<TlsStream>::read();

}  // namespace quindora::server::web
