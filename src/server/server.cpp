#include "server/server.h"

#include <algorithm>
#include <cstdlib>

#include "accounts/accounts.h"
#include "core/metrics.h"
#include "net/acceptor.h"
#include "net/tcp_link.h"
#include "net/telnet_session.h"

namespace quindora::server {

using asio::ip::tcp;
using TimePoint = MonotonicClock::time_point;

namespace {
// A reported window height as a screen length: 0 stays unknown, anything
// else is held to what pages can use (a raw 2 would read as 24 lines).
int window_screen_length(int height) {
  return height > 0 ? std::clamp(height, 16, 255) : 0;
}
}  // namespace

// One user's connection: its link, its line discipline and its channel.
// Every asynchronous operation holds a reference, so the object lives until
// the last of them has finished; the server forgets it in closed().
class Connection : public std::enable_shared_from_this<Connection>,
                   public core::Terminal,
                   public TelnetSession::Listener,
                   public Link::Events {
 public:
  Connection(Server& server, std::shared_ptr<Link> link, std::string address)
      : server_(server),
        link_(std::move(link)),
        address_(std::move(address)),
        telnet_(this, link_->telnet_framed() ? TelnetSession::Framing::kTelnet
                                             : TelnetSession::Framing::kRaw),
        delay_timer_(server.io(), server.clock()),
        linger_timer_(server.io()),
        last_typed_(server.clock().now()),
        connected_at_(server.clock().now()) {}
  ~Connection() override { link_->close(); }

  void start(int ch) {
    ch_ = ch;
    // SSH tells its TERM beside the bytes; telnet's comes inside them.
    telnet_.guess_character_set(link_->terminal_type());
    telnet_.start();
    link_->start(this);
  }

  const std::string& address() const { return address_; }
  const char* transport() const { return link_->transport(); }
  Link& link() { return *link_; }
  TimePoint last_typed() const { return last_typed_; }
  TimePoint connected_at() const { return connected_at_; }
  TelnetSession& telnet() { return telnet_; }
  bool closing() const { return closing_ || closed_; }

  // Runs fn after delay unless the connection has closed meanwhile.
  void after(std::chrono::milliseconds delay, std::function<void()> fn) {
    // The timer is the connection's own, so `this` outlives the call.
    delay_timer_.start(delay, [this, fn = std::move(fn)] {
      if (closed_) return;
      in_turn([this, fn] {
        if (closed_) return;
        fn();
        server_.events_may_be_due();
      });
    });
  }
  // Runs work of this connection at the core's gate. Until it is done,
  // what the connection writes besides (the echo of what is typed meanwhile,
  // telnet's answers) waits, so that it never overtakes the work's output.
  template <typename Work>
  void in_turn(Work&& work) {
    entered_gate();
    server_.enter([self = shared_from_this(), work = std::forward<Work>(work)]() mutable {
      work();
      self->left_gate();
    });
  }
  void entered_gate() { ++in_gate_; }
  void left_gate() {
    if (--in_gate_ > 0 || !waits_gate_) return;
    waits_gate_ = false;
    write_soon();
  }
  // The clock was moved: a delay now due runs.
  void clock_moved() { delay_timer_.recheck(); }

  // Ends the connection once its output is written, at most after the
  // linger time. Lines typed meanwhile are ignored.
  void close_after_output() {
    if (closing_ || closed_) return;
    closing_ = true;
    if (!output_pending()) {
      asio::post(server_.io(), [self = shared_from_this()] { self->close_now(); });
      return;
    }
    linger_timer_.expires_after(server_.settings().linger);
    linger_timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (!ec) self->close_now();
    });
  }

  // Closes the link; the server hears of it on the loop's next turn, so
  // that no caller deep in a host call sees its channel vanish.
  void close_now() {
    if (closed_) return;
    closed_ = true;
    closing_ = true;
    delay_timer_.cancel();
    linger_timer_.cancel();
    link_->close();
    asio::post(server_.io(),
               [self = shared_from_this()] { self->server_.closed(self->ch_, self->address_); });
  }

  // core::Terminal
  void deliver(std::string_view bytes) override { telnet_.send_text(bytes); }
  void deliver_notice(std::string_view bytes) override { telnet_.send_notice(bytes); }
  bool output_pending() const override { return writing_ || !queue_.empty(); }
  bool mid_line() const override { return telnet_.mid_line(); }
  void set_input_limit(int characters) override { telnet_.set_input_limit(characters); }
  void disconnect() override { close_after_output(); }

  // TelnetSession::Listener
  void send_bytes(std::string_view bytes) override {
    if (closed_) return;
    queue_.append(bytes);
    if (queue_.size() + unsent_ > server_.settings().max_unwritten) {
      close_now();  // the peer reads nothing: it would only grow
      return;
    }
    write_soon();
  }

  // Writes what is queued once the loop's pass is over, so that the echo,
  // the output and the prompt of a pass go out in one write; while the
  // channel's output waits for a sync, the echo waits with it.
  void write_soon() {
    if (writing_ || write_posted_ || queue_.empty()) return;
    write_posted_ = true;
    server_.write_soon(shared_from_this());
  }
  // The pass is over (see write_soon): what is queued goes out, unless it
  // waits for held output or for a call's turn.
  void write_now() {
    write_posted_ = false;
    if (closed_ || writing_ || queue_.empty()) return;
    if (server_.output_held(ch_)) {
      if (!awaiting_release_) server_.awaits_release(ch_);
      awaiting_release_ = true;
      return;
    }
    if (in_gate_ > 0) {
      waits_gate_ = true;
      return;
    }
    write();
  }
  // A batch's output went out: what waited for it is written.
  void released() {
    if (!awaiting_release_) return;
    awaiting_release_ = false;
    write_soon();
  }
  void line(std::string_view text) override {
    if (closing()) return;
    in_turn([this, text = std::string(text)] {
      if (!closing()) server_.typed_line(ch_, text);
    });
  }
  void window_size(int width, int height) override {
    in_turn([this, width, height] {
      if (closed_) return;
      if (width > 0) server_.core().set_screen_width(ch_, width);
      if (height > 0) server_.core().set_screen_length(ch_, window_screen_length(height));
    });
  }
  void typed() override { last_typed_ = server_.clock().now(); }
  void terminal_type_told() override {
    if (closing()) return;
    in_turn([this] {
      if (!closing()) server_.terminal_type_told(ch_);
    });
  }

  // Link::Events
  void received(std::string_view bytes) override {
    if (closed_) return;
    if (!closing_) telnet_.receive(bytes);
    server_.events_may_be_due();
  }
  void resized(int width, int height) override {
    if (closed_) return;
    telnet_.set_window(width, height);
    server_.events_may_be_due();
  }
  void sent() override {
    writing_ = false;
    unsent_ = 0;
    if (closed_) return;
    if (!queue_.empty()) {
      write();
      return;
    }
    if (closing_) {
      close_now();
      return;
    }
    server_.written(ch_);
  }
  void failed() override {
    writing_ = false;
    close_now();
  }

 private:
  void write() {
    writing_ = true;
    unsent_ = queue_.size();
    std::string out;
    out.swap(queue_);
    // The link may call back at once; keep this object alive through it.
    auto self = shared_from_this();
    link_->send(std::move(out));
  }

  Server& server_;
  std::shared_ptr<Link> link_;
  std::string address_;
  TelnetSession telnet_;
  ClockTimer delay_timer_;
  asio::steady_timer linger_timer_;
  TimePoint last_typed_;
  TimePoint connected_at_;
  int ch_ = -1;
  std::string queue_;  // waiting to be written
  size_t unsent_ = 0;  // bytes being written
  bool writing_ = false;
  bool write_posted_ = false;
  bool awaiting_release_ = false;  // queued bytes wait for held output
  int in_gate_ = 0;                // work of this connection at the gate
  bool waits_gate_ = false;        // queued bytes wait for that work
  bool closing_ = false;
  bool closed_ = false;
};

