// A telnet connection's link: a plain TCP socket.
#pragma once

#include <array>
#include <memory>

#include "server/asio.h"
#include "server/link.h"

namespace quindora::server {

// Must be owned by a shared_ptr, since reads and sends call shared_from_this().
class TcpLink : public Link, public std::enable_shared_from_this<TcpLink> {
 public:
  explicit TcpLink(asio::ip::tcp::socket socket);

  void start(Events* events) override;
  void send(std::string bytes) override;
  void close() override;
  void send_and_close(std::string bytes) override;
  bool telnet_framed() const override { return true; }
  bool encrypted() const override { return false; }

 private:
  void read();

  asio::ip::tcp::socket socket_;
  // Null before start() and after close() or send_and_close(); handlers check it before reporting.
  Events* events_ = nullptr;
  std::array<char, 4096> in_{};
  // Holds the bytes of the write in progress.
  std::string out_;
  bool closed_ = false;
};

}  // namespace quindora::server
