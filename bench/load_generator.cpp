// The load generator: N telnet shoppers on loopback, each logging in and
// walking the main road to a placed order (mall department, shop, shop
// department, item into the cart, checkout, card payment, shipping, place
// the order), again and again until the run's time or order count is spent.
//
// By default it starts `quindora serve --port 0` on a new data folder and
// seeds it first: the accounts through `quindora user add`, then the mall
// manager's own dialogue creating a mall department and a shop, and the
// owner's dialogue adding a shop department, an item asking size and colour,
// a card payment option and a shipping option. With --port it drives a
// server that is already running and already holds the shoppers' accounts.
//
// It prints the median and 99th percentile of the time from a line sent to
// the next prompt received (overall, and for the log-in, the placing of the
// order and the other lines apart), and the orders placed per second.
//
// Every shopper answers by the prompt it sees, not by a fixed script, so
// that a first and a returning shopper (whose address is kept) both walk
// the road; any error message, unknown prompt or silence ends that shopper
// and counts as an error.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/telnet_client.h"

namespace quindora::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::Ms;

// ---- what the seeded mall holds ---------------------------------------------

constexpr const char* kManager = "lgmanager";
constexpr const char* kOwner = "lgowner";
constexpr const char* kManagerKey = "MALLMGR";
constexpr const char* kMallDepartmentCode = "KITES";
constexpr const char* kMallDepartmentName = "Kites and Wind Toys";
constexpr const char* kShopName = "Harbor Kite Works";
constexpr const char* kShopDepartmentCode = "SKY";
constexpr const char* kShopDepartmentName = "Sky Kites";
constexpr const char* kItemCode = "K100";
constexpr const char* kItemStock = "1000000";
constexpr const char* kItemName = "Box Kite";
constexpr const char* kCardType = "VISA";
constexpr const char* kShippingName = "Parcel post";
// A number of the right length and prefix that passes the card check.
constexpr const char* kCardNumber = "4111111111111111";

struct Options {
  int shoppers = 10;
  double seconds = 30;
  int orders = 0;  // in all, over every shopper; 0: as many as time allows
  double ramp = 0;
  double timeout = 120;
  std::string host = "127.0.0.1";
  int port = 0;  // 0: start our own server
  std::string data;
  std::string binary;
  std::string user_prefix = "shopper";
  std::string password;
  bool verbose = false;
  int think_ms = 0;  // each shopper waits this ±50% before each line
  unsigned seed = 1;
  int first = 0;           // the first shopper's number, less one (with --port)
  std::string postgresql;  // the seeded folder's store, when not SQLite
  bool seed_only = false;  // seed the folder, then stop
  // Once every shopper is in and storm_after seconds have passed, this many
  // more connect at once and log in (numbered after the others).
  int storm = 0;
  double storm_after = 10;
};

std::string shopper_id(const std::string& prefix, int index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", index + 1);
  return prefix + digits;
}

// ---- seeding ------------------------------------------------------------------

// A password for the accounts of one run: never fixed in the source.
std::string random_password() {
  std::random_device rd;
  static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
  std::string p;
  for (int i = 0; i < 16; ++i) p += kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return p;
}

// The settings of the run: caps wide enough for every shopper, no idle
// log-off, no log-in delay, one card type.
void write_config(const fs::path& data, int shoppers, const std::string& postgresql) {
  int cap = std::min(10000, shoppers + 8);
  std::ofstream out(data / "quindora.toml");
  out << "[server]\nchannels = " << cap << "\nper_address = " << cap
      << "\nidle_minutes = 0\n"
         "[host]\nlogin_delay_seconds = 0\n"
         "[mall]\nmanager_key = \""
      << kManagerKey << "\"\ncard_types = [ { name = \"" << kCardType
      << "\", lengths = [13, 16], prefix = 4 } ]\n";
  if (!postgresql.empty()) out << "[store]\npostgresql = \"" << postgresql << "\"\n";
}

// Adds the accounts with the command line, four at a time.
bool add_accounts(const Options& o, const fs::path& data, std::string* error) {
  struct Account {
    std::vector<std::string> args;
  };
  std::vector<Account> accounts;
  auto base = [&](const std::string& id, const std::string& name) {
    return std::vector<std::string>{
        o.binary, "user", "add", id, "--name", name, "--data", data.string(), "--password-stdin"};
  };
  Account manager{base(kManager, "Lena Manager")};
  manager.args.insert(manager.args.end(), {"--key", kManagerKey});
  accounts.push_back(manager);
  Account owner{base(kOwner, "Otto Owner")};
  owner.args.insert(owner.args.end(), {"--company", kShopName, "--address", "4 Pier Road", "--city",
                                       "Portsmouth", "--phone", "555-0140"});
  accounts.push_back(owner);
  for (int i = 0; i < o.shoppers + o.storm; ++i) {
    accounts.push_back({base(shopper_id(o.user_prefix, i), "Shopper " + std::to_string(i + 1))});
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::string first_error;
  std::mutex error_mutex;
  auto work = [&] {
    for (size_t i = next++; i < accounts.size() && !failed; i = next++) {
      testing::RunResult r = testing::run_program(accounts[i].args, o.password + "\n");
      // Two commands opening the database at once can find it locked;
      // that one is tried again.
      for (int again = 0; again < 20 && r.exit_code != 0 &&
                          r.err.find("cannot open the store") != std::string::npos;
           ++again) {
        std::this_thread::sleep_for(Ms(20));
        r = testing::run_program(accounts[i].args, o.password + "\n");
      }
      if (r.exit_code != 0) {
        std::lock_guard<std::mutex> lock(error_mutex);
        if (!failed.exchange(true)) first_error = accounts[i].args[3] + ": " + r.err;
      }
    }
  };
  // The first one alone: it creates the database, which concurrent first
  // opens would race for.
  testing::RunResult first = testing::run_program(accounts[0].args, o.password + "\n");
  if (first.exit_code != 0) {
    *error = "user add " + accounts[0].args[3] + ": " + first.err;
    return false;
  }
  next = 1;
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back(work);
  for (std::thread& t : workers) t.join();
  if (failed) *error = "user add " + first_error;
  return !failed;
}

// One step of a scripted dialogue: the line to send, then the text that
// must arrive before the next step.
struct Step {
  std::string line;
  std::string expect;
};

// Logs in and walks the steps; false with the transcript's tail in *error.
bool walk(int port, const std::string& user, const std::string& password,
          const std::vector<Step>& steps, std::string* error) {
  testing::TelnetClient c;
  if (!c.connect(port)) {
    *error = user + ": cannot connect";
    return false;
  }
  std::vector<Step> all = {
      {"", "User id (or NEW to sign up): "}, {user, "Password: "}, {password, "Your choice: "}};
  all.insert(all.end(), steps.begin(), steps.end());
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0) c.send_line(all[i].line);
    std::string got = c.expect(all[i].expect, Ms(20000));
    if (got.find(all[i].expect) == std::string::npos) {
      *error = user + ": after \"" + (i > 1 ? all[i].line : "...") + "\" waited for \"" +
               all[i].expect + "\" and got:\n" + got;
      return false;
    }
  }
  return true;
}

