#include "net/web_listener.h"

#include <algorithm>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <charconv>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "net/acceptor.h"

namespace quindora::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::ip::tcp;

namespace {

// A page request that says nothing for this long is dropped.
constexpr auto kRequestTime = std::chrono::seconds(30);
// Longest message the browser may send (typed text arrives in small ones).
constexpr size_t kMaxMessage = 16 * 1024;
constexpr size_t kMaxTerminalType = 40;

// The page and what it loads: request path, file in the files folder, type.
struct PageFile {
  const char* path;
  const char* file;
  const char* type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/terminal.js", "terminal.js", "text/javascript; charset=utf-8"},
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/addon-fit.js", "addon-fit.js", "text/javascript; charset=utf-8"},
};
constexpr std::string_view kTerminalPath = "/terminal";

// The terminal library sets styles of its own at run time.
constexpr const char* kSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The terminal type the page names in the socket's address, holding only
// the characters terminal names use; empty when there is none.
std::string terminal_type_of(std::string_view query) {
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

// A resize message's "COLUMNS ROWS"; false unless both are numbers.
bool parse_size(std::string_view text, int* columns, int* rows) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  auto number = [](std::string_view s, int* out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size() && *out >= 0 && *out <= 65535;
  };
  return number(text.substr(0, blank), columns) && number(text.substr(blank + 1), rows);
}

template <class Stream>
void shut_down(Stream& stream) {
  error_code ec;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(stream).close();
}

// A browser terminal's link: the WebSocket after the upgrade.
template <class Stream>
class WebLink : public Link, public std::enable_shared_from_this<WebLink<Stream>> {
 public:
  WebLink(Stream stream, bool tls, std::string terminal_type)
      : ws_(std::move(stream)), tls_(tls), terminal_type_(std::move(terminal_type)) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(5);
    // Pings find a browser that went away without closing.
    timeout.idle_timeout = std::chrono::seconds(60);
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.read_message_max(kMaxMessage);
  }

  // Completes the upgrade the request asked for, then `done(true)`.
  template <class Request>
  void accept(const Request& request, std::function<void(bool)> done) {
    ws_.async_accept(request, [self = this->shared_from_this(), done](error_code ec) {
      self->open_ = !ec;
      done(!ec);
    });
  }

  void start(Events* events) override {
    events_ = events;
    read();
  }

  void send(std::string bytes) override {
    out_ = std::move(bytes);
    ws_.binary(true);
    ws_.async_write(asio::buffer(out_), [self = this->shared_from_this()](error_code ec, size_t) {
      if (self->closed_ || self->events_ == nullptr) return;
      if (ec) {
        self->events_->failed();
        return;
      }
      self->events_->sent();
    });
  }

  void close() override {
    if (closed_) return;
    closed_ = true;
    events_ = nullptr;
    if (!open_) {
      shut_down(ws_.next_layer());
      return;
    }
    ws_.async_close(websocket::close_code::normal,
                    [self = this->shared_from_this()](error_code) {});
  }

  void send_and_close(std::string bytes) override {
    events_ = nullptr;
    out_ = std::move(bytes);
    ws_.binary(true);
    ws_.async_write(asio::buffer(out_),
                    [self = this->shared_from_this()](error_code, size_t) { self->close(); });
  }

  bool telnet_framed() const override { return false; }
  const char* transport() const override { return "web"; }
  bool encrypted() const override { return tls_; }
  std::string terminal_type() const override { return terminal_type_; }

 private:
  void read() {
    ws_.async_read(in_, [self = this->shared_from_this()](error_code ec, size_t) {
      if (self->closed_ || self->events_ == nullptr) return;
      if (ec) {
        self->events_->failed();
        return;
      }
      std::string message = beast::buffers_to_string(self->in_.data());
      self->in_.consume(self->in_.size());
      self->message(message);
      if (!self->closed_) self->read();
    });
  }

  void message(std::string_view text) {
    if (text.empty()) return;
    if (text[0] == 'i') {
      events_->received(text.substr(1));
    } else if (text[0] == 'r') {
      int columns = 0, rows = 0;
      if (parse_size(text.substr(1), &columns, &rows)) events_->resized(columns, rows);
    }
    // Anything else is from a newer page: ignored.
  }

  websocket::stream<Stream> ws_;
  bool tls_;
  std::string terminal_type_;
  Events* events_ = nullptr;
  beast::flat_buffer in_;
  std::string out_;
  bool open_ = false;
  bool closed_ = false;
};

}  // namespace

struct WebListener::State {
  WebListener::Accepted accepted;
  bool tls = false;
  int per_address = 8;
  std::optional<ssl::context> ssl;
  std::map<std::string, std::string> files;  // request path: content
  std::map<std::string, int> open_by_address;
  std::map<uint64_t, std::function<void()>> open;  // each open request's abort
  uint64_t next_id = 0;
  bool stopped = false;
};

namespace {

// One page connection until it ends or becomes a terminal.
template <class Stream>
class PageSession : public std::enable_shared_from_this<PageSession<Stream>> {
 public:
  PageSession(Stream stream, std::shared_ptr<WebListener::State> state, std::string address)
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
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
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