Server::Server(asio::io_context& io, core::HostCore& core, ServerSettings settings,
               ShellSettings shell)
    : io_(io),
      core_(core),
      settings_(std::move(settings)),
      gate_(io, core.store().waits_on_network()),
      shell_(core, *this, shell),
      acceptor_(io),
      sweep_timer_(io, clock_),
      accept_timer_(io),
      broadcast_timer_(io),
      rerun_timer_(io),
      ssh_(io, *this,
           [this](std::shared_ptr<SshLink> link, const std::string& address) {
             attach(std::move(link), address, true);
           }),
      gone_timer_(io, clock_) {
  core_.set_shell(&shell_);
  writer_ = std::make_unique<SocketWriter>(
      [this](std::function<void()> fn) { asio::post(io_, std::move(fn)); });
  // The calls of one pass of the loop commit together, and their output
  // waits for the sync, which runs on its own thread.
  std::weak_ptr<int> alive = alive_;
  syncer_ = std::make_unique<SyncWorker>([&core] { return core.sync_durable(); },
                                         [this, alive](uint64_t batch, bool ok) {
                                           asio::post(io_, [this, alive, batch, ok] {
                                             if (!alive.lock()) return;
                                             enter([this, batch, ok] { batch_synced(batch, ok); });
                                           });
                                         });
  bool grouped = core_.set_group_commit({[this, alive] {
                                           asio::post(io_, [this, alive] {
                                             if (!alive.lock()) return;
                                             enter([this] {
                                               core_.end_batch();
                                               quiet_if_log_long();
                                               events_may_be_due();
                                             });
                                           });
                                         },
                                         [this](uint64_t batch) { syncer_->request(batch); }});
  if (!grouped) core_.log_line("the store's log cannot be synced apart: every call syncs alone");
}

