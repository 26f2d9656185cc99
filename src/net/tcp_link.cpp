/*
 * Moves the bytes of one plain TCP connection between its socket and an Events receiver, and
 * decides whether card data may cross a given link. After start() one read at a time is pending,
 * each handler asking for the next. A send() writes directly or through the writer, and both ways
 * end in written(), which reports sent() or waits for the rest. Pending handlers hold a shared
 * pointer, so the link outlives them.
 */
#include "net/tcp_link.h"

namespace quindora::server {

using asio::ip::tcp;

TcpLink::TcpLink(tcp::socket socket, SocketWriter* writer)
    : socket_(std::move(socket)), writer_(writer) {}

bool is_loopback_address(const std::string& address) {
  error_code ec;
  asio::ip::address a = asio::ip::make_address(address, ec);
  if (ec) return false;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
  }
  return a.is_loopback();
}

bool card_data_may_cross(const Link& link, const std::string& address, bool cleartext_allowed) {
  return link.encrypted() || is_loopback_address(address) || cleartext_allowed;
}

void TcpLink::start(Events* events) {
  events_ = events;
  // Writes are tried at once (see written) and must never block.
  error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) {
    events_->failed();
    return;
  }
  read();
}

void TcpLink::read() {
  socket_.async_read_some(asio::buffer(in_), [self = shared_from_this()](error_code ec, size_t n) {
    if (self->closed_ || self->events_ == nullptr) return;
    if (ec) {
      self->events_->failed();
      return;
    }
    self->events_->received(std::string_view(self->in_.data(), n));
    // received() may have closed the link, so the flag is checked again.
    if (!self->closed_) self->read();
  });
}

void TcpLink::send(std::string bytes) {
  if (closed_) return;
  // The write refers to this memory until it finishes, so a second send() must wait for sent().
  out_ = std::move(bytes);
  if (writer_ != nullptr) {
    in_writer_ = true;
    writer_->write(shared_from_this(), socket_.native_handle(), out_);
    return;
  }
  error_code ec;
  size_t n = out_.empty() ? 0 : socket_.write_some(asio::buffer(out_), ec);
  written(n, ec ? ec.value() : 0);
}

// Most writes fit the socket's buffer whole; only the rest, if any, waits
// for the socket to take it.
void TcpLink::written(size_t n, int error) {
  in_writer_ = false;
  if (closed_) {
    error_code ec;
    socket_.close(ec);
    return;
  }
  if (events_ == nullptr) return;
  if (error != 0 && error != EAGAIN && error != EWOULDBLOCK) {
    events_->failed();
    return;
  }
  // With 5000 bytes queued and 3000 taken, the last 2000 go out below; EAGAIN arrives with n = 0
  // and sends everything that way.
  if (n >= out_.size()) {
    events_->sent();
    return;
  }
  asio::async_write(socket_, asio::buffer(out_.data() + n, out_.size() - n),
                    [self = shared_from_this()](error_code ec, size_t) {
                      if (self->closed_ || self->events_ == nullptr) return;
                      if (ec) {
                        self->events_->failed();
                        return;
                      }
                      self->events_->sent();
                    });
}

void TcpLink::close() {
  if (closed_) return;
  closed_ = true;
  events_ = nullptr;
  error_code ec;
  socket_.shutdown(tcp::socket::shutdown_both, ec);
  // Else the socket's number could go to a new connection while the writer
  // still writes to it.
  if (!in_writer_) socket_.close(ec);
}

void TcpLink::send_and_close(std::string bytes) {
  events_ = nullptr;
  out_ = std::move(bytes);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this()](error_code, size_t) { self->close(); });
}

}  // namespace quindora::server
