// The telnet fuzz target's driver: connections in memory, each a real
// telnet session in front of the host's own log-in dialogue (the shell)
// and a channel of the host core, over the random dialogue's mall. What the
// server does on its loop and its worker threads (password checks, delays
// after failures, status events) is done here at once, in order, after
// every piece of input, so that an input always replays alike.
#include <sodium.h>
#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/accounts.h"
#include "core/host_core.h"
#include "fuzz/dialogue_fuzz.h"
#include "fuzz/fuzz_targets.h"
#include "net/telnet_session.h"
#include "shell/shell.h"

namespace quindora::fuzz {
namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

// Every account's password. Its hash is the cheapest the hash allows, so
// that a log-in costs microseconds; the check is the real one.
constexpr const char* kPassword = "secret99";

const std::string& cheap_hash() {
  static const std::string hash = [] {
    char out[crypto_pwhash_STRBYTES];
    if (sodium_init() < 0 || crypto_pwhash_argon2id_str(out, kPassword, std::strlen(kPassword),
                                                        crypto_pwhash_argon2id_OPSLIMIT_MIN,
                                                        crypto_pwhash_argon2id_MEMLIMIT_MIN) != 0)
      broken("no password hash");
    return std::string(out);
  }();
  return hash;
}

TelnetMallFigures figures_;

class Driver;

// One connection: the telnet session between the peer's bytes and the
// channel, as the server's connection is.
class Connection : public core::Terminal, public server::TelnetSession::Listener {
 public:
  explicit Connection(Driver& driver) : driver_(driver), telnet_(this) {}

  void start(int ch) {
    ch_ = ch;
    telnet_.start();
  }
  void receive(std::string_view bytes) { telnet_.receive(bytes); }
  server::TelnetSession& telnet() { return telnet_; }
  bool closing() const { return closing_; }

  // core::Terminal
  void deliver(std::string_view bytes) override { telnet_.send_text(bytes); }
  void deliver_notice(std::string_view bytes) override {
    if (telnet_.mid_line()) broken("a notice broke into a line being typed");
    ++figures_.notices;
    telnet_.send_notice(bytes);
  }
  bool output_pending() const override { return false; }
  bool mid_line() const override { return telnet_.mid_line(); }
  void set_input_limit(int characters) override { telnet_.set_input_limit(characters); }
  void disconnect() override { closing_ = true; }

  // TelnetSession::Listener
  void send_bytes(std::string_view bytes) override {
    sent_ += bytes.size();
    if (std::getenv("QUINDORA_FUZZ_TRACE") != nullptr)
      std::printf("[%d] %s\n", ch_, escaped(std::string(bytes)).c_str());
  }
  void line(std::string_view text) override;
  void window_size(int width, int height) override {
    if (width < 0 || width > 65535 || height < 0 || height > 65535) broken("window size");
  }

 private:
  Driver& driver_;
  int ch_ = -1;
  server::TelnetSession telnet_;
  size_t sent_ = 0;
  bool closing_ = false;
};

class Driver : public server::ShellHost {
 public:
  explicit Driver(DialogueFuzz& mall)
      : mall_(mall), core_(mall.host().core()), shell_(core_, *this, server::ShellSettings{}) {
    core_.set_shell(&shell_);
    // A clock that stands still: waits after failures are run by settle().
    auto now = server::MonotonicClock::time_point{};
    shell_.set_clock([now] { return now; });
    for (const char* id : {"boss", "ann", "ben", "cat", "dan", "eve", "fay"})
      if (!core_.accounts().store_password_hash(id, cheap_hash())) broken("password not stored");
  }
  ~Driver() override {
    for (int n = 0; n < 2; ++n) hang_up(n);
    core_.set_shell(nullptr);
  }

  // Bytes from peer `n` (0 or 1), connecting it first when needed.
  void receive(int n, std::string_view bytes) {
    if (lines_[n] == nullptr) connect(n);
    if (lines_[n] == nullptr) return;
    lines_[n]->receive(bytes);
    settle();
  }

  // Peer `n` goes away.
  void hang_up(int n) {
    std::unique_ptr<Connection> c = std::move(lines_[n]);
    if (c == nullptr) return;
    int ch = channels_[n];
    std::string user = core_.user_of(ch);
    core_.hang_up(ch);
    shell_.disconnected(ch);
    by_channel_.erase(ch);
    pending_.erase(ch);
    if (!user.empty() && cart_lines_of(user) != 0)
      broken("cart lines left after " + user + " hung up");
    settle();
  }

  // Lines typed at a hidden prompt must never reach the log; one also typed
  // where it shows, or in a line that does (a password typed as a user id),
  // may.
  void typed(int ch, std::string_view text, bool hidden) {
    if (!hidden)
      visible_lines_.insert(std::string(text));
    else if (text.size() >= 4)
      hidden_lines_.insert(std::string(text));
    core_.line(ch, text);
    if (core_.in_module(ch)) ++figures_.lines_in_mall;
  }

  // server::ShellHost
  void set_hidden(int ch, bool hidden) override {
    if (Connection* c = connection(ch)) c->telnet().set_hidden(hidden);
  }
  void disconnect(int ch) override {
    if (Connection* c = connection(ch)) c->disconnect();
  }
  int window_height(int ch) override {
    Connection* c = connection(ch);
    int h = c != nullptr ? c->telnet().height() : 0;
    return h == 0 ? 0 : (h < 16 ? 16 : (h > 255 ? 255 : h));
  }
  std::string terminal_type(int ch) override {
    Connection* c = connection(ch);
    return c != nullptr ? c->telnet().terminal_type() : "";
  }
  std::string remote_address(int) override { return "127.0.0.1"; }
  void after(int ch, std::chrono::milliseconds, std::function<void()> fn) override {
    pending_[ch] = std::move(fn);
  }
  void in_background(int ch, std::function<bool()> work, std::function<void(bool)> done) override {
    // Run where the server's loop would hear of it: after this call.
    background_.push_back({ch, [work = std::move(work), done = std::move(done)] { done(work()); }});
  }