// The manager creates the mall department and the owner's shop and lists
// the shop in the department; the owner adds a shop department, an item
// asking size and colour, a card payment option and a shipping option.
bool seed_mall(int port, const std::string& password, std::string* error) {
  const std::vector<Step> manager = {
      {"M", "Your choice: "},
      {"O", "Your choice: "},
      {"C", "(? lists them): "},
      {kMallDepartmentCode, "Create it ("},
      {"Y", "Name of the new mall department: "},
      {kMallDepartmentName, "(? lists them): "},
      {"X", "Manager's menu ("},
      {"M", "User id of the shop owner"},
      {kOwner, "Create one ("},
      {"Y", "Your choice: "},
      {"X", "Your choice: "},  // the workshop leads back to the main menu
      {"O", "Your choice: "},
      {"L", "(? lists them): "},
      {kMallDepartmentCode, "(? lists the shops): "},
      {kOwner, "Add it ("},
      {"Y", "has been added"},
      {"X", "(? lists them): "},
      {"X", "Manager's menu ("},
      {"X", "Your choice: "},
      {"X", "Your choice: "},
      {"G", "Goodbye."},
  };
  const std::vector<Step> owner = {
      {"M", "Your choice: "},
      {"O", "Your choice: "},
      {"D", "(? lists them): "},
      {kShopDepartmentCode, "Add it ("},
      {"Y", "Name of the new department: "},
      {kShopDepartmentName, "(? lists them): "},
      {"X", "workshop ("},
      {"I", "(? lists them): "},
      {kShopDepartmentCode, "items here (? lists them): "},
      {kItemCode, "Add it ("},
      {"Y", "N done): "},
      {"1", "Item name: "},
      {kItemName, "N done): "},
      {"2", "(3,8): "},
      {"1,4", "N done): "},
      {"3", "size ("},
      {"Y", "N done): "},
      {"4", "colour ("},
      {"Y", "N done): "},
      {"6", "Price: "},
      {"24.50", "N done): "},
      // Counted, so that the crash audit can weigh what was taken against
      // the orders; never running out in any run.
      {"8", "not to count): "},
      {kItemStock, "N done): "},
      {"N", "items here (? lists them): "},
      {"X", "workshop ("},
      {"P", "X saves): "},
      {"1", "or none to clear it: "},
      {"1", "X drops changes): "},
      {"N", "X saves): "},
      {"X", "workshop ("},
      {"S", "X saves): "},
      {"1", "none clears it): "},
      {kShippingName, "Charge: "},
      {"4.50,1.25", "X saves): "},
      {"X", "workshop ("},
      {"X", "Your choice: "},
      {"X", "Your choice: "},
      {"G", "Goodbye."},
  };
  return walk(port, kManager, password, manager, error) &&
         walk(port, kOwner, password, owner, error);
}

// ---- statistics ---------------------------------------------------------------

// Times in microseconds.
class Samples {
 public:
  void add(int64_t us) { values_.push_back(us); }
  size_t size() const { return values_.size(); }
  // The nearest-rank percentile (0 < p <= 100); 0 when empty.
  int64_t percentile(double p) {
    if (values_.empty()) return 0;
    std::sort(values_.begin(), values_.end());
    double rank = p / 100.0 * static_cast<double>(values_.size());
    size_t index = static_cast<size_t>(rank);
    if (static_cast<double>(index) < rank) ++index;  // ceil
    index = std::clamp<size_t>(index, 1, values_.size()) - 1;
    return values_[index];
  }
  int64_t max() const {
    return values_.empty() ? 0 : *std::max_element(values_.begin(), values_.end());
  }

 private:
  std::vector<int64_t> values_;
};

std::string ms(int64_t us) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", static_cast<double>(us) / 1000.0);
  return text;
}

// ---- the shoppers -------------------------------------------------------------

// How the last line of the screen is compared with a row's text.
enum class Match { kEquals, kStarts, kEnds };

// What a shopper answers to a prompt.
enum class Answer {
  kUserId,
  kPassword,
  kHostMenu,
  kMallMenu,
  kMallDepartment,
  kShop,
  kShopDepartment,
  kShopFront,
  kItem,
  kDefault,  // an empty line: the prompt's own default answer
  kYes,
  kQuantity,
  kSize,
  kColour,
  kPutInCart,
  kCartMenu,
  kName,
  kStreet,
  kCity,
  kState,
  kZip,
  kNone,
  kPayment,
  kCardNumber,
  kExpiry,
  kShipping,
  kWatch,
};