  void respond(http::request<http::string_body> request) {
    std::string_view target(request.target().data(), request.target().size());
    std::string_view path = target.substr(0, target.find('?'));
    std::string_view query =
        path.size() < target.size() ? target.substr(path.size() + 1) : std::string_view();
    if (path == kTerminalPath && websocket::is_upgrade(request)) {
      if (!same_origin(request)) {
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

  // Whether the WebSocket was opened by our own page: its Origin is the
  // scheme and host the request was made to.
  bool same_origin(const http::request<http::string_body>& request) const {
    std::string_view host(request[http::field::host].data(), request[http::field::host].size());
    std::string_view origin(request[http::field::origin].data(),
                            request[http::field::origin].size());
    if (host.empty() || origin.empty()) return false;
    std::string expected = std::string(state_->tls ? "https://" : "http://") + std::string(host);
    return lower(origin) == lower(expected);
  }

  void reply(const http::request<http::string_body>& request, http::status status, const char* type,
             const std::string& body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
    response->set(http::field::content_type, type);
    response->set(http::field::cache_control, "no-cache");
    response->set("X-Content-Type-Options", "nosniff");
    response->set("X-Frame-Options", "DENY");
    response->set("Content-Security-Policy", kSecurityPolicy);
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

  void upgrade(http::request<http::string_body> request, std::string terminal_type) {
    upgraded_ = true;
    beast::get_lowest_layer(stream_).expires_never();
    auto link = std::make_shared<WebLink<Stream>>(std::move(stream_), state_->tls,
                                                  std::move(terminal_type));
    std::shared_ptr<WebListener::State> state = state_;
    std::string address = address_;
    auto held = std::make_shared<http::request<http::string_body>>(std::move(request));
    link->accept(*held, [link, state, address, held](bool ok) {
      if (!ok) return;
      if (state->stopped || !state->accepted) {
        link->close();
        return;
      }
      state->accepted(link, address);
    });
  }

  Stream stream_;
  std::shared_ptr<WebListener::State> state_;
  std::string address_;
  uint64_t id_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool upgraded_ = false;
};

bool read_file(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  return !in.bad();
}

}  // namespace

WebListener::WebListener(asio::io_context& io, Accepted accepted, WebSettings settings)
    : io_(io), settings_(std::move(settings)), acceptor_(io), state_(std::make_shared<State>()) {
  state_->accepted = std::move(accepted);
  state_->per_address = settings_.per_address;
}

WebListener::~WebListener() {
  stop();
  state_->accepted = nullptr;
}

bool WebListener::listen(std::string* error) {
  for (const PageFile& f : kPageFiles) {
    std::filesystem::path file = settings_.files / f.file;
    if (!read_file(file, &state_->files[f.path])) {
      *error = "cannot serve the web page: " + file.string() + " is missing";
      return false;
    }
  }
  bool has_certificate = !settings_.certificate.empty(), has_key = !settings_.key.empty();
  if (has_certificate != has_key) {
    *error = "cannot serve the web page over TLS: give both a certificate and a key";
    return false;
  }
  if (has_certificate) {
    state_->ssl.emplace(ssl::context::tls_server);
    ssl::context& context = *state_->ssl;
    error_code ec;
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                        ec);
    if (!ec) context.use_certificate_chain_file(settings_.certificate.string(), ec);
    if (!ec) context.use_private_key_file(settings_.key.string(), ssl::context::pem, ec);
    if (ec) {
      *error = "cannot serve the web page over TLS: " + ec.message();
      state_->ssl.reset();
      return false;
    }
    state_->tls = true;
  }

  asio::ip::address address;
  if (!bind_address(settings_.bind, &address, error)) return false;
  if (!state_->tls && !address.is_loopback()) {
    // Without TLS, passwords and card numbers would cross the network in
    // the clear.
    address = address.is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                              : asio::ip::address(asio::ip::address_v4::loopback());
    note_ = "the web page is served on " + address.to_string() +
            " only: no certificate and key are set";
  }
  if (!open_acceptor(acceptor_, address, settings_.port, address.to_string(), "", error))
    return false;
  accept();
  return true;
}

tcp::endpoint WebListener::local_endpoint() const {
  error_code ec;
  return acceptor_.local_endpoint(ec);
}

bool WebListener::tls() const {
  return state_->tls;
}

void WebListener::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (state_->stopped || !acceptor_.is_open()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors or the like: the next call may do better.
      asio::post(io_, [this] {
        if (!state_->stopped) accept();
      });
      return;
    }
    error_code ep_ec;
    socket.set_option(tcp::no_delay(true), ep_ec);
    tcp::endpoint peer = socket.remote_endpoint(ep_ec);
    std::string address = ep_ec ? std::string("unknown") : peer.address().to_string();
    auto count = state_->open_by_address.find(address);
    if (count != state_->open_by_address.end() && count->second >= state_->per_address) {
      socket.close(ep_ec);
    } else if (state_->tls) {
      std::make_shared<PageSession<beast::ssl_stream<beast::tcp_stream>>>(
          beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *state_->ssl),
          state_, address)
          ->start();
    } else {
      std::make_shared<PageSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), state_,
                                                       address)
          ->start();
    }
    accept();
  });
}

void WebListener::stop() {
  if (state_->stopped) return;
  state_->stopped = true;
  error_code ec;
  acceptor_.close(ec);
  // Aborting ends the session, which takes itself out of the map.
  std::map<uint64_t, std::function<void()>> open;
  open.swap(state_->open);
  for (auto& [id, abort] : open) abort();
}

}  // namespace quindora::server
