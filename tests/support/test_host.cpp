/*
 * Runs a whole host inside the test process, with a string-collecting terminal for each channel in
 * place of a connection. Input goes to the core with line(), settle() or step_events() runs the
 * status events that follow, and read() takes what the terminal has collected. Nothing advances
 * between these calls, so a test decides how far a dialogue gets. Most failures are recorded with
 * ADD_FAILURE and the test goes on; a host that does not start throws instead.
 */
#include "support/test_host.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "accounts/accounts.h"
#include "core/host_core.h"
#include "frame/module.h"
#include "mail/mail_store.h"
#include "records/files.h"
#include "support/pg_cluster.h"

namespace quindora::testing {

namespace {

// Events one settle() may deliver before the test is failed: a dialogue
// that keeps asking for status calls never settles.
constexpr int kSettleBound = 100000;

std::map<int, std::string> default_options() {
  return {
      {2, kManagerKey}, {4, "NO"},         {5, "VISA"}, {6, "13"},  {7, "16"},
      {8, "4"},         {9, "MASTERCARD"}, {10, "16"},  {11, "16"}, {12, "5"},
      {13, "AMEX"},     {14, "15"},        {15, "15"},  {16, "3"},
  };
}

// What the user's screen received: every CR LF read back as "\n".
class TestTerminal : public core::Terminal {
 public:
  // "a\r\nb" is stored as "a\nb", while a CR with no LF after it is kept as it is.
  void deliver(std::string_view bytes) override {
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
        received_ += '\n';
        ++i;
      } else {
        received_ += bytes[i];
      }
    }
  }
  // Delivered bytes are stored at once, so the core never has to wait for this terminal.
  bool output_pending() const override { return false; }
  void set_input_limit(int characters) override { limit_ = characters; }

  // Empties the store as it returns it, so each reading holds only what came since the last.
  std::string take() { return std::exchange(received_, {}); }
  int limit() const { return limit_; }

 private:
  std::string received_;
  int limit_ = 0;
};

// A new directory of its own for each host, or an empty path when it cannot be made. mkdtemp
// writes the unique name over the X's in place, hence the modifiable string.
std::filesystem::path fresh_temp_dir() {
  std::filesystem::path base = std::filesystem::temp_directory_path() / "quindora-test-XXXXXX";
  std::string templ = base.string();
  if (mkdtemp(templ.data()) == nullptr) return {};
  return templ;
}

}  // namespace

// The core is given plain pointers to the terminals, which are owned here, so a terminal has to
// outlive its use by the core.
struct TestHost::Impl {
  std::filesystem::path data_dir;
  bool remove_dir = false;
  std::unique_ptr<core::HostCore> core;
  std::map<int, std::unique_ptr<TestTerminal>> terminals;

  TestTerminal* terminal(int ch) {
    auto it = terminals.find(ch);
    return it == terminals.end() ? nullptr : it->second.get();
  }
};

TestHost::TestHost(TestHostOptions options) : impl_(std::make_unique<Impl>()) {
  core::HostSettings settings;
  if (options.data_dir.empty()) {
    impl_->data_dir = fresh_temp_dir();
    // Only a directory made here is deleted at the end; one named by the caller stays, so a later
    // host can open the same data.
    impl_->remove_dir = true;
  } else {
    impl_->data_dir = options.data_dir;
  }
  settings.data_dir = impl_->data_dir;
  // The store tests run on both kinds: the host's too (QUINDORA_TEST_PG).
  settings.postgresql = test_store_conninfo(impl_->data_dir);
  settings.channels = options.channels;
  settings.options = default_options();
  // A caller's value replaces the default of the same number and leaves the rest: giving option 4
  // does not touch the "VISA" of option 5.
  for (const auto& [n, v] : options.options) settings.options[n] = v;
  settings.share_dir = std::filesystem::path(QUINDORA_SOURCE_DIR) / "share";
  settings.test_messages = !options.shipped_messages;
  // The destructor's check and log_lines() both read the kept lines.
  settings.keep_log_lines = true;
  settings.sole_host = options.sole_host;
  settings.module = frame::module_entry();
  std::string error;
  impl_->core = core::HostCore::start(std::move(settings), &error);
  // Every later call needs a host: end the test here, with the reason.
  if (!impl_->core) throw std::runtime_error("the host did not start: " + error);
}

TestHost::~TestHost() {
  // A message given other arguments than its catalogue row is a slip of
  // the caller the screen may hide: every test that ran a host fails on it.
  for (const std::string& line : impl_->core->log_lines())
    if (line.find(" arguments, takes ") != std::string::npos) ADD_FAILURE() << line;
  // The core goes first, while its terminals still exist and before its files are removed under
  // it.
  impl_->core.reset();
  if (impl_->remove_dir && !impl_->data_dir.empty()) {
    // With an error code remove_all reports a failure without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(impl_->data_dir, ec);
  }
}

// An account that cannot be created ends the call before any key is granted; a key that is refused
// is reported and the remaining ones are still tried.
void TestHost::add_user(const TestUser& user) {
  accounts::AccountData data;
  data.id = user.id;
  data.full_name = user.full_name;
  data.company = user.company;
  data.address = user.address;
  data.city = user.city;
  data.phone = user.phone;
  data.sex = user.sex;
  data.screen_length = user.screen_length;
  std::string error;
  if (!impl_->core->accounts().create(data, &error)) {
    ADD_FAILURE() << "add_user " << user.id << ": " << error;
    return;
  }
  for (const std::string& key : user.keys) {
    if (!impl_->core->accounts().grant_key(user.id, key)) {
      ADD_FAILURE() << "add_user " << user.id << ": key " << key;
    }
  }
}