void Server::batch_synced(uint64_t batch, bool ok) {
  if (!ok) {
    // What the disk did not take may be lost: nobody is told it is
    // done, and a restart finds what did last.
    core_.log_line("the disk refused to sync the store; stopping at once");
    std::abort();
  }
  core_.batch_durable(batch);
  std::vector<int> waiting;
  waiting.swap(awaiting_release_);
  std::sort(waiting.begin(), waiting.end());
  for (int ch : waiting) {
    if (Connection* c = connection(ch)) c->released();
  }
  events_may_be_due();
}

Server::~Server() {
  for (HeldCall& held : held_calls_) held.released(false);
  held_calls_.clear();
  drop_hosts_socket();
  if (rejoin_timer_) rejoin_timer_->cancel();
  if (hosts_ != nullptr) hosts_->on_pending({});
  (void)core_.store().quiet_log({});
  core_.set_other_hosts({});
  shell_.set_host_link(nullptr);
  syncer_.reset();
  core_.set_group_commit({});
  alive_.reset();
  workers_.stop();
  core_.set_shell(nullptr);
  for (auto& [ch, c] : connections_) c->close_now();
  writer_.reset();
}

bool Server::listen(std::string* error) {
  if (settings_.port >= 0) {
    asio::ip::address address;
    if (!bind_address(settings_.bind, &address, error) ||
        !open_acceptor(acceptor_, address, settings_.port, settings_.bind, "", error))
      return false;
    accept();
  }
  if (settings_.ssh_port >= 0 &&
      !ssh_.listen(settings_.bind, settings_.ssh_port, settings_.ssh_host_key, error)) {
    error_code ignored;
    acceptor_.close(ignored);
    return false;
  }
  sweep();
  poll_broadcasts();
  count_reruns();
  return true;
}

void Server::count_reruns() {
  if (stopping_) return;
  rerun_timer_.expires_after(std::chrono::minutes(1));
  rerun_timer_.async_wait([this](error_code ec) {
    if (ec || stopping_) return;
    int64_t now = core_.reruns();
    if (now != reruns_logged_) {
      core_.log_line(std::to_string(now - reruns_logged_) +
                     " calls ran again in the last minute, having met another transaction (" +
                     std::to_string(now) + " since the start)");
      reruns_logged_ = now;
    }
    count_reruns();
  });
}

void Server::poll_broadcasts() {
  if (stopping_) return;
  broadcast_timer_.expires_after(std::chrono::milliseconds(500));
  broadcast_timer_.async_wait([this](error_code ec) {
    if (ec || stopping_) return;
    enter([this] {
      for (const std::string& text : core_.store().presence_table().take_broadcasts()) {
        show_broadcast(text);
      }
    });
    poll_broadcasts();
  });
}

