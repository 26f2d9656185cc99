// The telnet server: one Asio event loop on one thread that accepts
// connections, gives each the lowest free channel of the host core (whose
// channels are the users' and, apart, those of connections still logging
// in, under a cap of their own), feeds
// typed lines to the core and writes what it delivers, and runs the core's
// status events.
//
// Status 5 reaches the module when a connection's output has really been
// written to its socket; status 240 on the loop's next turn. The core hands
// out output only after its call committed. A connection is dropped after
// the configured time without typed input (negotiation does not count),
// and one that has not logged in after the log-in time, whatever it sent.
//
// Telnet and SSH listen on the same address; each may be switched off.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cluster/host_link.h"
#include "core/host_core.h"
#include "net/link.h"
#include "net/socket_writer.h"
#include "net/ssh_listener.h"
#include "runtime/asio.h"
#include "runtime/background_workers.h"
#include "runtime/clock_timer.h"
#include "runtime/core_gate.h"
#include "runtime/monotonic_clock.h"
#include "runtime/sync_worker.h"
#include "server/config.h"
#include "shell/shell.h"

namespace quindora::server {

class Connection;

struct ServerSettings {
  std::string bind = "127.0.0.1";
  int port = 2323;    // telnet; -1: no telnet listener
  int ssh_port = -1;  // -1: no SSH listener
  std::filesystem::path ssh_host_key;
  int per_address = 8;
  // Users on line at once; connections still logging in are not counted
  // here but under `startups` (the core has channels for both).
  int channels = 64;
  Startups startups;
  // Time without typed input before a user is logged off; zero: never.
  std::chrono::milliseconds idle{0};
  // Time a connection has to log on; zero: no limit.
  std::chrono::milliseconds login_deadline{0};
  // Output a connection may leave unread before it is dropped.
  size_t max_unwritten = 4 << 20;
  // Whether card data may be typed and shown over telnet from another
  // machine.
  bool cards_over_telnet = false;
  // How long goodbye output may take to go out before the socket closes.
  std::chrono::milliseconds linger{2000};
};

class Server : public ShellHost, public SshGate {
 public:
  Server(asio::io_context& io, core::HostCore& core, ServerSettings settings, ShellSettings shell);
  ~Server() override;

  // Binds and listens on every listener switched on; false with *error
  // one line when one cannot.
  bool listen(std::string* error);
  // The telnet address and port listened on (the port chosen when 0 was
  // asked).
  asio::ip::tcp::endpoint local_endpoint() const;
  // The same for SSH.
  asio::ip::tcp::endpoint ssh_endpoint() const;
  // Stops accepting, tells everyone, hangs every channel up, runs the
  // module's shutdown handler and closes the connections once their last
  // output is written (or the linger time is up). io.run() then returns.
  void stop(std::string_view why);

  core::HostCore& core() { return core_; }
  HostShell& shell() { return shell_; }
  // The threads that hash passwords, for tests that keep them busy.
  BackgroundWorkers& workers() { return workers_; }

  // Joins the other hosts of a shared database through `link` (which has
  // joined them and outlives the server): users on line elsewhere count as
  // on line, notices pass both ways (the link's socket is watched on the
  // loop), and a user on line at another host cannot log on here too.
  void join_hosts(HostLink* link);
  // Takes from `live` what may change while serving: the per-address cap,
  // the idle and log-in times, whether cards may cross telnet, and the
  // shell's settings. The listeners, channels and start-up cap stay. Runs
  // at the core's gate; from the next connection, line or sweep on.
  void change_settings(const ServerSettings& live, const ShellSettings& shell);
  // Runs fn at the core's gate: after the work there now, never inside it.
  void at_gate(std::function<void()> fn) { enter(std::move(fn)); }
  // The sysop's line, to everyone on line here.
  void show_broadcast(std::string_view text);
  // A sysop's command from the control socket: `body` runs at the core's
  // gate as one call for no channel, in the batch of the users' calls, and
  // `released(kept)` follows as HostCore::sysop_call says (false at once
  // once the server stops).
  void sysop_call(std::function<void()> body, std::function<void(bool kept)> released);

  // Replaces the machine's clock, for the server and its shell alike, by
  // `source` (empty: the machine's again); before listen(). Tests move it by
  // hand and then call clock_moved() on the loop.
  void set_clock(std::function<MonotonicClock::time_point()> source);
  // Looks at the clock again after it was moved: idle users are logged off
  // and delays that are due run now.
  void clock_moved();
  const MonotonicClock& clock() const { return clock_; }
  // Runs fn on the loop once no work handed to the background is under way
  // (at once when none is), so that a test moves its clock only then.
  void when_background_done(std::function<void()> fn);
  // Runs fn once the work now at the core's gate (running, waiting for the
  // database or queued) has run, so that a test that moved the clock looks
  // only at what the move set off once it is done.
  void when_settled(std::function<void()> fn) { enter(std::move(fn)); }

  // ShellHost
  void set_hidden(int ch, bool hidden) override;
  void disconnect(int ch) override;
  int window_height(int ch) override;  // clamped to 16..255, 0: unknown
  std::string terminal_type(int ch) override;
  std::string remote_address(int ch) override;
  std::string transport(int ch) override;
  host::Charset character_set(int ch) override;
  void choose_character_set(int ch, host::Charset set) override;
  void after(int ch, std::chrono::milliseconds delay, std::function<void()> fn) override;
  void in_background(int ch, std::function<bool()> work, std::function<void(bool)> done) override;
  bool line_free_for_user(int ch) override;