// Returns -1 only when no channel is free. A refused log-on fails the test but still returns the
// channel, which stays attached.
int TestHost::log_on(const std::string& user_id) {
  auto terminal = std::make_unique<TestTerminal>();
  int ch = impl_->core->attach(terminal.get());
  if (ch < 0) {
    ADD_FAILURE() << "no free channel for " << user_id;
    return -1;
  }
  // Moving the pointer into the map leaves the terminal at the same address, so the one given to
  // attach() stays valid.
  impl_->terminals[ch] = std::move(terminal);
  if (!impl_->core->log_on(ch, user_id)) {
    ADD_FAILURE() << "cannot log on " << user_id << " (no such account?)";
  }
  return ch;
}

void TestHost::enter_mall_on(int ch) {
  if (!impl_->core->enter_module(ch)) ADD_FAILURE() << "channel " << ch << " cannot enter the mall";
  settle();
}

// The opening screens wait in the terminal. Unless read() takes them first, the next type()
// returns them in front of its own output.
int TestHost::enter_mall(const std::string& user_id) {
  int ch = log_on(user_id);
  if (ch >= 0) enter_mall_on(ch);
  return ch;
}

std::string TestHost::type(int ch, std::string_view line) {
  impl_->core->line(ch, line);
  settle();
  return read(ch);
}

std::string TestHost::read(int ch) {
  TestTerminal* t = impl_->terminal(ch);
  return t != nullptr ? t->take() : std::string();
}

// Stops after at most `events` events, so a test can act in the middle of an operation; what is
// still due runs with the next settle() or step_events().
std::string TestHost::type_partly(int ch, std::string_view line, int events) {
  impl_->core->line(ch, line);
  step_events(events);
  return read(ch);
}

// Runs until a cycle finds nothing to do. Each cycle may use only what is left of the bound: after
// 60000 events the next gets 40000.
void TestHost::settle() {
  int delivered = 0;
  while (delivered < kSettleBound) {
    int ran = impl_->core->run_cycle(kSettleBound - delivered);
    if (ran == 0) return;
    delivered += ran;
  }
  // Reaching the bound is no failure by itself: the last event allowed may also have been the last
  // one due.
  if (impl_->core->events_due()) {
    ADD_FAILURE() << "the host did not settle after " << kSettleBound << " status events";
  }
}

// Returns the number really run, which is less than asked when the host falls idle first.
int TestHost::step_events(int events) {
  int delivered = 0;
  while (delivered < events) {
    int ran = impl_->core->run_cycle(events - delivered);
    if (ran == 0) break;
    delivered += ran;
  }
  return delivered;
}

// The core lets go of the channel before its terminal is destroyed. Text not read by then is lost,
// and read() gives an empty string for the channel until it is used again.
void TestHost::hang_up(int ch) {
  impl_->core->hang_up(ch);
  impl_->terminals.erase(ch);
  settle();
}

void TestHost::delete_account(const std::string& user_id) {
  if (!impl_->core->delete_account(user_id)) {
    ADD_FAILURE() << "cannot delete the account " << user_id;
  }
}

int TestHost::state(int ch) const {
  return impl_->core->channel_record(ch).substate;
}

bool TestHost::in_mall(int ch) const {
  return impl_->core->in_module(ch);
}

int TestHost::input_limit(int ch) const {
  return impl_->core->input_limit(ch);
}

std::vector<std::string> TestHost::log_lines() const {
  return impl_->core->log_lines();
}

std::vector<TestHost::Mail> TestHost::mail_for(const std::string& user_id) const {
  std::vector<Mail> out;
  for (const mail::MailStore::Entry& e : impl_->core->mail().list(user_id)) {
    out.push_back({e.from, e.to, e.topic, e.body, e.attachment, e.flags});
  }
  return out;
}

// A file that cannot be read gives the same empty string as an empty file.
std::string TestHost::file_text(std::string_view name) const {
  return impl_->core->read_text_file(name).value_or(std::string());
}

// Replaces the whole file, byte for byte, with no newline conversion. Folders in the name are
// created first, since opening the file would not make them.
void TestHost::write_file(std::string_view name, std::string_view text) {
  std::filesystem::path path = impl_->core->resolve_text_file(name);
  if (path.empty()) {
    ADD_FAILURE() << "write_file: name refused: " << name;
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The host's clock then stands still at t until the next call. Time 0 hands over an empty function
// instead, so 0 cannot itself be set as a time.
void TestHost::set_time(std::time_t t) {
  if (t == 0) {
    impl_->core->set_clock({});
  } else {
    impl_->core->set_clock([t] { return t; });
  }
}

host::RecordFiles& TestHost::files() {
  return impl_->core->store();
}

// Valid indexes run from 0 to kFileCount - 1; others give kNoFile without looking up a definition.
host::FileHandle TestHost::file(int index) const {
  if (index < 0 || index >= records::kFileCount) return host::kNoFile;
  return impl_->core->store().open_file(records::file_definition(index));
}

const std::filesystem::path& TestHost::data_dir() const {
  return impl_->data_dir;
}

core::HostCore& TestHost::core() {
  return *impl_->core;
}

}  // namespace quindora::testing