// One prompt the road meets: the screen's last line, matched as `how`, and
// (when set) a text that must appear somewhere in the screen, for the
// prompts that several menus share.
struct PromptRow {
  Match how;
  const char* text;
  const char* context;
  Answer answer;
};

// In order: the first row that matches decides.
const PromptRow kPrompts[] = {
    {Match::kEquals, "User id (or NEW to sign up): ", nullptr, Answer::kUserId},
    {Match::kEquals, "Password: ", nullptr, Answer::kPassword},
    {Match::kEquals, "Your choice: ", "Host menu", Answer::kHostMenu},
    {Match::kEquals, "Your choice: ", "MALL MAIN MENU", Answer::kMallMenu},
    {Match::kStarts, "Main menu (", nullptr, Answer::kMallMenu},
    {Match::kEquals, "Your choice: ", "YOUR CART", Answer::kCartMenu},
    {Match::kStarts, "Cart (", nullptr, Answer::kCartMenu},
    {Match::kEquals, "Your choice: ", "  B  Browse the items", Answer::kShopFront},
    {Match::kEnds, "(B,S,G,F,?,X): ", nullptr, Answer::kShopFront},
    {Match::kEnds, "(B,G,F,?,X): ", nullptr, Answer::kShopFront},
    {Match::kStarts, "More departments follow", nullptr, Answer::kMallDepartment},
    {Match::kStarts, "End of the list. Type a department number", nullptr, Answer::kMallDepartment},
    {Match::kStarts, "More shops follow", nullptr, Answer::kShop},
    {Match::kStarts, "End of the list. Type a shop number", nullptr, Answer::kShop},
    {Match::kEquals, "Type a department number (? lists them again): ", nullptr,
     Answer::kShopDepartment},
    {Match::kStarts, "More items follow", nullptr, Answer::kItem},
    {Match::kStarts, "End of the list. Type an item number", nullptr, Answer::kItem},
    {Match::kStarts, "Put this item in your cart (", nullptr, Answer::kYes},
    {Match::kStarts, "How many of ", nullptr, Answer::kQuantity},
    {Match::kEquals, "Size: ", nullptr, Answer::kSize},
    {Match::kEquals, "Colour: ", nullptr, Answer::kColour},
    {Match::kStarts, "Put this in your cart (", nullptr, Answer::kPutInCart},
    {Match::kEquals, "Billing name: ", nullptr, Answer::kName},
    {Match::kEquals, "Ship to name: ", nullptr, Answer::kName},
    {Match::kEquals, "Street address: ", nullptr, Answer::kStreet},
    {Match::kEquals, "City: ", nullptr, Answer::kCity},
    {Match::kEquals, "State (2 letters): ", nullptr, Answer::kState},
    {Match::kEquals, "ZIP code: ", nullptr, Answer::kZip},
    {Match::kStarts, "Extra line", nullptr, Answer::kDefault},
    {Match::kStarts, "Is this correct (", nullptr, Answer::kDefault},
    {Match::kStarts, "Ship to this address (", nullptr, Answer::kDefault},
    {Match::kStarts, "Tax-exemption number", nullptr, Answer::kNone},
    {Match::kStarts, "Payment option number", nullptr, Answer::kPayment},
    {Match::kStarts, "Shipping option number", nullptr, Answer::kShipping},
    {Match::kEnds, " number: ", nullptr, Answer::kCardNumber},
    {Match::kStarts, "Expiry date", nullptr, Answer::kExpiry},
    {Match::kStarts, "Type another name, or Enter to keep it", nullptr, Answer::kDefault},
    {Match::kEquals, "Name on the card: ", nullptr, Answer::kName},
    {Match::kStarts, "Is that right (", nullptr, Answer::kDefault},
    {Match::kStarts, "Accept these totals", nullptr, Answer::kYes},
    {Match::kStarts, "Watch the order form", nullptr, Answer::kWatch},
};

// Texts that only a refused answer or a failing host shows: the shopper
// stops rather than loop on a prompt shown again.
const char* const kErrorTexts[] = {
    "is not a command here", "Please answer", "That is not", "not a valid",
    "cannot be written",     "Login failed",  "Too many",    "All lines are busy",
    "Please type a",         "is past",       "holds only",  "Please choose",
};

constexpr const char* kOrderPlaced = "Thank you! Your order has been sent";
// A call the host undid whole (its database was away too long): the line is
// typed again, as a shopper would.
constexpr const char* kTryAgain = "(That could not be done just now; please try again.)";

bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i]))) {
      return false;
    }
  }
  return true;
}

bool icontains(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (iequals_prefix(text.substr(i), part)) return true;
  }
  return false;
}

// The number of the listed row (" 12. Name") whose text holds `name`, or
// empty when the screen lists none.
std::string listed_number(std::string_view screen, std::string_view name) {
  size_t at = 0;
  while (at < screen.size()) {
    size_t end = screen.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = screen.size();
    std::string_view line = screen.substr(at, end - at);
    at = end + 1;
    size_t i = line.find_first_not_of(' ');
    if (i == std::string_view::npos) continue;
    size_t digits = i;
    while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
      ++digits;
    }
    if (digits == i || digits - i > 4 || digits + 1 >= line.size() || line[digits] != '.') {
      continue;
    }
    if (icontains(line.substr(digits + 1), name)) return std::string(line.substr(i, digits - i));
  }
  return {};
}

// The screen's last line: the text after its last line break.
std::string_view last_line(std::string_view screen) {
  size_t end = screen.find_last_of("\r\n");
  return end == std::string_view::npos ? screen : screen.substr(end + 1);
}

