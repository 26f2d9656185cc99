// A browser terminal's link on either stream: the WebSocket after the
// upgrade. Included by web_socket.cpp and web_socket_tls.cpp, one stream
// each.
#pragma once

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <charconv>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/web_parts.h"

namespace quindora::server::web {

namespace websocket = beast::websocket;

// Longest message the browser may send (typed text arrives in small ones).
inline constexpr size_t kMaxMessage = 16 * 1024;

// A resize message's "COLUMNS ROWS"; false unless both are numbers.
inline bool parse_size(std::string_view text, int* columns, int* rows) {
  size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  auto number = [](std::string_view s, int* out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
    return ec == std::errc() && end == s.data() + s.size() && *out >= 0 && *out <= 65535;
  };
  return number(text.substr(0, blank), columns) && number(text.substr(blank + 1), rows);
}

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
    // The upgrade's answers would name the library and its version
    // (they always carry the field).
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, "quindora"); }));
  }

  // Completes the upgrade the request asked for, then `done(true)`.
  void accept(const Request& request, std::function<void(bool)> done);

  void start(Events* events) override {
    events_ = events;
    read();
  }

  void send(std::string bytes) override;
  void close() override;
  void send_and_close(std::string bytes) override;

  bool telnet_framed() const override { return false; }
  const char* transport() const override { return "web"; }
  bool encrypted() const override { return tls_; }
  std::string terminal_type() const override { return terminal_type_; }

 private:
  void read();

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

// The operations on the stream, apart from the class so that a unit may
// instantiate some of them and leave the rest to another (see below).

template <class Stream>
void WebLink<Stream>::accept(const Request& request, std::function<void(bool)> done) {
  ws_.async_accept(request, [self = this->shared_from_this(), done](error_code ec) {
    self->open_ = !ec;
    done(!ec);
  });
}

template <class Stream>
void WebLink<Stream>::send(std::string bytes) {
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

template <class Stream>
void WebLink<Stream>::close() {
  if (closed_) return;
  closed_ = true;
  events_ = nullptr;
  if (!open_) {
    shut_down(ws_.next_layer());
    return;
  }
  ws_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](error_code) {});
}

template <class Stream>
void WebLink<Stream>::send_and_close(std::string bytes) {
  events_ = nullptr;
  out_ = std::move(bytes);
  ws_.binary(true);
  ws_.async_write(asio::buffer(out_),
                  [self = this->shared_from_this()](error_code, size_t) { self->close(); });
}

template <class Stream>
void WebLink<Stream>::read() {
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

// Over TLS, reading and closing (web_socket_tls_read.cpp) and writing
// (web_socket_tls_write.cpp) are instantiated apart: with the upgrade in
// one unit they made the slowest unit of the program.
extern template void WebLink<TlsStream>::read();
extern template void WebLink<TlsStream>::close();
extern template void WebLink<TlsStream>::send(std::string);
extern template void WebLink<TlsStream>::send_and_close(std::string);

// open_terminal() on either stream.
template <class Stream>
void open_terminal_on(Stream stream, Request request, std::shared_ptr<State> state,
                      std::string address, std::string terminal_type) {
  auto link =
      std::make_shared<WebLink<Stream>>(std::move(stream), state->tls, std::move(terminal_type));
  auto held = std::make_shared<Request>(std::move(request));
  link->accept(*held, [link, state, address, held](bool ok) {
    if (!ok) return;
    if (state->stopped || !state->accepted) {
      link->close();
      return;
    }
    state->accepted(link, address);
  });
}

}  // namespace quindora::server::web