void Server::show_broadcast(std::string_view text) {
  core_.log_line("broadcast shown to everyone on line");
  for (int ch = 0; ch < core_.channel_count(); ++ch) {
    if (!core_.user_of(ch).empty())
      core_.host_notice(ch, "\r\nFrom the sysop: " + std::string(text) + "\r\n");
  }
}

void Server::join_hosts(HostLink* link) {
  hosts_ = link;
  shell_.set_host_link(link);
  core::HostCore::OtherHosts others;
  others.on_line = [link](std::string_view id) { return link->on_line_elsewhere(id); };
  others.notice = [this, link](std::string_view id, std::string_view text) {
    if (!link->send_notice(id, text)) {
      core_.log_line("a notice for another host could not be sent");
    }
  };
  others.publish = [this, link](const std::vector<core::HostCore::SharedSession>& changed) {
    std::vector<HostLink::Session> rows;
    rows.reserve(changed.size());
    for (const auto& s : changed) {
      rows.push_back({s.channel, s.user_id, s.in_module, s.in_editor, s.bytes});
    }
    if (!link->publish_sessions(rows)) {
      core_.log_line("the other hosts could not be shown the sessions here");
    }
  };
  others.sessions = [link] {
    std::vector<core::HostCore::SharedSession> out;
    for (HostLink::Session& s : link->sessions_elsewhere()) {
      out.push_back(
          {s.channel, std::move(s.user_id), s.in_module, s.in_editor, std::move(s.bytes)});
    }
    return out;
  };
  core_.set_other_hosts(std::move(others));
  std::weak_ptr<int> alive = alive_;
  link->on_pending([this, alive] {
    asio::post(io_, [this, alive] {
      if (alive.lock()) take_host_notices();
    });
  });
  hosts_socket_ = std::make_unique<asio::posix::stream_descriptor>(io_, link->socket());
  watch_hosts();
  watch_gone_hosts();
}

namespace {
// How often a host looks for hosts that are gone, and how long one must
// stay gone before its users' work is finished elsewhere: past the longest
// pause between a live host's tries to take its lost link back.
constexpr std::chrono::seconds kGoneCheck{1};
constexpr std::chrono::seconds kGoneGrace{4};
}  // namespace

void Server::watch_gone_hosts() {
  if (stopping_) return;
  gone_timer_.start(kGoneCheck, [this] {
    enter([this] { finish_gone_hosts(); });
    watch_gone_hosts();
  });
}

void Server::finish_gone_hosts() {
  if (hosts_ == nullptr || stopping_ || rejoining_ || !hosts_->connected()) return;
  TimePoint now = clock_.now();
  std::map<int, TimePoint> still;
  for (int number : hosts_->hosts_gone()) {
    auto seen = gone_since_.find(number);
    TimePoint since = seen != gone_since_.end() ? seen->second : now;
    still[number] = since;
    std::vector<std::string> users;
    if (now - since < kGoneGrace || !hosts_->take_over(number, &users)) continue;
    // Done when a pass finds nothing left: the pass before has committed.
    bool left = false;
    for (const std::string& id : users) {
      if (core_.finish_left_over(id) != 0) left = true;
    }
    if (left) {
      hosts_->let_go(number);
      continue;
    }
    if (hosts_->finished_gone(number)) {
      core_.log_line("finished the work of host " + std::to_string(number) +
                     ", which ended without logging its " + std::to_string(users.size()) +
                     " users off");
      still.erase(number);
    }
  }
  gone_since_ = std::move(still);
}

void Server::watch_hosts() {
  if (stopping_ || !hosts_socket_) return;
  hosts_socket_->async_wait(asio::posix::stream_descriptor::wait_read, [this](error_code ec) {
    if (ec || stopping_) return;
    take_host_notices();
    watch_hosts();
  });
}

void Server::take_host_notices() {
  enter([this] { take_host_notices_now(); });
}