const PromptRow* match_prompt(std::string_view screen) {
  std::string_view last = last_line(screen);
  if (last.empty()) return nullptr;
  for (const PromptRow& row : kPrompts) {
    std::string_view text = row.text;
    bool hit = false;
    switch (row.how) {
      case Match::kEquals:
        hit = last == text;
        break;
      case Match::kStarts:
        hit = last.starts_with(text);
        break;
      case Match::kEnds:
        hit = last.ends_with(text);
        break;
    }
    if (hit && (row.context == nullptr || screen.find(row.context) != std::string_view::npos)) {
      return &row;
    }
  }
  return nullptr;
}

// Which bucket a line's time goes to.
enum class Kind { kLogIn, kPlacing, kOther };

struct Totals {
  Samples all, login, placing, other, orders;
  int placed = 0;
  int started = 0;
  int errors = 0;
  int retyped = 0;   // lines typed again after "please try again"
  int finished = 0;  // shoppers that left with Goodbye
  Clock::time_point last_order, last_login;
  // When every one of the first shoppers was in, when the storm's shoppers
  // began to connect, and when the last of them was in.
  Clock::time_point all_in, storm_began, storm_in;
  // For the figures once everyone is logged in: when each order was
  // placed, and when each line of the other bucket was sent.
  std::vector<Clock::time_point> placed_at;
  struct Timed {
    Clock::time_point sent;
    int64_t us;
    bool storm;  // a line of one of the storm's shoppers
  };
  std::vector<Timed> other_at;
};

class Run;

// One telnet shopper on a non-blocking socket.
class Shopper {
 public:
  Shopper(Run& run, int index, std::string user, unsigned seed)
      : run_(run), index_(index), user_(user), random_(seed) {}
  ~Shopper() { close_socket(); }
  Shopper(const Shopper&) = delete;
  Shopper& operator=(const Shopper&) = delete;

  // Starts connecting; false (and counted as an error) when it cannot.
  bool connect(const sockaddr_in& to);
  int fd() const { return fd_; }
  bool done() const { return done_; }
  bool started() const { return fd_ >= 0 || done_; }
  bool wants_write() const { return connecting_ || !out_.empty(); }
  // Reads, answers and writes what the socket allows.
  void on_ready(short revents);
  // Fails the shopper when it has waited too long for a prompt.
  void check_time(Clock::time_point now);
  // Ends the shopper where it stands (the run is over).
  void cut() { fail("still waiting at the end of the run"); }
  // Sends the line it has been thinking over once its time comes.
  void think_over(Clock::time_point now);

 private:
  void read_some();
  void feed(const char* data, size_t n);
  void negotiate(uint8_t verb, uint8_t option);
  void react();
  std::optional<std::string> answer(const PromptRow& row);
  void send_line(const std::string& line, Kind kind);
  void flush();
  void fail(const std::string& why);
  void close_socket();
  void drop_notices();

  Run& run_;
  int index_;
  std::string user_;
  int fd_ = -1;
  bool connecting_ = false;
  bool done_ = false;
  bool leaving_ = false;   // said goodbye: the server closes next
  std::string screen_;     // text received since the last line sent
  std::string answered_;   // the prompt the last line sent answered
  std::string last_line_;  // the last line sent, typed again after "try again"
  std::string out_;        // bytes not yet written
  Clock::time_point sent_at_, waiting_since_;
  bool timing_ = false;  // a line is out and its prompt not yet seen
  Kind kind_ = Kind::kOther;
  // Telnet parser state, kept across reads.
  int telnet_state_ = 0;
  uint8_t verb_ = 0;
  // The road.
  bool in_order_ = false;
  bool in_cart_ = false;
  bool placing_ = false;
  Clock::time_point order_began_;
  // A line held back while the shopper thinks.
  std::optional<std::string> thought_;
  Kind thought_kind_ = Kind::kOther;
  Clock::time_point thought_due_;
  std::mt19937 random_;
};

class Run {
 public:
  Run(const Options& o) : options_(o) {}

  // Connects the shoppers (spread over the ramp time) and serves them until
  // all are done or the run's time and grace are up.
  void go(const sockaddr_in& to);
  Totals& totals() { return totals_; }
  const Options& options() const { return options_; }
  double elapsed() const { return std::chrono::duration<double>(ended_ - began_).count(); }
  Clock::time_point began() const { return began_; }

  // Whether a shopper may begin another order: takes it when so.
  bool begin_order() {
    if (!before_deadline()) return false;
    if (options_.orders > 0 && totals_.started >= options_.orders) return false;
    ++totals_.started;
    return true;
  }
  // Whether another order could still begin (without taking it).
  bool orders_left() const {
    return before_deadline() && (options_.orders == 0 || totals_.started < options_.orders);
  }
  // A storm's run goes on until its shoppers are in, and a little after.
  bool before_deadline() const { return Clock::now() < deadline(); }
  // The storm's log-ins may take longer than the run's time; a failing
  // shopper, who never logs in, ends that wait.
  Clock::time_point deadline() const {
    if (options_.storm <= 0 || totals_.errors > 0) return deadline_;
    if (totals_.login.size() < static_cast<size_t>(options_.shoppers + options_.storm))
      return Clock::time_point::max();
    return std::max(deadline_, totals_.storm_in + std::chrono::seconds(5));
  }
  void report_error(const std::string& user, const std::string& why, std::string_view screen) {
    ++totals_.errors;
    if (totals_.errors <= 5 || options_.verbose) {
      std::string tail(screen.substr(screen.size() > 600 ? screen.size() - 600 : 0));
      std::cerr << "quindora_load: " << user << ": " << why << "; the screen ended:\n"
                << tail << "\n----\n";
    }
  }
  const std::string& password() const { return options_.password; }

 private:
  const Options& options_;
  Totals totals_;
  Clock::time_point began_, ended_, deadline_;
};

bool Shopper::connect(const sockaddr_in& to) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    fail(std::string("socket: ") + std::strerror(errno));
    return false;
  }
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  if (r != 0 && errno != EINPROGRESS) {
    fail(std::string("connect: ") + std::strerror(errno));
    return false;
  }
  connecting_ = r != 0;
  waiting_since_ = Clock::now();
  return true;
}

