// The terminal's WebSocket over TLS once open: reading, and closing, which
// reads on to the browser's close (see web_link.h).
#include <boost/beast/websocket/ssl.hpp>

#include "net/web_link.h"

namespace quindora::server::web {

template void WebLink<TlsStream>::read();
template void WebLink<TlsStream>::close();

}  // namespace quindora::server::web
