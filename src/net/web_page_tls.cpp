// The page over HTTPS (see web_parts.h).
#include "net/web_page.h"

namespace quindora::server::web {

void serve_page_tls(tcp::socket socket, std::shared_ptr<State> state, std::string address) {
  // state->ssl must be set before this runs; dereferencing an empty optional is undefined.
  ssl::context& context = *state->ssl;
  // The shared pointer is a temporary, so the session outlives this statement only if another
  // reference is held.
  std::make_shared<PageSession<TlsStream>>(TlsStream(PlainStream(std::move(socket)), context),
                                           std::move(state), std::move(address))
      ->start();
}

}  // namespace quindora::server::web