  // Gives a new connection from `address` over the link a channel, under
  // the per-address cap and the cap on connections still logging in; a
  // caller over either is told so and the link closed. One who finds every
  // user's channel taken learns it after logging in. For every listener.
  // A link that logs its user in itself (SSH) starts with a quiet
  // dialogue that waits for it.
  void attach(std::shared_ptr<Link> link, const std::string& address, bool link_logs_in = false);

  // SshGate
  void check_password(const Link* link, const std::string& user, std::string password,
                      std::function<void(bool ok, bool last)> done) override;
  bool key_allowed(const std::string& user, const std::string& type,
                   const std::string& blob) override;
  void shell_opened(const Link* link, const std::string& user, bool signup) override;
  bool core_held() const override { return gate_.held(); }
  void when_core_free(std::function<void()> fn) override { gate_.enter(std::move(fn)); }

  // For the connections.
  void typed_line(int ch, std::string_view text);
  void written(int ch);
  void closed(int ch, const std::string& address);
  void events_may_be_due();
  void terminal_type_told(int ch);
  // Whether the channel's output waits for a sync; released() follows
  // for the channels that said they wait.
  bool output_held(int ch) const { return core_.output_held(ch); }
  void awaits_release(int ch) { awaiting_release_.push_back(ch); }
  // Writes the connection's queued bytes once the loop's pass is over.
  void write_soon(std::shared_ptr<Connection> c);
  const ServerSettings& settings() const { return settings_; }
  asio::io_context& io() { return io_; }

 private:
  // Runs work that enters the core, the store or the link (see CoreGate).
  template <typename Work>
  void enter(Work&& work) {
    gate_.enter(std::forward<Work>(work));
  }
  friend class Connection;
  void batch_synced(uint64_t batch, bool ok);
  void attach_now(std::shared_ptr<Link> link, const std::string& address, bool link_logs_in);
  // Whether a new connection, with `logging_in` others not logged in yet,
  // is refused under `startups`.
  bool drop_startup(int logging_in);
  void closed_now(int ch, const std::string& address);
  void take_host_notices_now();
  void swept(bool idle, bool deadline);
  void accept();
  void sweep();
  void poll_broadcasts();
  // Once a minute, how many calls ran again in it, when any did.
  void count_reruns();
  void watch_hosts();
  void take_host_notices();
  Connection* connection(int ch);
  int channel_of(const Link* link) const;
  void quiet_if_log_long();
  void quiet_over();

  asio::io_context& io_;
  core::HostCore& core_;
  ServerSettings settings_;
  MonotonicClock clock_;
  // Every way into the core from the loop goes through it.
  CoreGate gate_;
  HostShell shell_;
  asio::ip::tcp::acceptor acceptor_;
  ClockTimer sweep_timer_;
  asio::steady_timer accept_timer_;
  // The command line queues the sysop's broadcasts in the store.
  asio::steady_timer broadcast_timer_;
  asio::steady_timer rerun_timer_;
  int64_t reruns_logged_ = 0;
  SshListener ssh_;
  // Password hashing: slow by design, so it runs here, never on the loop.
  BackgroundWorkers workers_;
  std::map<int, std::shared_ptr<Connection>> connections_;
  std::map<std::string, int> per_address_;
  // Decides the early drop of connections past the start of `startups`.
  std::mt19937 drop_random_{std::random_device{}()};
  // Channels whose writes wait for a sync: a sync's end looks at these
  // alone, not at every connection.
  std::vector<int> awaiting_release_;
  // Connections with bytes to write at the end of the pass.
  std::vector<std::shared_ptr<Connection>> to_write_;
  int background_ = 0;  // work handed to the workers and not yet done
  std::vector<std::function<void()>> background_done_;
  bool cycle_posted_ = false;
  bool check_queued_ = false;  // an events_may_be_due() waits at the gate
  bool stopping_ = false;
  // A quiet turn lets the store's log be copied whole, so that it starts
  // over instead of growing: no call begins, and lines typed meanwhile wait
  // here, in order, for its end.
  struct HeldLine {
    std::shared_ptr<Connection> from;
    int ch;
    std::string text;
  };
  bool quiet_ = false;
  std::vector<HeldLine> held_lines_;
  // Sysop calls that came during a quiet turn, in order.
  struct HeldCall {
    std::function<void()> body;
    std::function<void(bool)> released;
  };
  std::vector<HeldCall> held_calls_;
  // Handlers posted from other threads run only while this lives.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // Makes the telnet sockets' writes off the loop.
  std::unique_ptr<SocketWriter> writer_;
  // Syncs the batches of calls off the loop (see HostCore::GroupCommit).
  std::unique_ptr<SyncWorker> syncer_;
  // The other hosts' link and its socket, which libpq owns (released, never
  // closed, here).
  HostLink* hosts_ = nullptr;
  std::unique_ptr<asio::posix::stream_descriptor> hosts_socket_;
  // A lost link is joined again, with a growing pause between tries.
  void rejoin_hosts(int pause_ms);
  void drop_hosts_socket();
  std::unique_ptr<asio::steady_timer> rejoin_timer_;
  bool rejoining_ = false;
  // Hosts whose lock is gone: looked for on the clock, and their users'
  // work finished once they have stayed gone past the grace, which is
  // longer than a live host needs to take its lost link back.
  void watch_gone_hosts();
  void finish_gone_hosts();
  ClockTimer gone_timer_;
  // When each host was first seen gone, by number.
  std::map<int, MonotonicClock::time_point> gone_since_;
};

}  // namespace quindora::server