void Server::take_host_notices_now() {
  if (hosts_ == nullptr) return;
  bool alive = hosts_->take_notices(
      [this](std::string_view id, std::string_view text) {
        core_.notice_from_other_host(id, std::string(text));
      },
      [this](std::string_view text) { show_broadcast(text); });
  if (!alive && !stopping_ && !rejoining_) {
    // The others take this host for gone until it is back: its users stay
    // on line here meanwhile.
    core_.log_line("the link to the other hosts was lost; joining them again");
    drop_hosts_socket();
    rejoining_ = true;
    rejoin_hosts(50);
  }
}

void Server::drop_hosts_socket() {
  if (!hosts_socket_) return;
  error_code ignored;
  hosts_socket_->cancel(ignored);
  hosts_socket_->release();
  hosts_socket_.reset();
}

void Server::rejoin_hosts(int pause_ms) {
  if (!rejoin_timer_) rejoin_timer_ = std::make_unique<asio::steady_timer>(io_);
  rejoin_timer_->expires_after(std::chrono::milliseconds(pause_ms));
  std::weak_ptr<int> alive = alive_;
  rejoin_timer_->async_wait([this, alive, pause_ms](error_code ec) {
    if (ec || !alive.lock() || stopping_) return;
    enter([this, pause_ms] {
      std::string why;
      if (hosts_ == nullptr || stopping_) return;
      if (!hosts_->rejoin(&why)) {
        rejoin_hosts(std::min(pause_ms * 2, 2000));
        return;
      }
      rejoining_ = false;
      core_.log_line("joined the other hosts again");
      hosts_socket_ = std::make_unique<asio::posix::stream_descriptor>(io_, hosts_->socket());
      watch_hosts();
      take_host_notices_now();
    });
  });
}

tcp::endpoint Server::local_endpoint() const {
  error_code ec;
  return acceptor_.local_endpoint(ec);
}

tcp::endpoint Server::ssh_endpoint() const {
  return ssh_.local_endpoint();
}

void Server::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (stopping_ || !acceptor_.is_open()) return;
    if (!ec) {
      error_code ep_ec;
      // Echo and prompts are small writes; without this each waits for the
      // peer's delayed acknowledgement of the one before.
      socket.set_option(tcp::no_delay(true), ep_ec);
      tcp::endpoint peer = socket.remote_endpoint(ep_ec);
      std::string address = ep_ec ? std::string("unknown") : peer.address().to_string();
      attach(std::make_shared<TcpLink>(std::move(socket), writer_.get()), address);
    } else if (ec != asio::error::operation_aborted) {
      // Out of descriptors or the like: try again shortly rather than spin.
      accept_timer_.expires_after(std::chrono::milliseconds(100));
      accept_timer_.async_wait([this](error_code wait_ec) {
        if (!wait_ec && !stopping_) accept();
      });
      return;
    }
    accept();
  });
}

void Server::attach(std::shared_ptr<Link> link, const std::string& address, bool link_logs_in) {
  enter([this, link = std::move(link), address, link_logs_in]() mutable {
    attach_now(std::move(link), address, link_logs_in);
  });
}

void Server::attach_now(std::shared_ptr<Link> link, const std::string& address, bool link_logs_in) {
  if (stopping_) {
    link->close();
    return;
  }
  int logging_in = 0;
  for (const auto& [ch, c] : connections_) {
    if (core_.user_of(ch).empty()) ++logging_in;
  }
  if (per_address_[address] >= settings_.per_address) {
    link->send_and_close("Too many connections from your address; goodbye.\r\n");
  } else if (drop_startup(logging_in)) {
    link->send_and_close(
        "Too many callers are logging in just now; please call again shortly.\r\n");
  } else {
    auto c = std::make_shared<Connection>(*this, link, address);
    int ch = core_.attach(c.get());
    if (ch < 0) {
      link->send_and_close("All lines are busy; please call again later.\r\n");
    } else {
      ++per_address_[address];
      core_.set_card_data_allowed(ch,
                                  card_data_may_cross(*link, address, settings_.cards_over_telnet));
      connections_[ch] = c;
      ++core::metrics().connections_total;
      ++core::metrics().connections;
      c->start(ch);
      if (link_logs_in) {
        shell_.connected_quietly(ch);
      } else {
        shell_.connected(ch);
      }
      events_may_be_due();
    }
  }
  if (per_address_[address] == 0) per_address_.erase(address);
}