void Shopper::on_ready(short revents) {
  if (done_) return;
  if (connecting_ && (revents & (POLLOUT | POLLERR | POLLHUP))) {
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      fail(std::string("connect: ") + std::strerror(err));
      return;
    }
    connecting_ = false;
  }
  if (revents & (POLLIN | POLLHUP | POLLERR)) read_some();
  if (!done_ && !out_.empty()) flush();
}

void Shopper::read_some() {
  char buffer[16384];
  while (!done_) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      feed(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    // Closed by the server: the end of a goodbye, else a failure.
    if (leaving_) {
      ++run_.totals().finished;
      done_ = true;
      close_socket();
    } else {
      fail(n == 0 ? "the server closed the connection" : std::strerror(errno));
    }
    return;
  }
  react();
}

// Takes telnet commands out of the stream and answers the negotiation:
// the server may echo and suppress go-ahead; everything else is refused.
void Shopper::feed(const char* data, size_t n) {
  constexpr uint8_t kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    switch (telnet_state_) {
      case 0:  // text
        if (b == kIac) {
          telnet_state_ = 1;
        } else if (b != 0) {
          screen_ += static_cast<char>(b);
        }
        break;
      case 1:  // after IAC
        if (b == kIac) {
          screen_ += static_cast<char>(b);
          telnet_state_ = 0;
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          telnet_state_ = 2;
        } else if (b == kSb) {
          telnet_state_ = 3;
        } else {
          telnet_state_ = 0;
        }
        break;
      case 2:  // the option of a negotiation
        negotiate(verb_, b);
        telnet_state_ = 0;
        break;
      case 3:  // inside a subnegotiation
        if (b == kIac) telnet_state_ = 4;
        break;
      case 4:  // IAC inside a subnegotiation
        telnet_state_ = b == kSe ? 0 : 3;
        break;
    }
  }
  // A runaway screen means the prompts are not being recognised.
  if (screen_.size() > (1u << 20)) fail("more than a megabyte without a known prompt");
}

void Shopper::negotiate(uint8_t verb, uint8_t option) {
  constexpr uint8_t kIac = 255, kWill = 251, kWont = 252, kDo = 253, kDont = 254;
  constexpr uint8_t kEcho = 1, kSga = 3;
  uint8_t reply;
  if (verb == kWill) {
    reply = (option == kEcho || option == kSga) ? kDo : kDont;
  } else if (verb == kDo) {
    reply = kWont;
  } else {
    return;
  }
  out_ += static_cast<char>(kIac);
  out_ += static_cast<char>(reply);
  out_ += static_cast<char>(option);
}

// The sysop's broadcast shows the prompt again after it; one that came
// after the answer was sent shows the prompt already answered, which is no
// new question. Both leave the screen, so that only the host's answer is
// answered.
void Shopper::drop_notices() {
  constexpr std::string_view kNotice = "\r\nFrom the sysop: ";
  size_t at;
  while ((at = screen_.find(kNotice)) != std::string::npos) {
    size_t end = screen_.find("\r\n", at + kNotice.size());
    if (end == std::string::npos) return;  // the rest is still on its way
    end += 2;
    std::string_view before = last_line(std::string_view(screen_).substr(0, at));
    std::string shown = screen_.substr(0, at).empty() ? answered_ : std::string(before);
    if (!shown.empty() && std::string_view(screen_).substr(end).starts_with(shown)) {
      end += shown.size();
    }
    screen_.erase(at, end - at);
  }
}

void Shopper::react() {
  if (done_) return;
  drop_notices();
  if (screen_.find(kTryAgain) != std::string::npos) {
    ++run_.totals().retyped;
    std::string line = last_line_;
    send_line(line, kind_);
    return;
  }
  for (const char* error : kErrorTexts) {
    if (screen_.find(error) != std::string::npos) {
      fail(std::string("the server said \"") + error + "\"");
      return;
    }
  }
  if (placing_ && screen_.find(kOrderPlaced) != std::string::npos) {
    placing_ = false;
    in_order_ = false;
    in_cart_ = false;
    Totals& t = run_.totals();
    ++t.placed;
    t.last_order = Clock::now();
    t.placed_at.push_back(t.last_order);
    t.orders.add(
        std::chrono::duration_cast<std::chrono::microseconds>(t.last_order - order_began_).count());
  }
  if (leaving_) return;  // only the close is awaited
  const PromptRow* row = match_prompt(screen_);
  if (row == nullptr) return;  // the prompt has not fully arrived yet
  if (timing_) {
    int64_t us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent_at_).count();
    Totals& t = run_.totals();
    t.all.add(us);
    (kind_ == Kind::kLogIn ? t.login : kind_ == Kind::kPlacing ? t.placing : t.other).add(us);
    if (kind_ == Kind::kLogIn) {
      t.last_login = std::max(t.last_login, Clock::now());
      // Said at once, so that a script can start counting the steady stretch.
      const Options& o = run_.options();
      if (t.login.size() == static_cast<size_t>(o.shoppers)) {
        t.all_in = t.last_login;
        std::printf("every shopper has logged in\n");
        std::fflush(stdout);
      }
      if (o.storm > 0 && t.login.size() == static_cast<size_t>(o.shoppers + o.storm)) {
        t.storm_in = t.last_login;
        std::printf("the storm's shoppers have logged in\n");
        std::fflush(stdout);
      }
    }
    if (kind_ == Kind::kOther)
      t.other_at.push_back({sent_at_, us, index_ >= run_.options().shoppers});
    timing_ = false;
  }
  std::optional<std::string> line = answer(*row);
  if (!line) return;  // answer() failed the shopper
  Kind kind = row->answer == Answer::kPassword ? Kind::kLogIn
              : row->answer == Answer::kWatch  ? Kind::kPlacing
                                               : Kind::kOther;
  int think = run_.options().think_ms;
  if (think <= 0) {
    send_line(*line, kind);
    return;
  }
  std::uniform_real_distribution<double> spread(0.5, 1.5);
  thought_ = std::move(line);
  thought_kind_ = kind;
  thought_due_ =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double, std::milli>(think * spread(random_)));
}

