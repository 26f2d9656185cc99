// The sysop's commands on accounts, mail, orders and who is on line, as
// requests: the command line builds one from its arguments, and the work
// runs either in the folder's serving host (through its control socket, as
// a call among its users' calls) or, with no server there, in a host the
// command starts on the folder itself. Both run the same code here, so
// that a command prints the same whichever host ran it.
//
// Verbs and their fields:
//   user.check id new=1|0      the id may be added / names an account
//   user.add id name company address city phone sex screen-length key... hash
//   user.passwd id hash        user.key id add|remove
//   user.delete id             user.list
//   user.ssh-key.add id file text       user.ssh-key.remove id key
//   user.ssh-key.list id
//   mail.list id               mail.show id number mark-read=1|0
//   who                        broadcast text
//   orders.list shop           orders.export shop format=csv|json
// Passwords travel only as their hash, made by the command line.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cluster/host_link.h"
#include "control/protocol.h"
#include "core/host_core.h"
#include "server/host_setup.h"

namespace quindora::server {

// The host a request runs in, and what it knows of its folder.
struct RequestHost {
  core::HostCore& core;
  // A server serves the folder now (the request runs in it, or beside it
  // on a shared database).
  bool served = false;
  // The hosts of a shared database, connected on first use; null (with
  // *error set when it could not connect) when there are none.
  std::function<HostLink*(std::string* error)> hosts;
  // The folder as the command line named it, for messages.
  std::string data_dir;
};

// Runs the request in the host, inside its running call (every change is
// that call's); the reply holds what the command prints and its exit code.
control::Reply run_request(RequestHost& host, const control::Request& request);

// The reply for a call that was undone, so that nothing it did lasted.
control::Reply undone_reply(core::HostCore& core);

// How a command reaches the folder's mall. Beside a server of a folder's
// own database, a command that only reads opens the database read-only in
// a reader of its own (which never takes the write lock), and any other
// asks the server through its control socket. With no server there, or on
// a shared database, the command runs in a host of its own, started on the
// first request and kept for the next.
class Mall {
 public:
  explicit Mall(Place place);
  ~Mall();
  Mall(const Mall&) = delete;
  Mall& operator=(const Mall&) = delete;

  control::Reply ask(const control::Request& request);

 private:
  control::Reply ask_here(const control::Request& request);
  control::Reply read_beside_server(const control::Request& request);

  Place place_;
  Config config_;
  std::unique_ptr<core::HostCore> core_;
  std::unique_ptr<HostLink> link_;
  bool linked_ = false;
};

// Writes the reply's output to standard output and error; its exit code.
int print_reply(const control::Reply& reply);

// Serves the requests of the folder's control socket in `server`: each as
// one sysop call, answered once it is on disk.
class Server;
void serve_requests(Server& server, const control::Request& request,
                    std::function<void(control::Reply)> answer);

}  // namespace quindora::server
