// This host's own connection to a PostgreSQL database other hosts share:
// the lease that says which hosts are live, who is on line at which host,
// and the notices one host passes to another.
//
// The lease is a session advisory lock, so it ends with the connection
// however the host ends (no heartbeat): while a host starts alone it holds
// the exclusive lock; once running, each host holds the shared one plus a
// lock of its own number, which tells the others its users' rows are live.
// Notices travel by NOTIFY on one channel; each host takes the ones for
// users on line there.
#pragma once

#include <libpq-fe.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::server {

class HostLink {
 public:
  HostLink() = default;
  ~HostLink();
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  // Connects, creating the link's tables when missing. False (and *error)
  // when it cannot.
  [[nodiscard]] bool connect(const std::string& conninfo, std::string* error);
  // True when no other host is live: this one then holds the lease alone
  // (and may clear what a crash left) until join(). False when another
  // host is live, or on failure (a host that cannot tell is not alone).
  [[nodiscard]] bool claim_alone();
  // Joins the live hosts: takes the shared lease (waiting for a host that
  // is starting alone), a host number of its own, and listens for notices.
  // Drops the lone claim. False (and *error) when it cannot.
  [[nodiscard]] bool join(std::string* error);
  // Drops the lone claim without joining (a sysop command's start is over).
  void release_claim();
  // Whether this host holds the lone claim now.
  [[nodiscard]] bool alone() const { return claimed_; }
  // Whether some host holds the lease on the database now.
  [[nodiscard]] static bool any_host_live(const std::string& conninfo);

  // The user logged on here, or has gone. False when the write failed.
  bool logged_on(std::string_view user_id);
  bool logged_off(std::string_view user_id);
  // Whether the user is on line at another live host.
  [[nodiscard]] bool on_line_elsewhere(std::string_view user_id);
  // Passes a notice for the user to the other hosts; the one that has the
  // user on line shows it. False when it could not be sent or is too long.
  bool send_notice(std::string_view user_id, std::string_view text);

  // The socket to watch for notices; -1 when not connected.
  [[nodiscard]] int socket() const;
  // Reads what the socket holds and calls `take` for each notice another
  // host sent. False when the connection is lost.
  bool take_notices(
      const std::function<void(std::string_view user_id, std::string_view text)>& take);

  // Called when notices arrived while the link ran a query of its own, so
  // that the socket's owner takes them though the socket stays quiet.
  void on_pending(std::function<void()> wake) { wake_ = std::move(wake); }

  // The database's process for this link's session; 0 when not connected.
  [[nodiscard]] int backend_pid() const { return conn_ != nullptr ? PQbackendPID(conn_) : 0; }
  // This host's number among the hosts; 0 before join().
  [[nodiscard]] int host_number() const { return number_; }

 private:
  struct Notice {
    std::string user_id, text;
  };
  // Runs one statement with text parameters; the result, or null on failure.
  std::unique_ptr<PGresult, void (*)(PGresult*)> run(const char* sql,
                                                     std::initializer_list<std::string> params);
  bool ok(const char* sql, std::initializer_list<std::string> params = {});
  void collect();
  PGconn* conn_ = nullptr;
  std::vector<Notice> pending_;
  std::function<void()> wake_;
  bool claimed_ = false;
  int number_ = 0;
};

}  // namespace quindora::server