void Shopper::think_over(Clock::time_point now) {
  if (!thought_ || done_ || now < thought_due_) return;
  std::string line = std::move(*thought_);
  thought_.reset();
  send_line(line, thought_kind_);
}

std::optional<std::string> Shopper::answer(const PromptRow& row) {
  auto pick = [&](const char* name) -> std::string {
    std::string number = listed_number(screen_, name);
    if (!number.empty()) return number;
    // Not on this page: the next page, else the first row.
    return last_line(screen_).starts_with("More ") ? "" : "1";
  };
  switch (row.answer) {
    case Answer::kUserId:
      return user_;
    case Answer::kPassword:
      return run_.password();
    case Answer::kHostMenu:
      if (run_.orders_left()) return "M";
      leaving_ = true;
      return "G";
    case Answer::kMallMenu:
      return run_.orders_left() ? "L" : "X";
    case Answer::kMallDepartment:
      return pick(kMallDepartmentName);
    case Answer::kShop:
      return pick(kShopName);
    case Answer::kShopDepartment:
      return pick(kShopDepartmentName);
    case Answer::kShopFront:
      if (in_cart_) return "X";  // on to the cart menu
      if (!in_order_) {
        if (!run_.begin_order()) return "X";  // leave the shop
        in_order_ = true;
        order_began_ = Clock::now();
      }
      return "B";
    case Answer::kItem:
      return in_cart_ ? "X" : pick(kItemName);
    case Answer::kDefault:
      return "";
    case Answer::kYes:
      return "Y";
    case Answer::kQuantity:
      return std::to_string(1 + index_ % 3);
    case Answer::kSize:
      return "L";
    case Answer::kColour:
      return "Red";
    case Answer::kPutInCart:
      in_cart_ = true;
      return "";
    case Answer::kCartMenu:
      if (in_cart_) return "T";
      fail("at the cart menu with nothing in the cart");
      return std::nullopt;
    case Answer::kName:
      return "Shopper " + std::to_string(index_ + 1);
    case Answer::kStreet:
      return std::to_string(index_ + 1) + " Harbour Street";
    case Answer::kCity:
      return "Portsmouth";
    case Answer::kState:
      return "NH";
    case Answer::kZip:
      return "03801";
    case Answer::kNone:
      return "NONE";
    case Answer::kPayment:
      return pick(kCardType);
    case Answer::kCardNumber:
      return kCardNumber;
    case Answer::kExpiry: {
      // December, three years on: always in the future.
      std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      char text[8];
      std::snprintf(text, sizeof text, "12/%02d", (local.tm_year + 1900 + 3) % 100);
      return std::string(text);
    }
    case Answer::kShipping:
      return pick(kShippingName);
    case Answer::kWatch:
      placing_ = true;
      return "N";
  }
  fail("no answer for the prompt");
  return std::nullopt;
}

void Shopper::send_line(const std::string& line, Kind kind) {
  answered_ = std::string(last_line(screen_));
  last_line_ = line;
  for (char c : line) {
    out_ += c;
    if (static_cast<uint8_t>(c) == 255) out_ += c;
  }
  out_ += "\r\n";
  screen_.clear();
  sent_at_ = waiting_since_ = Clock::now();
  timing_ = true;
  kind_ = kind;
  flush();
}

void Shopper::flush() {
  while (!out_.empty() && !connecting_) {
    ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    fail(std::string("send: ") + std::strerror(errno));
    return;
  }
}

void Shopper::check_time(Clock::time_point now) {
  if (done_ || fd_ < 0) return;
  if (now - waiting_since_ > std::chrono::duration<double>(run_.options().timeout)) {
    fail("no prompt it knows within the timeout");
  }
}

void Shopper::fail(const std::string& why) {
  if (done_) return;
  done_ = true;
  run_.report_error(user_, why, screen_);
  close_socket();
}

void Shopper::close_socket() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Run::go(const sockaddr_in& to) {
  const int first_group = options_.shoppers;
  const int n = first_group + options_.storm;
  std::vector<std::unique_ptr<Shopper>> shoppers;
  for (int i = 0; i < n; ++i) {
    shoppers.push_back(
        std::make_unique<Shopper>(*this, i, shopper_id(options_.user_prefix, options_.first + i),
                                  options_.seed * 7919u + static_cast<unsigned>(i)));
  }
  began_ = Clock::now();
  deadline_ = began_ + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(options_.seconds));
  // Orders under way at the deadline may finish; whoever is still on line
  // after the grace is cut off.
  auto grace =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.timeout));
  auto ramp = std::chrono::duration<double>(options_.ramp);
  int connected = 0;
  std::vector<pollfd> fds;
  std::vector<Shopper*> polled;
  while (true) {
    Clock::time_point now = Clock::now();
    while (connected < first_group &&
           (options_.ramp <= 0 ||
            now - began_ >= ramp * (static_cast<double>(connected) / first_group))) {
      shoppers[static_cast<size_t>(connected)]->connect(to);
      ++connected;
    }
    // The storm: all at once, a while after the first shoppers are in.
    if (connected == first_group && connected < n &&
        totals_.login.size() >= static_cast<size_t>(first_group) &&
        now - totals_.all_in >= std::chrono::duration<double>(options_.storm_after)) {
      totals_.storm_began = now;
      std::printf("%d more shoppers connect\n", n - first_group);
      std::fflush(stdout);
      while (connected < n) shoppers[static_cast<size_t>(connected++)]->connect(to);
    }
    fds.clear();
    polled.clear();
    for (auto& s : shoppers) {
      if (s->done() || s->fd() < 0) continue;
      fds.push_back({s->fd(), static_cast<short>(POLLIN | (s->wants_write() ? POLLOUT : 0)), 0});
      polled.push_back(s.get());
    }
    if (fds.empty() && connected == n) break;
    if (Clock::time_point end = deadline(); end != Clock::time_point::max() && now >= end + grace) {
      for (Shopper* s : polled) s->cut();
      break;
    }
    // Thinking shoppers are woken close to their time.
    int r = ::poll(fds.data(), fds.size(), options_.think_ms > 0 ? 2 : 20);
    if (r < 0 && errno != EINTR) {
      std::cerr << "quindora_load: poll: " << std::strerror(errno) << "\n";
      break;
    }
    for (size_t i = 0; r > 0 && i < fds.size(); ++i) {
      if (fds[i].revents != 0) polled[i]->on_ready(fds[i].revents);
    }
    now = Clock::now();
    for (Shopper* s : polled) {
      s->think_over(now);
      s->check_time(now);
    }
  }
  ended_ = Clock::now();
}

