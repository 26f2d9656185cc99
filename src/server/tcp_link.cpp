/*
 * Carries a telnet user's bytes over an asio socket and reports to an Events object. start()
 * stores that object and begins a chain of reads, each started by the previous one's handler.
 * Pending operations hold a shared_ptr, so the link outlives its handlers.
 */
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
    if (!self->closed_) self->read();
  });
}

void TcpLink::send(std::string bytes) {
  // asio only refers to the buffer, so out_ must stay untouched until sent() is reported.
  out_ = std::move(bytes);
  asio::async_write(socket_, asio::buffer(out_),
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
