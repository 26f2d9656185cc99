// This host's own connection to a PostgreSQL database other hosts share:
// the lease that says which hosts are live, who is on line at which host,
// and the notices one host passes to another.
//
// The lease is a session advisory lock, so it ends with the connection
// however the host ends (no heartbeat): while a host starts alone it holds
// the exclusive lock; once running, each host holds the shared one plus a
// lock of its own number, which tells the others its users' rows are live;
// a host that finishes a dead one's work holds that one's number meanwhile.
// Notices travel by NOTIFY on one channel; each host takes the ones for
// users on line there, and every host a broadcast. A user's row is the
// claim that they are on line: one row per user, so that of two hosts
// logging the same user on at once only one wins. Each host also shows the
// others the sessions of its channels in the module.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/sql_session.h"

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
  // After the session was lost (connected() false): connects again and
  // takes this host's number back, with the shared lease, its users'
  // claims and its sessions, and listens again. Never waits for a lock: a
  // host starting alone or the old session still holding the number make
  // it false, to be tried again later. False (and *error) when it cannot.
  [[nodiscard]] bool rejoin(std::string* error);
  [[nodiscard]] bool connected() const { return db_ != nullptr && db_->connected(); }
  // Drops the lone claim without joining (a sysop command's start is over).
  void release_claim();
  // Whether this host holds the lone claim now.
  [[nodiscard]] bool alone() const { return claimed_; }
  // Whether some host holds the lease on the database now.
  [[nodiscard]] static bool any_host_live(const std::string& conninfo);

  // A user on line at a host.
  struct OnLine {
    std::string user_id;
    int channel = -1;
    std::string address;
    int64_t since = 0;  // seconds since the epoch
    int host = 0;       // set by on_line()
  };
  enum class Claim { kTaken, kOnLineElsewhere, kFailed };
  // The user logs on here: taken when nobody is on line with that id at a
  // live host (a row a dead host left is taken over, and *gone_host, when
  // given, set to that host's number; else 0), in one statement.
  [[nodiscard]] Claim claim_user(const OnLine& user, int* gone_host = nullptr);
  // The user has gone from here. False when the write failed.
  bool logged_off(std::string_view user_id);
  // Whether the user is on line at another live host.
  [[nodiscard]] bool on_line_elsewhere(std::string_view user_id);
  // Everyone on line at a live host, by host and channel; whether the user
  // is. Also for a process that never joined.
  [[nodiscard]] std::vector<OnLine> on_line();
  [[nodiscard]] bool is_on_line(std::string_view user_id);
  // Passes a notice for the user to the other hosts; the one that has the
  // user on line shows it. False when it could not be sent or is too long.
  bool send_notice(std::string_view user_id, std::string_view text);
  // A line for everyone on line at every live host. False as send_notice.
  bool broadcast(std::string_view text);

  // A channel of this host in the module (or in its text entry), as other
  // hosts see it for their busy checks: who, where, and the stretch of its
  // session record the module shares (its shop and department), never the
  // whole record.
  struct Session {
    int channel = -1;
    std::string user_id;
    bool in_module = false;  // else only in the module's text entry
    bool in_editor = false;  // neither when publishing: the channel has left
    std::string bytes;
  };
  // The channels whose session changed, or that left (neither flag). Sent
  // without waiting for the database: one statement at a time, what
  // changes meanwhile going in the next (taken on by take_notices()).
  // False when a send failed, now or since the last call.
  bool publish_sessions(const std::vector<Session>& changed);
  // Waits until every session handed to publish_sessions() is in the
  // database. False when that failed.
  bool flush_sessions();
  // The sessions the other live hosts show, by host and channel.
  [[nodiscard]] std::vector<Session> sessions_elsewhere();

  // ---- the work of hosts that ended without saying so ----
  //
  // A host whose own lock is gone (it died, or lost its connection and
  // has not taken its number back) still has the rows of its users. One
  // live host takes the dead one's number for the time it finishes their
  // work, so that no other does it too, the dead host cannot take the
  // number back meanwhile, and nobody takes over its users' rows.

  // The numbers of the other hosts that are not live but left rows.
  [[nodiscard]] std::vector<int> hosts_gone();
  // Takes host `number`'s lock and lists the users it had on line. False
  // when the lock is held (the host is back, or another host took over)
  // or on failure.
  [[nodiscard]] bool take_over(int number, std::vector<std::string>* users);
  // After take_over(): the host's work is finished; its rows go and its
  // lock is let go. False when the rows could not be deleted (the lock is
  // let go all the same, for another try).
  bool finished_gone(int number);
  // After take_over(): the work could not be finished now; the lock is let
  // go, the rows stay for another try.
  void let_go(int number);

  // The socket to watch for notices; -1 when not connected.
  [[nodiscard]] int socket() const;
  // Reads what the socket holds and calls `take` for each notice another
  // host sent. False when the connection is lost.
  // A broadcast goes to `everyone` (none: dropped).
  bool take_notices(
      const std::function<void(std::string_view user_id, std::string_view text)>& take,
      const std::function<void(std::string_view text)>& everyone = {});

  // Called when notices arrived while the link ran a query of its own, so
  // that the socket's owner takes them though the socket stays quiet.
  void on_pending(std::function<void()> wake) { wake_ = std::move(wake); }

  // The database's process for this link's session; 0 when not connected.
  [[nodiscard]] int backend_pid() const { return db_ != nullptr ? db_->backend_pid() : 0; }
  // This host's number among the hosts; 0 before join().
  [[nodiscard]] int host_number() const { return number_; }

 private:
  struct Notice {
    std::string user_id, text;
    bool everyone = false;
  };
  // Runs one statement with text parameters; not ok on failure.
  store::SqlRows run(const char* sql, std::initializer_list<std::string> params);
  bool ok(const char* sql, std::initializer_list<std::string> params = {});
  void collect();
  // Sends what publish_sessions() holds when no statement is on its way.
  bool send_sessions();
  // Reads the answer to the statement on its way: waiting for it, or only
  // when it is there.
  void finish_publish(bool wait);
  void resend_in_flight();
  std::map<int, Session> unsent_;  // by channel, the latest
  // What the database holds of each channel here (so that a change goes
  // as the bytes that changed), and the channels of the statement on its
  // way, sent again whole should it fail.
  std::map<int, Session> shown_;
  std::vector<int> in_flight_;
  bool publishing_ = false;
  bool publish_failed_ = false;
  std::unique_ptr<store::SqlSession> db_;
  std::vector<Notice> pending_;
  std::function<void()> wake_;
  bool claimed_ = false;
  int number_ = 0;
  std::string conninfo_;
  // The users this host claimed, by key, to claim again after rejoin().
  std::map<std::string, OnLine> users_here_;
};

}  // namespace quindora::server
