/*
 * Serves the metrics text and a health check over HTTP, one request per connection. The listener
 * keeps one accept pending and hands each new socket to a Request, which owns the stream, buffers
 * and response and lives on the shared pointers its handlers hold. A `stopped_` flag shared with
 * the accept handler tells it when the listener is gone.
 */
#include "server/metrics_listener.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "core/metrics.h"
#include "net/acceptor.h"

namespace quindora::server {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request that says nothing for this long is dropped.
constexpr auto kRequestTime = std::chrono::seconds(10);

class Request : public std::enable_shared_from_this<Request> {
 public:
  explicit Request(tcp::socket socket) : stream_(std::move(socket)) {}

  void start() {
    // One deadline for the connection: nothing renews it, so it covers reading the request and
    // writing the answer.
    stream_.expires_after(kRequestTime);
    // A request with a body is refused as a read error; then no handler is left holding the
    // Request, and its socket closes without an answer.
    parser_.body_limit(0);
    parser_.header_limit(8192);
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (!ec) self->answer();
                     });
  }

 private:
  void answer() {
    const auto& request = parser_.get();
    auto& response = response_;
    response.version(request.version());
    response.keep_alive(false);
    std::string_view target(request.target().data(), request.target().size());
    // Without a '?' find gives npos and the whole target stays; "/metrics?a=1" becomes "/metrics".
    target = target.substr(0, target.find('?'));
    if (request.method() != http::verb::get) {
      response.result(http::status::method_not_allowed);
      response.set(http::field::allow, "GET");
      response.body() = "GET only\n";
    } else if (target == "/metrics") {
      response.result(http::status::ok);
      response.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
      response.body() = core::metrics().text();
    } else if (target == "/healthz") {
      bool ok = core::metrics().store_ok;
      response.result(ok ? http::status::ok : http::status::service_unavailable);
      response.set(http::field::content_type, "text/plain; charset=utf-8");
      response.body() = ok ? "ok\n" : "store failing\n";
    } else {
      response.result(http::status::not_found);
      response.body() = "not here: /metrics or /healthz\n";
    }
    // Sets Content-Length from the body, so it must come after the body is chosen.
    response.prepare_payload();
    http::async_write(stream_, response, [self = shared_from_this()](beast::error_code, size_t) {
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::empty_body> parser_;
  // A member because async_write needs the message to live until it completes.
  http::response<http::string_body> response_;
};

}  // namespace

MetricsListener::MetricsListener(asio::io_context& io)
    : acceptor_(io), stopped_(std::make_shared<bool>(false)) {}

MetricsListener::~MetricsListener() {
  stop();
}

bool MetricsListener::listen(const std::string& bind, int port, std::string* error) {
  asio::ip::address address;
  if (!bind_address(bind, &address, error)) return false;
  if (!open_acceptor(acceptor_, address, port, bind, " (metrics)", error)) return false;
  accept();
  return true;
}

asio::ip::tcp::endpoint MetricsListener::local_endpoint() const {
  error_code ec;
  return acceptor_.local_endpoint(ec);
}

void MetricsListener::stop() {
  *stopped_ = true;
  error_code ec;
  acceptor_.close(ec);
}

void MetricsListener::accept() {
  acceptor_.async_accept([this, stopped = stopped_](error_code ec, tcp::socket socket) {
    // Closing the acceptor still runs this handler, perhaps after the listener is destroyed, so it
    // reads its own copy of the flag before it touches `this`.
    if (*stopped) return;
    if (!ec) std::make_shared<Request>(std::move(socket))->start();
    accept();
  });
}

}  // namespace quindora::server