bool Server::drop_startup(int logging_in) {
  const Startups& s = settings_.startups;
  if (logging_in < s.start) return false;
  if (logging_in >= s.full) return true;
  // From `rate` percent at the start up to all at the full figure.
  int chance = s.rate + (100 - s.rate) * (logging_in - s.start) / (s.full - s.start);
  return std::uniform_int_distribution<int>(0, 99)(drop_random_) < chance;
}

bool Server::line_free_for_user(int ch) {
  int users = 0;
  for (const auto& [other, c] : connections_) {
    if (other != ch && !core_.user_of(other).empty()) ++users;
  }
  return users < settings_.channels;
}

void Server::sweep() {
  bool idle = settings_.idle.count() > 0;
  bool deadline = settings_.login_deadline.count() > 0;
  if (stopping_ || (!idle && !deadline)) return;
  // Wakes when the quietest connection reaches the idle limit or the
  // oldest one not logged on its log-in time; what changed meanwhile is
  // only looked at again then.
  auto due = [&](int ch, const Connection& c) {
    TimePoint at = TimePoint::max();
    if (idle) at = c.last_typed() + settings_.idle;
    if (deadline && core_.user_of(ch).empty()) {
      at = std::min(at, c.connected_at() + settings_.login_deadline);
    }
    return at;
  };
  TimePoint now = clock_.now();
  // A connection made later falls due no sooner than one more of the
  // shorter limit from now.
  TimePoint next = now + (!idle       ? settings_.login_deadline
                          : !deadline ? settings_.idle
                                      : std::min(settings_.idle, settings_.login_deadline));
  for (auto& [ch, c] : connections_) {
    if (!c->closing()) next = std::min(next, due(ch, *c));
  }
  sweep_timer_.start(std::max(next - now, MonotonicClock::duration(0)), [this, idle, deadline] {
    enter([this, idle, deadline] { swept(idle, deadline); });
  });
}

void Server::swept(bool idle, bool deadline) {
  if (stopping_) return;
  // A limit switched off by a reload since the timer was set no longer counts.
  idle = idle && settings_.idle.count() > 0;
  deadline = deadline && settings_.login_deadline.count() > 0;
  TimePoint at = clock_.now();
  for (auto& [ch, c] : connections_) {
    if (c->closing()) continue;
    if (deadline && core_.user_of(ch).empty() &&
        at - c->connected_at() >= settings_.login_deadline) {
      core_.write(ch, "\r\nTime to log in is up. Goodbye.\r\n");
      c->close_after_output();
    } else if (idle && at - c->last_typed() >= settings_.idle) {
      core_.write(ch, "\r\nLogged off: no input for too long. Goodbye.\r\n");
      c->close_after_output();
    }
  }
  sweep();
}

void Server::change_settings(const ServerSettings& live, const ShellSettings& shell) {
  enter([this, live, shell] {
    settings_.per_address = live.per_address;
    settings_.idle = live.idle;
    settings_.login_deadline = live.login_deadline;
    settings_.cards_over_telnet = live.cards_over_telnet;
    shell_.set_settings(shell);
    if (stopping_) return;
    // The next wake-up is due by the new limits.
    sweep_timer_.cancel();
    sweep();
  });
}

void Server::set_clock(std::function<TimePoint()> source) {
  clock_.set(source);
  shell_.set_clock(std::move(source));
}

void Server::clock_moved() {
  sweep_timer_.recheck();
  gone_timer_.recheck();
  // A delay that runs may change the list; the connections stay alive.
  std::vector<std::shared_ptr<Connection>> all;
  for (auto& [ch, c] : connections_) all.push_back(c);
  for (auto& c : all) c->clock_moved();
  events_may_be_due();
}

