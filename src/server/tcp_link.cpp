#include "server/tcp_link.h"

namespace quindora::server {

using asio::ip::tcp;

TcpLink::TcpLink(tcp::socket socket) : socket_(std::move(socket)) {}

bool is_loopback_address(const std::string& address) {
  error_code ec;
  asio::ip::address a = asio::ip::make_address(address, ec);
  if (ec) return false;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
  }
  return a.is_loopback();
}

void TcpLink::start(Events* events) {
  events_ = events;
  // Reads and writes are tried at once and never block the loop.
  error_code ec;
  socket_.non_blocking(true, ec);
  if (ec) {
    events_->failed();
    return;
  }
  read();
}

// Waits for the socket to be readable, then reads what is there. A read
// tried before the peer has sent anything would only fail: one line costs
// one read this way, not two.
void TcpLink::read() {
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
    if (self->closed_ || self->events_ == nullptr) return;
    if (ec) {
      self->events_->failed();
      return;
    }
    for (;;) {
      error_code read_ec;
      size_t n = self->socket_.read_some(asio::buffer(self->in_), read_ec);
      if (read_ec == asio::error::would_block || read_ec == asio::error::try_again) break;
      if (read_ec) {
        self->events_->failed();
        return;
      }
      self->events_->received(std::string_view(self->in_.data(), n));
      if (self->closed_ || self->events_ == nullptr) return;
      // A short read emptied the socket; what comes later wakes the wait
      // (it is asked for below, before the loop looks for events again).
      if (n < self->in_.size()) break;
    }
    self->read();
  });
}

void TcpLink::send(std::string bytes) {
  out_ = std::move(bytes);
  // Most writes fit the socket's buffer: they are done here, and only the
  // rest, if any, waits for the socket to take it.
  error_code ec;
  size_t n = out_.empty() ? 0 : socket_.write_some(asio::buffer(out_), ec);
  if (ec == asio::error::would_block || ec == asio::error::try_again) {
    n = 0;
  } else if (ec) {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      if (!self->closed_ && self->events_ != nullptr) self->events_->failed();
    });
    return;
  }
  if (n == out_.size()) {
    if (events_ != nullptr) events_->sent();
    return;
  }
  asio::async_write(socket_, asio::buffer(out_.data() + n, out_.size() - n),
                    [self = shared_from_this()](error_code write_ec, size_t) {
                      if (self->closed_ || self->events_ == nullptr) return;
                      if (write_ec) {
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
  socket_.close(ec);
}

void TcpLink::send_and_close(std::string bytes) {
  // Silences a read still pending; close() then follows even a failed write.
  events_ = nullptr;
  out_ = std::move(bytes);
  asio::async_write(socket_, asio::buffer(out_),
                    [self = shared_from_this()](error_code, size_t) { self->close(); });
}

}  // namespace quindora::server
