// The data folder's control socket, <data folder>/control.sock: the way the
// command line asks the folder's serving host to run a sysop's command, so
// that the command neither starts a host of its own nor takes the
// database's write lock beside the server's. A Unix stream socket, the
// owner's alone, and only a peer of the server's own user (or root) is
// answered; it carries passwords' hashes, so nothing else may read it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "control/protocol.h"
#include "runtime/asio.h"

namespace quindora::control {

namespace asio = server::asio;

// The socket's name in a data folder.
inline constexpr const char* kSocketName = "control.sock";

// The serving side, on the server's event loop: every read and write is
// asynchronous, and a request is handed on whole.
class ControlListener {
 public:
  // Runs `request` and calls `answer` once (from the loop), at any later
  // time; the peer's connection waits for it, even past stop().
  using Handler = std::function<void(Request request, std::function<void(Reply)> answer)>;
  // Lines for the audit log (a refused peer, say), never a request's fields.
  using Log = std::function<void(std::string_view)>;

  ControlListener(asio::io_context& io, Handler handler, Log log);
  ~ControlListener();
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  // Makes the socket in `data_dir`, mode 0600 from its first moment, and
  // accepts on it. The caller holds the folder's server lock, so a socket
  // found there is a dead server's and is replaced; anything else there
  // (a file, a link, a folder) is left and refused. False with *error.
  bool listen(const std::filesystem::path& data_dir, std::string* error);
  // Stops accepting and removes the socket, when it is still the one made.
  // Requests under way are still answered.
  void stop();

 private:
  class Session;
  void accept();

  asio::io_context& io_;
  Handler handler_;
  Log log_;
  asio::local::stream_protocol::acceptor acceptor_;
  std::filesystem::path path_;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  int sessions_ = 0;
  // Sessions' answers come back only while this lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The asking side, blocking: sends `request` to the server of `data_dir`
// and waits for its reply.
enum class Asked {
  kAnswered,  // *reply holds the server's answer
  kNoServer,  // no server listens on the folder's socket
  kFailed,    // a server is there, but the exchange failed: *error says why
};
Asked ask_server(const std::filesystem::path& data_dir, const Request& request, Reply* reply,
                 std::string* error);

}  // namespace quindora::control