void Server::stop(std::string_view why) {
  if (stopping_) return;
  stopping_ = true;
  error_code ec;
  acceptor_.close(ec);
  ssh_.stop();
  sweep_timer_.cancel();
  gone_timer_.cancel();
  accept_timer_.cancel();
  broadcast_timer_.cancel();
  rerun_timer_.cancel();
  if (hosts_socket_) hosts_socket_->cancel(ec);  // else its wait keeps the loop running
  if (rejoin_timer_) rejoin_timer_->cancel();
  enter([this, why = std::string(why)] {
    shell_.closing(why);
    // Every channel is hung up (the module's hang-up handler runs for those
    // in the mall), then the module shuts down; the goodbye still goes out.
    core_.shutdown();
    for (auto& [ch, c] : connections_) c->close_after_output();
  });
}

Connection* Server::connection(int ch) {
  auto it = connections_.find(ch);
  return it == connections_.end() ? nullptr : it->second.get();
}

int Server::channel_of(const Link* link) const {
  for (const auto& [ch, c] : connections_) {
    if (&c->link() == link) return c->closing() ? -1 : ch;
  }
  return -1;
}

void Server::check_password(const Link* link, const std::string& user, std::string password,
                            std::function<void(bool ok, bool last)> done) {
  enter([this, link, user, password = std::move(password), done = std::move(done)]() mutable {
    int ch = channel_of(link);
    if (ch >= 0) shell_.check_password(ch, user, std::move(password), std::move(done));
  });
}

bool Server::key_allowed(const std::string& user, const std::string& type,
                         const std::string& blob) {
  return core_.accounts().has_ssh_key(user, type, blob);
}

void Server::shell_opened(const Link* link, const std::string& user, bool signup) {
  enter([this, link, user, signup] {
    int ch = channel_of(link);
    if (ch < 0) return;
    if (signup) {
      shell_.start_signup(ch);
    } else {
      shell_.start_logged_in(ch, user);
    }
    events_may_be_due();
  });
}

void Server::set_hidden(int ch, bool hidden) {
  if (Connection* c = connection(ch)) c->telnet().set_hidden(hidden);
}

void Server::disconnect(int ch) {
  if (Connection* c = connection(ch)) c->close_after_output();
}

int Server::window_height(int ch) {
  Connection* c = connection(ch);
  return c != nullptr ? window_screen_length(c->telnet().height()) : 0;
}

std::string Server::terminal_type(int ch) {
  Connection* c = connection(ch);
  if (c == nullptr) return {};
  // SSH and the browser say it beside the bytes; telnet inside them.
  std::string type = c->link().terminal_type();
  return type.empty() ? c->telnet().terminal_type() : type;
}

std::string Server::remote_address(int ch) {
  Connection* c = connection(ch);
  return c != nullptr ? c->address() : std::string();
}

host::Charset Server::character_set(int ch) {
  Connection* c = connection(ch);
  return c != nullptr ? c->telnet().character_set() : host::Charset::kUtf8;
}

void Server::choose_character_set(int ch, host::Charset set) {
  if (Connection* c = connection(ch)) c->telnet().choose_character_set(set);
}

std::string Server::transport(int ch) {
  Connection* c = connection(ch);
  return c != nullptr ? c->transport() : std::string();
}

void Server::after(int ch, std::chrono::milliseconds delay, std::function<void()> fn) {
  if (Connection* c = connection(ch)) c->after(delay, std::move(fn));
}

void Server::in_background(int ch, std::function<bool()> work, std::function<void(bool)> done) {
  auto it = connections_.find(ch);
  if (it == connections_.end()) return;
  std::weak_ptr<Connection> owner = it->second;
  ++background_;
  workers_.post([this, ch, owner, work = std::move(work), done = std::move(done)]() mutable {
    bool result = work();
    asio::post(io_, [this, ch, owner, done = std::move(done), result]() mutable {
      std::shared_ptr<Connection> held = owner.lock();
      if (held) held->entered_gate();
      enter([this, ch, owner, held, done = std::move(done), result] {
        // The channel may have been hung up and even given to someone else.
        std::shared_ptr<Connection> c = owner.lock();
        if (c && !c->closing() && connection(ch) == c.get()) {
          done(result);
          events_may_be_due();
        }
        if (held) held->left_gate();
        if (--background_ == 0) {
          std::vector<std::function<void()>> waiting;
          waiting.swap(background_done_);
          for (auto& fn : waiting) fn();
        }
      });
    });
  });
}

