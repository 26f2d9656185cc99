// A telnet connection's link: a plain TCP socket.
#pragma once

#include <array>
#include <memory>

#include "net/link.h"
#include "net/socket_writer.h"
#include "runtime/asio.h"

namespace quindora::server {

class TcpLink : public Link,
                public SocketWriter::Owner,
                public std::enable_shared_from_this<TcpLink> {
 public:
  // Writes go through `writer` when there is one, else are made here.
  explicit TcpLink(asio::ip::tcp::socket socket, SocketWriter* writer = nullptr);

  void start(Events* events) override;
  void send(std::string bytes) override;
  void close() override;
  void send_and_close(std::string bytes) override;
  bool telnet_framed() const override { return true; }
  const char* transport() const override { return "telnet"; }
  bool encrypted() const override { return false; }

 private:
  void read();
  void written(size_t n, int error) override;

  asio::ip::tcp::socket socket_;
  Events* events_ = nullptr;
  std::array<char, 4096> in_{};
  SocketWriter* writer_;
  std::string out_;
  bool closed_ = false;
  // The writer holds out_ and the socket: closing waits for it.
  bool in_writer_ = false;
};

}  // namespace quindora::server
