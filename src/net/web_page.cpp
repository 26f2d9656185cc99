// The page over plain HTTP (see web_parts.h).
#include "net/web_page.h"

namespace quindora::server::web {

void serve_page(tcp::socket socket, std::shared_ptr<State> state, std::string address) {
  std::make_shared<PageSession<PlainStream>>(PlainStream(std::move(socket)), std::move(state),
                                             std::move(address))
      ->start();
}

}  // namespace quindora::server::web