// ---- the program --------------------------------------------------------------

fs::path default_binary() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("quindora") : self.parent_path() / "quindora";
}

void print_line(const char* what, Samples& s) {
  std::printf("  %-22s %8zu lines  median %10s  p99 %10s  max %10s\n", what, s.size(),
              ms(s.percentile(50)).c_str(), ms(s.percentile(99)).c_str(), ms(s.max()).c_str());
}

int run(const Options& given) {
  Options o = given;
  if (o.port == 0 && o.first != 0) {
    std::cerr << "quindora_load: --first is for a running server (--port)\n";
    return 1;
  }
  if (o.binary.empty()) o.binary = default_binary().string();
  std::unique_ptr<testing::ServerProcess> server;
  fs::path data;
  bool temporary = false;
  if (o.port == 0) {
    if (access(o.binary.c_str(), X_OK) != 0) {
      std::cerr << "quindora_load: no quindora program at " << o.binary << " (see --binary)\n";
      return 1;
    }
    if (o.data.empty()) {
      std::string templ = (fs::temp_directory_path() / "quindora-load-XXXXXX").string();
      if (mkdtemp(templ.data()) == nullptr) {
        std::cerr << "quindora_load: cannot make a temporary folder\n";
        return 1;
      }
      data = templ;
      temporary = true;
    } else {
      data = o.data;
      std::error_code ec;
      if (fs::exists(data / "quindora.db", ec)) {
        std::cerr << "quindora_load: " << data.string()
                  << " already holds a database; give a new folder\n";
        return 1;
      }
      fs::create_directories(data, ec);
    }
    o.password = random_password();
    write_config(data, o.shoppers + o.storm, o.postgresql);
    std::string error;
    // The folder stays for a look at its log and database.
    auto seeding_failed = [&](const std::string& why) {
      std::cerr << "quindora_load: " << why << "\ndata folder kept: " << data.string() << "\n";
      return 1;
    };
    auto t0 = Clock::now();
    if (!add_accounts(o, data, &error)) return seeding_failed(error);
    server = std::make_unique<testing::ServerProcess>();
    if (!server->start(o.binary, data)) return seeding_failed(server->error());
    o.port = server->port();
    if (!seed_mall(o.port, o.password, &error)) {
      server->stop(SIGTERM);
      return seeding_failed("seeding the mall: " + error);
    }
    std::printf("seeded %s in %.1f s: %d shoppers %s to %s\n", data.string().c_str(),
                std::chrono::duration<double>(Clock::now() - t0).count(), o.shoppers + o.storm,
                shopper_id(o.user_prefix, 0).c_str(),
                shopper_id(o.user_prefix, o.shoppers + o.storm - 1).c_str());
    if (!temporary) std::printf("the accounts' password: %s\n", o.password.c_str());
    if (o.seed_only) return server->stop(SIGTERM) == 0 ? 0 : 1;
  } else if (o.password.empty()) {
    std::cerr << "quindora_load: --port needs --password, the shoppers' password\n";
    return 1;
  }

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(o.port));
  if (inet_pton(AF_INET, o.host.c_str(), &to.sin_addr) != 1) {
    std::cerr << "quindora_load: --host must be an IPv4 address\n";
    return 1;
  }
  std::fflush(stdout);

  Run load(o);
  load.go(to);
  Totals& t = load.totals();

  int server_exit = 0;
  std::string server_errors;
  if (server) {
    server_exit = server->stop(SIGTERM);
    std::ifstream err(data / "serve.stderr");
    std::stringstream text;
    text << err.rdbuf();
    server_errors = text.str();
  }

  double elapsed = load.elapsed();
  std::printf("%d shoppers on %s:%d, %.0f s", o.shoppers, o.host.c_str(), o.port, o.seconds);
  if (o.orders > 0) std::printf(" or %d orders", o.orders);
  std::printf("\n");
  std::printf("orders placed %d in %.2f s: %.1f orders per second, %.1f lines per second\n",
              t.placed, elapsed, elapsed > 0 ? t.placed / elapsed : 0.0,
              elapsed > 0 ? static_cast<double>(t.all.size()) / elapsed : 0.0);
  std::printf("time from a line sent to its prompt received:\n");
  print_line("every line", t.all);
  print_line("log-in (password)", t.login);
  print_line("placing the order", t.placing);
  print_line("every other line", t.other);
  // The log-in storm at the start holds everyone up; the same figures once
  // every shopper is in show the mall on its own.
  double steady = std::chrono::duration<double>(t.last_order - t.last_login).count();
  if (o.storm > 0 && t.login.size() == static_cast<size_t>(o.shoppers + o.storm)) {
    // The first shoppers alone, then the same shoppers while the storm's
    // log in: its connects to its last log-in.
    auto window = [&](Clock::time_point from, Clock::time_point to, const char* what,
                      const char* lines_what) {
      double secs = std::chrono::duration<double>(to - from).count();
      size_t orders = static_cast<size_t>(
          std::count_if(t.placed_at.begin(), t.placed_at.end(),
                        [&](Clock::time_point p) { return p > from && p <= to; }));
      Samples lines;
      for (const Totals::Timed& l : t.other_at) {
        if (!l.storm && l.sent >= from && l.sent < to) lines.add(l.us);
      }
      std::printf("%s: %zu orders in %.2f s, %.1f per second\n", what, orders, secs,
                  secs > 0 ? static_cast<double>(orders) / secs : 0.0);
      print_line(lines_what, lines);
    };
    window(t.all_in, t.storm_began, "before the storm, every first shopper in", "other lines then");
    char what[96];
    std::snprintf(what, sizeof what, "while %d more logged in", o.storm);
    window(t.storm_began, t.storm_in, what, "first shoppers' lines");
  }
  if (t.login.size() == static_cast<size_t>(o.shoppers + o.storm) && steady >= 1) {
    size_t after =
        static_cast<size_t>(std::count_if(t.placed_at.begin(), t.placed_at.end(),
                                          [&](Clock::time_point p) { return p > t.last_login; }));
    Samples lines;
    for (const Totals::Timed& l : t.other_at) {
      if (l.sent >= t.last_login) lines.add(l.us);
    }
    std::printf("once every shopper had logged in: %zu orders in %.2f s, %.1f per second\n", after,
                steady, static_cast<double>(after) / steady);
    print_line("other lines from then", lines);
  }
  // Orders placed in each stretch of the run, to show stalls.
  int stretch = std::max(1, static_cast<int>(elapsed / 20 + 0.5));
  std::vector<int> placed(static_cast<size_t>(elapsed / stretch) + 1, 0);
  for (Clock::time_point p : t.placed_at) {
    auto at =
        static_cast<size_t>(std::chrono::duration<double>(p - load.began()).count() / stretch);
    if (at < placed.size()) ++placed[at];
  }
  std::printf("orders placed in each %d s:", stretch);
  for (int n : placed) std::printf(" %d", n);
  std::printf("\n");
  std::printf("one order, B to thank-you: median %s, p99 %s\n", ms(t.orders.percentile(50)).c_str(),
              ms(t.orders.percentile(99)).c_str());
  std::printf("shoppers that left with goodbye %d, errors %d, lines typed again %d\n", t.finished,
              t.errors, t.retyped);
  bool ok = t.errors == 0 && t.placed > 0;
  if (server) {
    std::printf("server stopped with exit code %d%s\n", server_exit,
                server_errors.empty() ? "" : ", and wrote to its error output:");
    if (!server_errors.empty()) std::printf("%s\n", server_errors.c_str());
    ok = ok && server_exit == 0 && server_errors.empty();
  }
  if (temporary && ok) {
    std::error_code ec;
    fs::remove_all(data, ec);
  } else if (temporary) {
    std::printf("data folder kept: %s\n", data.string().c_str());
  }
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace quindora::bench