void Server::when_background_done(std::function<void()> fn) {
  if (background_ == 0) {
    fn();
    return;
  }
  background_done_.push_back(std::move(fn));
}

void Server::write_soon(std::shared_ptr<Connection> c) {
  to_write_.push_back(std::move(c));
  if (to_write_.size() > 1) return;
  // One handler writes for every connection of the pass, in the order they
  // asked.
  asio::post(io_, [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.lock()) return;
    std::vector<std::shared_ptr<Connection>> now;
    now.swap(to_write_);
    for (auto& each : now) each->write_now();
    writer_->flush();
    now.clear();
    // Kept for the next pass, so that it allocates nothing.
    if (to_write_.empty()) to_write_.swap(now);
  });
}

void Server::typed_line(int ch, std::string_view text) {
  ++core::metrics().lines;
  if (quiet_) {
    auto it = connections_.find(ch);
    if (it == connections_.end()) return;
    // What the connection writes besides waits for the line, as for work
    // at the gate.
    it->second->entered_gate();
    held_lines_.push_back({it->second, ch, std::string(text)});
    return;
  }
  core_.line(ch, text);
  events_may_be_due();
}

// Between two batches, with nothing open: the turn lasts as long as the
// copy of what the log holds beyond the last copy, which the loop never
// waits for.
void Server::quiet_if_log_long() {
  if (quiet_ || stopping_ || !core_.store().long_log()) return;
  std::weak_ptr<int> alive = alive_;
  quiet_ = core_.store().quiet_log([this, alive] {
    asio::post(io_, [this, alive] {
      if (alive.lock()) enter([this] { quiet_over(); });
    });
  });
}

void Server::sysop_call(std::function<void()> body, std::function<void(bool)> released) {
  enter([this, body = std::move(body), released = std::move(released)]() mutable {
    if (stopping_) {
      released(false);
      return;
    }
    // No call begins while the log is copied; the command waits as a
    // typed line does.
    if (quiet_) {
      held_calls_.push_back({std::move(body), std::move(released)});
      return;
    }
    core_.sysop_call(body, std::move(released));
    events_may_be_due();
  });
}

void Server::quiet_over() {
  quiet_ = false;
  std::vector<HeldCall> calls;
  calls.swap(held_calls_);
  for (HeldCall& held : calls) {
    if (stopping_) {
      held.released(false);
    } else {
      core_.sysop_call(held.body, std::move(held.released));
    }
  }
  std::vector<HeldLine> lines;
  lines.swap(held_lines_);
  for (HeldLine& held : lines) {
    // Only to the connection that typed it, never to a channel's next one.
    auto it = connections_.find(held.ch);
    if (it != connections_.end() && it->second == held.from && !held.from->closing())
      core_.line(held.ch, held.text);
    held.from->left_gate();
  }
  events_may_be_due();
}

void Server::written(int ch) {
  enter([this, ch] {
    core_.output_written(ch);
    events_may_be_due();
  });
}

void Server::closed(int ch, const std::string& address) {
  enter([this, ch, address] { closed_now(ch, address); });
}

void Server::closed_now(int ch, const std::string& address) {
  auto it = connections_.find(ch);
  if (it == connections_.end()) return;
  connections_.erase(it);
  --core::metrics().connections;
  auto count = per_address_.find(address);
  if (count != per_address_.end() && --count->second <= 0) per_address_.erase(count);
  core_.hang_up(ch);
  shell_.disconnected(ch);
  events_may_be_due();
}

void Server::terminal_type_told(int ch) {
  shell_.terminal_type_told(ch);
}

void Server::events_may_be_due() {
  if (quiet_) return;  // quiet_over() asks again
  // Whether events are due is the core's to say: asked once it is free.
  if (gate_.held()) {
    if (check_queued_) return;
    check_queued_ = true;
    enter([this] {
      check_queued_ = false;
      events_may_be_due();
    });
    return;
  }
  if (cycle_posted_ || !core_.events_due()) return;
  cycle_posted_ = true;
  asio::post(io_, [this] {
    enter([this] {
      cycle_posted_ = false;
      if (quiet_) return;
      core_.run_cycle();
      events_may_be_due();
    });
  });
}

}  // namespace quindora::server
