// The SSH listener: accepts in the loop and hands each socket to an SSH
// link, which the server then treats like any other connection.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "net/ssh_link.h"
#include "runtime/asio.h"

namespace quindora::server {

class SshListener {
 public:
  // Each accepted connection goes to `accepted` with its remote address.
  using Accepted = std::function<void(std::shared_ptr<SshLink>, const std::string& address)>;

  SshListener(asio::io_context& io, SshGate& gate, Accepted accepted);
  ~SshListener();
  SshListener(const SshListener&) = delete;
  SshListener& operator=(const SshListener&) = delete;

  // Loads the host key from `host_key` (making a new ed25519 key there,
  // owner-only, when there is none) and listens; false with *error one
  // line when either fails.
  bool listen(const std::string& bind, int port, const std::filesystem::path& host_key,
              std::string* error);
  // Serves a connection accepted elsewhere as one accepted here from
  // `address`. Only after listen() succeeded.
  void serve(asio::ip::tcp::socket socket, const std::string& address);
  asio::ip::tcp::endpoint local_endpoint() const;
  // Stops accepting; links already made go on.
  void stop();

  // Makes the host key file when it is missing; false with *error when it
  // cannot be made or read.
  static bool ensure_host_key(const std::filesystem::path& path, std::string* error);

 private:
  void accept();

  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  SshGate& gate_;
  Accepted accepted_;
  ssh_bind_struct* bind_ = nullptr;
  bool stopped_ = false;
};

}  // namespace quindora::server