int main(int argc, char** argv) {
  quindora::bench::Options o;
  CLI::App app{"Quindora load generator: telnet shoppers placing orders"};
  app.add_option("--shoppers", o.shoppers, "Shoppers on line at once")->check(CLI::Range(1, 5000));
  app.add_option("--seconds", o.seconds, "No order begins after this many seconds")
      ->check(CLI::Range(0.1, 86400.0));
  app.add_option("--orders", o.orders, "Orders in all (0: as many as the time allows)")
      ->check(CLI::Range(0, 100000000));
  app.add_option("--ramp", o.ramp, "Seconds over which the shoppers connect")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--timeout", o.timeout,
                 "Seconds a shopper waits for a prompt; also the grace after the run")
      ->check(CLI::Range(1.0, 3600.0));
  app.add_option("--host", o.host, "Address of a running server (with --port)");
  app.add_option("--port", o.port, "Port of a running server; none: start one and seed it")
      ->check(CLI::Range(1, 65535));
  app.add_option("--data", o.data, "New data folder to seed and keep (default: a temporary one)");
  app.add_option("--binary", o.binary, "The quindora program (default: beside this one)");
  app.add_option("--user-prefix", o.user_prefix, "Shoppers are PREFIX0001, PREFIX0002, ...");
  app.add_option("--password", o.password, "The shoppers' password (with --port)");
  app.add_flag("--verbose", o.verbose, "Show every failing shopper's screen");
  app.add_option("--think-ms", o.think_ms,
                 "Each shopper waits this many ms (±50%) before each line")
      ->check(CLI::Range(0, 600000));
  app.add_option("--seed", o.seed, "Seeds the shoppers' thinking times");
  app.add_option("--first", o.first, "With --port: the shoppers start at PREFIX(N+1)")
      ->check(CLI::Range(0, 100000));
  app.add_option("--postgresql", o.postgresql,
                 "Seed a folder whose store is this PostgreSQL database (a libpq string)");
  app.add_option("--storm", o.storm,
                 "Once every shopper is in, this many more log in at once (after the others)")
      ->check(CLI::Range(0, 5000));
  app.add_option("--storm-after", o.storm_after,
                 "Seconds from the last shopper's log-in to the storm")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_flag("--seed-only", o.seed_only, "Seed the --data folder and stop, its server too");
  CLI11_PARSE(app, argc, argv);
  signal(SIGPIPE, SIG_IGN);
  // A socket per shopper, as far as the hard limit allows.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)setrlimit(RLIMIT_NOFILE, &files);
  }
  return quindora::bench::run(o);
}