 private:
  void connect(int n) {
    auto c = std::make_unique<Connection>(*this);
    int ch = core_.attach(c.get());
    if (ch < 0) return;
    channels_[n] = ch;
    by_channel_[ch] = c.get();
    // A peer on this machine: card numbers may cross the line.
    core_.set_card_entry_allowed(ch, true);
    c->start(ch);
    lines_[n] = std::move(c);
    shell_.connected(ch);
    settle();
  }

  Connection* connection(int ch) {
    auto it = by_channel_.find(ch);
    return it == by_channel_.end() ? nullptr : it->second;
  }

  // Runs what the server's loop would run next until nothing is left:
  // finished password checks, delays, status events; then closes the
  // connections that asked to be closed.
  void settle() {
    for (int round = 0; round < 100000; ++round) {
      if (!background_.empty()) {
        auto [ch, fn] = std::move(background_.front());
        background_.erase(background_.begin());
        if (connection(ch) != nullptr) fn();
      } else if (!pending_.empty()) {
        auto fn = std::move(pending_.begin()->second);
        pending_.erase(pending_.begin());
        fn();
      } else if (core_.events_due()) {
        core_.run_cycle();
      } else {
        check_log();
        for (int n = 0; n < 2; ++n)
          if (lines_[n] != nullptr && lines_[n]->closing()) hang_up(n);
        return;
      }
    }
    broken("the host never settles");
  }

  void check_log() {
    const std::vector<std::string>& log = core_.log_lines();
    for (size_t i = log_seen_; i < log.size(); ++i) {
      if (log[i].find("STATE ERROR") != std::string::npos) broken(log[i]);
      if (log[i].rfind("message ", 0) == 0) broken(log[i]);
      // Only the typed id reaches a log line; the rest is the host's own
      // text, which a typed line may happen to match ("127.0.0.1").
      std::optional<std::string> id = logged_id(log[i]);
      if (!id) continue;
      if (hidden_lines_.count(*id) != 0 && !typed_visibly(*id))
        broken("a line typed unseen (a password) in the log: " + log[i]);
      if (id->find("4111111111111111") != std::string::npos) broken("a card number in the log");
    }
    log_seen_ = log.size();
  }

  // The typed id of a log-on line, as logged: `login ID from ...` or
  // `login failed from ... for user "ID"`; nothing for other lines.
  static std::optional<std::string> logged_id(const std::string& line) {
    static const std::string kFailed = "login failed from ";
    if (line.rfind(kFailed, 0) == 0) {
      size_t quote = line.find(" for user \"");
      if (quote == std::string::npos || line.back() != '"') return std::nullopt;
      size_t from = quote + 11;
      return line.substr(from, line.size() - 1 - from);
    }
    if (line.rfind("login ", 0) == 0) {
      size_t end = line.rfind(" from ");
      if (end == std::string::npos || end < 6) return std::nullopt;
      return line.substr(6, end - 6);
    }
    return std::nullopt;
  }

  // Whether the text was part of a line typed where it shows.
  bool typed_visibly(const std::string& text) const {
    for (const std::string& line : visible_lines_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  int cart_lines_of(const std::string& id) {
    int n = 0;
    for (const auto& c : mall_.records().all<records::CartLine>(records::kCart))
      if (strncasecmp(c.shopper, id.c_str(), sizeof c.shopper) == 0) ++n;
    return n;
  }

  DialogueFuzz& mall_;
  core::HostCore& core_;
  server::HostShell shell_;
  std::unique_ptr<Connection> lines_[2];
  int channels_[2] = {-1, -1};
  std::map<int, Connection*> by_channel_;
  std::map<int, std::function<void()>> pending_;
  std::vector<std::pair<int, std::function<void()>>> background_;
  size_t log_seen_ = 0;
  std::set<std::string> hidden_lines_, visible_lines_;
};

void Connection::line(std::string_view text) {
  if (text.size() > static_cast<size_t>(telnet_.input_limit())) broken("a line past the limit");
  for (char c : text)
    if (c < 0x20 || c > 0x7e) broken("a control byte in a line");
  if (!closing_) driver_.typed(ch_, text, telnet_.hidden());
}

}  // namespace

int telnet_mall_input(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  DialogueFuzz mall(1, WalkSetup{.shipped_messages = true});
  {
    Driver driver(mall);
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      if (line.empty()) continue;
      int peer = static_cast<unsigned char>(line[0]) % 2;
      if (line[0] == 'h' && line.size() > 1) {
        driver.hang_up(static_cast<unsigned char>(line[1]) % 2);
        continue;
      }
      std::string bytes(line.substr(1));
      // A final backslash leaves the line unfinished: typed, not sent.
      if (!bytes.empty() && bytes.back() == '\\')
        bytes.pop_back();
      else
        bytes += "\r\n";
      driver.receive(peer, bytes);
    }
  }
  mall.finish();
  return 0;
}

const TelnetMallFigures& telnet_mall_figures() {
  return figures_;
}

}  // namespace quindora::fuzz
