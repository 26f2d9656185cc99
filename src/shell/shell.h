// The host's own dialogue with a connected user, outside the mall: log-in
// and sign-up, the host menu (the mall, e-mail, who is on line, goodbye)
// and the mail reader. The host core routes the lines of channels that are
// not in the module, the editor or a pager here.
//
// Passwords are only ever handed to the accounts API; they are never
// written to the log, echoed, or kept after the line that carried them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/host_link.h"
#include "core/host_core.h"
#include "core/terminal.h"
#include "host/charset.h"
#include "runtime/monotonic_clock.h"
#include "shell/mail_reader.h"

namespace quindora::server {

// What the shell needs from the server around it, per channel.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Switches the echo of typed characters off (passwords) or on.
  virtual void set_hidden(int ch, bool hidden) = 0;
  // Ends the connection once what was written to it has gone out.
  virtual void disconnect(int ch) = 0;
  // The window height the terminal reported, 0 when it did not.
  virtual int window_height(int ch) = 0;
  // The terminal's type as the line reported it, empty when it did not.
  virtual std::string terminal_type(int ch) = 0;
  // The remote address of the connection, as text.
  virtual std::string remote_address(int ch) = 0;
  // The transport the connection came by ("telnet", "ssh", "web").
  virtual std::string transport(int ch) = 0;
  // The character set the terminal is served in, and the user's choice of
  // one, which the terminal's type no longer overrides.
  virtual host::Charset character_set(int ch) = 0;
  virtual void choose_character_set(int ch, host::Charset set) = 0;
  // Runs `work` away from the event loop (it must touch nothing but its own
  // captures), then `done` with its result on the loop, unless the
  // connection on the channel has gone by then.
  virtual void in_background(int ch, std::function<bool()> work,
                             std::function<void(bool)> done) = 0;
  // Whether a user logging on at channel ch finds a line free: fewer users
  // on line than the server takes. Connections still logging in never count.
  virtual bool line_free_for_user(int ch) = 0;
  // Runs `fn` after `delay`, unless the channel has been hung up by then.
  // One pending call per channel: a new one replaces it.
  virtual void after(int ch, std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

struct ShellSettings {
  bool start_in_mall = false;
  int screen_length = 24;                       // of new accounts
  std::chrono::milliseconds login_delay{1000};  // after a failed login
  int max_login_failures = 3;                   // per connection
  // Failures for one user id from one address are forgotten after this
  // long without one.
  std::chrono::seconds failure_memory{15 * 60};
};

class HostShell : public core::Shell {
 public:
  HostShell(core::HostCore& core, ShellHost& host, ShellSettings settings);

  // A connection got channel ch: greets and asks for the user id.
  void connected(int ch);
  // A connection whose transport authenticates the user itself (SSH) got
  // channel ch: its dialogue waits, dropping lines, until start_logged_in()
  // or start_signup().
  void connected_quietly(int ch);
  // Checks a password the transport was given, under the log-in prompt's
  // rules: the check runs off the loop, a failure is logged, counted for
  // the connection and slows the next try for that id from that address.
  // done(ok, last) on the loop; `last` when the connection has used up its
  // tries. Logs no one on.
  void check_password(int ch, const std::string& id, std::string password,
                      std::function<void(bool ok, bool last)> done);
  // Logs on the user the transport authenticated, as a good password at
  // the prompt does (one channel per user, the audit line), greets and
  // shows the menu; when that cannot be, says why and asks for a user id.
  void start_logged_in(int ch, const std::string& id);
  // Greets and starts the sign-up dialogue.
  void start_signup(int ch);
  // The terminal's type became known after the channel was connected: a
  // user already on line who never chose colour gets the guess from it.
  void terminal_type_told(int ch);
  // The channel has been hung up: forgets its dialogue.
  void disconnected(int ch);
  // Tells every connected user that the host is closing.
  void closing(std::string_view why);
  // The other hosts of a shared database (null: none): log-ons and
  // log-offs are told to them, and a user on line at one of them cannot
  // log on here too.
  void set_host_link(HostLink* link) { link_ = link; }
  // Replaces the settings (a reload); each applies from its next use.
  void set_settings(const ShellSettings& settings) { settings_ = settings; }

  // core::Shell
  void line(int ch, std::string_view text) override;
  void left_module(int ch) override;
  void paging_done(int ch) override;

  // Delay before the next try for the user id from that address after a
  // failure now (zero when it has none on record). Another id from the same
  // address is not slowed. For tests and the server.
  std::chrono::milliseconds failure_delay(const std::string& address, std::string_view id) const;
  // Replaces the machine's clock for the back-off (empty: the machine's
  // again); the server hands on its own.
  void set_clock(std::function<MonotonicClock::time_point()> source) {
    clock_.set(std::move(source));
  }

  // The question a channel's dialogue waits at.
  enum class Step {
    kUserId,
    kPassword,
    kWaiting,  // slowed down after a failure: lines are dropped
    kNewId,
    kNewPassword,
    kNewPasswordAgain,
    kFullName,
    kCompany,
    kAddress,
    kCity,
    kPhone,
    kSex,
    kColour,
    kMenu,
    kMail,  // the mail reader has the channel
  };

 private:
  struct Dialogue {
    Step step = Step::kUserId;
    std::string id;        // typed user id (log-in) or chosen one (sign-up)
    std::string password;  // sign-up only, between the two entries
    int failures = 0;
    bool id_known = false;  // the last id checked names an account
    std::string full_name, company, address, city, phone;
    std::string hash;      // sign-up: the new password's hash, made away from the loop
    bool on_line = false;  // logged on as `id`
    char sex = 0;
    std::optional<bool> colour;  // sign-up: none leaves it to the terminal
    bool colour_chosen = false;  // this session: the user's choice, not a guess
  };
  struct Failures {
    int count = 0;
    MonotonicClock::time_point last;
  };
  using FailureTable = std::map<std::string, Failures>;

  void prompt(int ch);
  void write(int ch, std::string_view text);
  void ask(int ch, Step step, int limit, bool hidden = false);
  void on_user_id(int ch, Dialogue& d, std::string_view text);
  void on_password(int ch, Dialogue& d, std::string_view text);
  void verify(int ch, const std::string& id, std::string password, std::function<void(bool)> done);
  // Logs, remembers and counts a failed log-in; true when it was the last.
  bool note_failure(int ch, Dialogue& d, const std::string& id);
  // What is left of the wait for the id from the address, from now.
  std::chrono::milliseconds remaining_wait(const std::string& address, std::string_view id) const;
  // The wait after the failures on record under the key, from the last.
  std::chrono::milliseconds delay_of(const FailureTable& table, const std::string& key) const;
  // After a right password: the id's failures, and the address's for it.
  void forget_failures(const std::string& address, std::string_view id);
  // Counts a try under the key, to be answered at `answered`, keeping the
  // table bounded.
  void count_attempt(FailureTable& table, const std::string& key,
                     MonotonicClock::time_point answered);
  // Logs the user on; false when the caller should be asked for an id again
  // (true also when the connection is ending, every line being taken).
  bool finish_log_on(int ch, const std::string& id);
  // Whether a user's line is free for the channel; when not, says so and
  // ends the connection.
  bool line_free(int ch);
  void login_failed(int ch, Dialogue& d);
  void signup_line(int ch, Dialogue& d, std::string_view text);
  void welcome(int ch);
  // Where the caller came from, as the log and `who` show it: "ADDRESS via
  // TRANSPORT".
  std::string where(int ch);
  void show_menu(int ch);
  void on_menu(int ch, std::string_view text);
  void show_who(int ch);
  void show_orders(int ch);
  void to_mail(int ch, bool write_new);
  void forget_password(Dialogue& d);
  void on_line(int ch, Dialogue& d);
  // Claims the user's log-on at the hosts sharing the database (taken when
  // there are none).
  HostLink::Claim claim_at_other_hosts(int ch, const std::string& id);
  void logged_in(int ch, Dialogue& d, bool password_ok);
  void create_account(int ch, Dialogue& d, char sex);
  void account_hashed(int ch, Dialogue& d, char sex, const std::string& hash);

  core::HostCore& core_;
  HostLink* link_ = nullptr;
  ShellHost& host_;
  ShellSettings settings_;
  MonotonicClock clock_;
  std::map<int, Dialogue> dialogues_;
  // Failed (and still unanswered) log-ins, per address and per user id:
  // each doubles its own wait, and the longer of the two applies.
  FailureTable by_address_;
  FailureTable by_id_;
  FailureTable by_pair_;  // address and id: what a right password takes back
  MailReader mail_reader_;
};

}  // namespace quindora::server
