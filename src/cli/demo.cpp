/*
 * Builds a demo mall by creating the script's accounts and then typing its lines as one of those
 * users through an ordinary channel of a host in this process. run_demo does its checks before it
 * creates an account, and Demo then drives the session: enter, type, leave. After each line the
 * host's due events are run and the output is searched for the script's refusal messages. The
 * passwords are printed only when every line went through.
 */
#include "cli/demo.h"

#include <sodium.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "accounts/accounts.h"

namespace quindora::server {

namespace {

// Status events one step may cause before it is taken to run away.
constexpr int kEventBound = 100000;

// Gathers what the host sends until take() empties it. Nothing is ever pending, because deliver
// stores the bytes at once.
class DemoTerminal : public core::Terminal {
 public:
  void deliver(std::string_view bytes) override { text_.append(bytes); }
  bool output_pending() const override { return false; }
  std::string take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

struct DemoUser {
  accounts::AccountData data;
  std::string role;
  bool manager = false;
  std::string password;
};

// A password of 14 letters and digits without look-alikes.
std::string new_password() {
  static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY346789";
  std::string out;
  for (int i = 0; i < 14; ++i) {
    // The array holds 50 characters and a closing NUL, so sizeof less 1 gives indexes 0 to 49.
    // libsodium must be initialised first, which run_demo sees to.
    out += kAlphabet[randombytes_uniform(static_cast<uint32_t>(sizeof kAlphabet - 1))];
  }
  return out;
}

class Demo {
 public:
  Demo(core::HostCore& core, std::vector<int> refusals, std::ostream& err)
      : core_(core), refusals_(std::move(refusals)), err_(err) {}

  // Logs the user on a fresh channel and enters the mall.
  bool enter(const std::string& id) {
    ch_ = core_.attach(&terminal_);
    // A failure after attach leaves ch_ set, so the caller's leave() still hangs the channel up.
    if (ch_ < 0 || !core_.log_on(ch_, id) || !core_.enter_module(ch_)) {
      return fail("cannot take " + id + " into the mall");
    }
    settle();
    // Drops the output of entering, so that type() searches only what its own lines bring.
    terminal_.take();
    return true;
  }

  void leave() {
    if (ch_ >= 0) core_.hang_up(ch_);
    ch_ = -1;
  }

  // Types the lines in turn; false at the first one refused.
  bool type(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      // The host cuts a line to the prompt's input limit without a word;
      // a demo text cut that way would show up half-written in the mall.
      if (line.size() > static_cast<size_t>(std::max(core_.input_limit(ch_), 0))) {
        return fail("\"" + line + "\" is longer than its prompt takes");
      }
      core_.line(ch_, line);
      settle();
      std::string out = terminal_.take();
      if (!core_.in_module(ch_)) return fail("\"" + line + "\" left the mall");
      for (int refusal : refusals_) {
        // The character after the number is part of the match: refusal 12 is found in "{12|" or
        // "{12}", but not in "{123|".
        if (out.find("{" + std::to_string(refusal) + "|") != std::string::npos ||
            out.find("{" + std::to_string(refusal) + "}") != std::string::npos) {
          return fail("the mall refused \"" + line + "\" with message " + std::to_string(refusal));
        }
      }
    }
    return true;
  }

  // Reports only the first failure, and returns false every time so that callers can return its
  // result directly.
  bool fail(const std::string& why) {
    if (failed_) return false;
    failed_ = true;
    err_ << "quindora: the demo mall could not be built: " << why << "\n";
    return false;
  }

 private:
  // Runs the host until no event is due or the bound is reached. A cycle that reports 0 events
  // counts as 1, so the loop ends even if events stay due without progress.
  void settle() {
    int events = 0;
    while (core_.events_due() && events < kEventBound) events += std::max(core_.run_cycle(), 1);
  }

  core::HostCore& core_;
  std::vector<int> refusals_;  // as the numbered test messages show them
  std::ostream& err_;
  DemoTerminal terminal_;
  int ch_ = -1;
  bool failed_ = false;
};

}  // namespace

int run_demo(const Place& place, std::ostream& out, std::ostream& err) {
  Config config;
  std::string error;
  if (!load_config(place.data_dir, place.config, &config, &error)) {
    err << "quindora: " << error << "\n";
    return 1;
  }
  if (config.manager_key.empty()) {
    err << "quindora: the settings name no manager key (mall.manager_key)\n";
    return 1;
  }
  core::HostSettings settings = host_settings(config, place);
  // Demo::type recognises a refusal by the message number in the output, which these test messages
  // carry.
  settings.test_messages = true;
  std::unique_ptr<core::HostCore> core = core::HostCore::start(settings, &error);
  if (!core) {
    err << "quindora: cannot start the host: " << error.substr(0, error.find('\n')) << "\n";
    // Only the first line of the error is shown; without a line break, find gives npos and substr
    // keeps the whole text.
    return 1;
  }
  if (!core->accounts().ids().empty()) {
    err << "quindora: " << place.data_dir.string()
        << " already has accounts; the demo fills a new data folder\n";
    return 1;
  }
  // libsodium returns 1 when it is already initialised, so only a negative result is a failure.
  if (sodium_init() < 0) {
    err << "quindora: no random numbers for the passwords\n";
    return 1;
  }

  const host::ModuleEntry& module = place.module;
  if (module.demo_script == nullptr) {
    err << "quindora: the module has no demo\n";
    return 1;
  }
  host::DemoScript script = module.demo_script(core->module_context());
  std::vector<DemoUser> users;
  for (const host::DemoAccount& a : script.accounts) {
    DemoUser u;
    u.data.id = a.id;
    u.data.full_name = a.full_name;
    u.data.company = a.company;
    u.data.address = a.address;
    u.data.city = a.city;
    u.data.phone = a.phone;
    u.data.sex = a.sex;
    u.role = a.role;
    u.manager = a.manager;
    users.push_back(std::move(u));
  }
  for (DemoUser& u : users) {
    u.data.screen_length = config.screen_length;
    // Kept in plain text beside the account because the closing list has to print it.
    u.password = new_password();
    if (!core->accounts().create(u.data, &error) ||
        !core->accounts().set_password(u.data.id, u.password)) {
      err << "quindora: cannot add the demo account " << u.data.id << ": " << error << "\n";
      return 1;
    }
    if (u.manager && !core->accounts().grant_key(u.data.id, config.manager_key)) {
      err << "quindora: cannot give the demo account " << u.data.id << " its key\n";
      return 1;
    }
  }

  Demo demo(*core, std::move(script.refusals), err);
  // The script's refusals have been moved into `demo`, but its typist and lines are untouched and
  // can still be read here.
  bool ok = demo.enter(script.typist) && demo.type(script.lines);
  // Runs after a failure too, so the channel is hung up before `demo`, which owns the attached
  // terminal, is destroyed.
  demo.leave();
  if (!ok) return 1;
  core->log_line("demo mall built");

  out << "The demo mall is ready in " << place.data_dir.string() << ".\n"
      << "Its accounts (the passwords are shown only now):\n";
  for (const DemoUser& u : users) {
    // Pads the id to 12 columns: 5 bytes get 7 spaces. From 11 bytes on one space is left, and the
    // cap keeps the unsigned subtraction from wrapping.
    out << "  " << u.data.id << std::string(12 - std::min<size_t>(u.data.id.size(), 11), ' ')
        << u.password << "   " << u.role << "\n";
  }
  return 0;
}

}  // namespace quindora::server
