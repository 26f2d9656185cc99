// A page connection on either stream: requests for the page's files, and
// the upgrade of /terminal to the terminal's WebSocket. Included by
// web_page.cpp and web_page_tls.cpp, one stream each.
#pragma once

#include <algorithm>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "net/web_parts.h"

namespace quindora::server::web {

// A page request that says nothing for this long is dropped.
inline constexpr auto kRequestTime = std::chrono::seconds(30);
inline constexpr size_t kMaxTerminalType = 40;
inline constexpr std::string_view kTerminalPath = "/terminal";

// A year, the figure browsers' preload lists ask for.
inline constexpr const char* kTransportSecurity = "max-age=31536000";

// The terminal library sets styles of its own at run time.
inline constexpr const char* kSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";

// The terminal type the page names in the socket's address, holding only
// the characters terminal names use; empty when there is none.
inline std::string terminal_type_of(std::string_view query) {
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    if (pair.substr(0, 5) != "term=") continue;
    std::string name;
    for (char c : pair.substr(5)) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' ||
          c == '+') {
        name.push_back(c);
      }
      if (name.size() >= kMaxTerminalType) break;
    }
    return name;
  }
  return {};
}

// One page connection until it ends or becomes a terminal.
template <class Stream>
class PageSession : public std::enable_shared_from_this<PageSession<Stream>> {
 public:
  PageSession(Stream stream, std::shared_ptr<State> state, std::string address)
      : stream_(std::move(stream)), state_(std::move(state)), address_(std::move(address)) {
    id_ = state_->next_id++;
    ++state_->open_by_address[address_];
  }
  ~PageSession() {
    state_->open.erase(id_);
    auto it = state_->open_by_address.find(address_);
    if (it != state_->open_by_address.end() && --it->second <= 0) state_->open_by_address.erase(it);
  }

  void start() {
    std::weak_ptr<PageSession> weak = this->shared_from_this();
    state_->open[id_] = [weak] {
      if (auto self = weak.lock()) self->abort();
    };
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    if constexpr (std::is_same_v<Stream, PlainStream>) {
      read();
    } else {
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](error_code ec) {
                                if (!ec) self->read();
                              });
    }
  }

 private:
  void abort() {
    if (!upgraded_) beast::get_lowest_layer(stream_).close();
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(4 * 1024);
    beast::get_lowest_layer(stream_).expires_after(kRequestTime);
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](error_code ec, size_t) {
                       if (ec) {
                         if (ec == http::error::end_of_stream) shut_down(self->stream_);
                         return;
                       }
                       self->respond(self->parser_->release());
                     });
  }

  void respond(Request request) {
    std::string_view target(request.target().data(), request.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query =
        path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
    // Checked before anything else: a page on a foreign name that resolves
    // here must get nothing, not even the files.
    if (!state_->allows_host(field(request, http::field::host))) {
      reply(request, http::status::misdirected_request, "text/plain",
            "This page is not served under that name.\n");
      return;
    }
    if (path == kTerminalPath && beast::websocket::is_upgrade(request)) {
      if (!state_->allows_origin(field(request, http::field::origin))) {
        reply(request, http::status::forbidden, "text/plain",
              "This page's origin may not connect.\n");
        return;
      }
      upgrade(std::move(request), terminal_type_of(query));
      return;
    }
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
      reply(request, http::status::method_not_allowed, "text/plain", "Only GET is served.\n");
      return;
    }
    for (const PageFile& f : kPageFiles) {
      if (path != f.path) continue;
      reply(request, http::status::ok, f.type, state_->files[f.path]);
      return;
    }
    reply(request, http::status::not_found, "text/plain", "Not found.\n");
  }

  static std::string_view field(const Request& request, http::field name) {
    auto value = request[name];
    return std::string_view(value.data(), value.size());
  }

  void reply(const Request& request, http::status status, const char* type,
             const std::string& body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-cache");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy", kSecurityPolicy);
    // A browser that once reached the page over https never tries plain
    // http for it again, where a password could be read on the way.
    if (state_->tls) response->set(http::field::strict_transport_security, kTransportSecurity);
    response->keep_alive(request.keep_alive() && status == http::status::ok);
    if (request.method() == http::verb::head) {
      response->content_length(body.size());
    } else {
      response->body() = body;
      response->prepare_payload();
    }
    bool keep = response->keep_alive();
    http::async_write(stream_, *response,
                      [self = this->shared_from_this(), response, keep](error_code ec, size_t) {
                        if (ec) return;
                        if (keep) {
                          self->read();
                        } else {
                          shut_down(self->stream_);
                        }
                      });
  }

  void upgrade(Request request, std::string terminal_type) {
    upgraded_ = true;
    beast::get_lowest_layer(stream_).expires_never();
    open_terminal(std::move(stream_), std::move(request), state_, address_,
                  std::move(terminal_type));
  }

  Stream stream_;
  std::shared_ptr<State> state_;
  std::string address_;
  uint64_t id_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool upgraded_ = false;
};

}  // namespace quindora::server::web
