// The random dialogue engine of the robustness tests: a manager, shop
// owners and shoppers in a small mall, who type likely answers and hostile
// lines into whatever state they are in, hang up and lose their accounts
// mid-dialogue, with the checks that must hold after every call.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_core.h"
#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame/state.h"
#include "fuzz/mall_records.h"
#include "host/mail_header.h"
#include "records/files.h"
#include "records/order_status.h"
#include "records/pending_order.h"
#include "records/session.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"
#include "support/order_form_audit.h"

namespace quindora::fuzz {

using frame::State;
using testing::kManagerKey;
using testing::TestHost;
using testing::TestUser;

struct Actor {
  std::string id;
  bool manager = false;
  int screen_length = 24;
  int ch = -1;
};

// Answers that lead somewhere, by state; the rest of the time lines are
// chosen to hurt.
inline const std::map<State, std::vector<std::string>>& likely_answers() {
  static const std::map<State, std::vector<std::string>> table = {
      {State::kShopperMainMenu, {"L", "E", "E 1", "E 2", "E 3", "I", "G", "H", "L 1 1", "X"}},
      {State::kOwnerMainMenu, {"L", "E", "E 2", "O", "O", "I", "H", "L 1"}},
      {State::kManagerMainMenu, {"O", "O", "L", "E", "E 1", "I"}},
      {State::kManagerMenu, {"C", "L", "M", "M", "W", "X"}},
      {State::kDepartmentListPage, {"1", "2", "16", "", "X"}},
      {State::kDepartmentListEnd, {"1", "2", "3", "16", "16", "X"}},
      {State::kDepartmentShopsPage, {"1", "2", "12", "", "X"}},
      {State::kDepartmentShopsEnd, {"1", "2", "12", "X"}},
      {State::kAllShopsPage, {"1", "2", "3", ""}},
      {State::kAllShopsEnd, {"1", "2", "3", "4"}},
      {State::kSearchText, {"kite", "a", "Atlas", "zzz", "%"}},
      {State::kShopUserId, {"ann", "ben", "cat", "dan", "a", "nobody", "boss"}},
      {State::kItemDepartmentCode, {"MAIN", "GAME", "NEW", "zz"}},
      {State::kShopDepartmentCode, {"NEW", "GAME", "HATS", "MAIN", "X"}},
      {State::kCreateShopDepartment, {"Y", "N"}},
      {State::kDeleteShopDepartment, {"Y", "N"}},
      {State::kShopDepartmentName, {"New things", "Hats"}},
      {State::kDepartmentNumber, {"1", "2", "3", "9"}},
      {State::kCreateShop, {"Y", "N"}},
      {State::kMallDepartmentCode, {"TOYS", "NEWD", "BOOK", "X"}},
      {State::kCreateMallDepartment, {"Y", "N"}},
      {State::kMallDepartmentName, {"New department", "Games"}},
      {State::kRenameMallDepartment, {"Renamed", "D", "X"}},
      {State::kLinkDepartmentCode, {"TOYS", "BOOK", "NEWD"}},
      {State::kLinkShopUserId, {"ann", "ben", "cat", "X"}},
      {State::kUnlinkShop, {"Y", "N"}},
      {State::kLinkShop, {"Y", "N"}},
      {State::kOwnerMenu, {"A", "D", "G", "I", "I", "K", "O", "P", "S", "W", "X"}},
      {State::kManagerOwnerMenu, {"A", "D", "G", "I", "K", "P", "S", "W", "X"}},
      {State::kDescriptionLines, {"a line", "another line", "OK"}},
      {State::kDeleteShop, {"N", "Y"}},
      {State::kShopField, {"1", "2", "5", "6", "7", "8", "9", "10", "X"}},
      {State::kShopName, {"Shop name"}},
      {State::kShopText2, {"Second text"}},
      {State::kShopText3, {"Third text"}},
      {State::kShopText4, {"Fourth"}},
      {State::kHomeState, {"CA", "NY", "c"}},
      {State::kTaxRate, {"7.25", "0", "-3"}},
      {State::kNextOrderNumber, {"100", "0", "-1"}},
      {State::kDiscountRate, {"10", "15.5"}},
      {State::kShortDescription, {"A short description"}},
      {State::kPaymentSlot, {"1", "2", "3", "7", "X"}},
      {State::kPaymentMethod, {"1", "2", "P", "N", "9"}},
      {State::kPaymentAdjustmentKind, {"C", "D", "N"}},
      {State::kPaymentAdjustmentAmount, {"5", "2.50", "-1"}},
      {State::kShippingSlot, {"1", "2", "7", "X"}},
      {State::kShippingMethodName, {"Post", "Express"}},
      {State::kShippingChargeRule, {"5.00", "5 1", "2 P", "3 O 1", "N"}},
      {State::kItemCode, {"K1", "NEW1", "B1"}},
      {State::kItemCodeOrCopyMove, {"K1", "NEW1", "M", "C"}},
      {State::kCopyItemCode, {"K1", "B1"}},
      {State::kMoveItemCode, {"K1", "B1"}},
      {State::kCopySourceDepartment, {"MAIN", "GAME"}},
      {State::kMoveSourceDepartment, {"MAIN", "GAME"}},
      {State::kAddItem, {"Y", "N"}},
      {State::kItemField, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "N", "D"}},
      {State::kItemName, {"A new item"}},
      {State::kItemWeight, {"1 8", "2", "0 15"}},
      {State::kItemAsksSize, {"Y", "N"}},
      {State::kItemAsksColour, {"Y", "N"}},
      {State::kItemDiscounted, {"Y", "N"}},
      {State::kItemPrice, {"12.50", "0.99", "100"}},
      {State::kShopFront, {"B", "B 1", "B 2", "F", "G", "S", "X"}},
      {State::kShopFrontMainOnly, {"B", "B 1", "B 2", "F", "G", "X"}},
      {State::kItemListPage, {"1", "2", "", "3"}},
      {State::kItemListEnd, {"1", "2", "3"}},
      {State::kAddToCart, {"Y", "Y", "N"}},
      {State::kQuantity, {"1", "2", "3"}},
      {State::kSize, {"L", "XL", "1", "2"}},
      {State::kColour, {"red", "blue", "1", "3"}},
      {State::kConfirmLine, {"Y", "Y", "N"}},
      {State::kCartMenu, {"T", "T", "R", "C", "B", "D"}},
      {State::kBillingName, {"Jo Buyer"}},
      {State::kBillingStreet, {"1 Main St"}},
      {State::kBillingCity, {"Town"}},
      {State::kBillingState, {"CA", "NY"}},
      {State::kBillingZip, {"90210"}},
      {State::kBillingExtra, {"Apt 1", ""}},
      {State::kBillingCorrect, {"Y", "Y", "N"}},
      {State::kShipToName, {"Jo Buyer"}},
      {State::kShipToStreet, {"2 Side St"}},
      {State::kShipToCity, {"City"}},
      {State::kShipToState, {"NY"}},
      {State::kShipToZip, {"10001"}},
      {State::kShipToExtra, {""}},
      {State::kShipToCorrect, {"Y", "Y", "N"}},
      {State::kTaxExemption, {"", "EX-1"}},
      {State::kPaymentNumber, {"1", "2", "3", "4"}},
      {State::kPaymentReference,
       {"4111111111111111", "4111111111111", "5500000000000004", "PO-77", "1234"}},
      {State::kCardExpiry, {"12/30", "1/99", "13/40", "12/2031"}},
      {State::kShippingNumber, {"1", "2", "3"}},
      {State::kTotalsAccepted, {"Y", "Y", "N"}},
      {State::kWatchOrder, {"Y", "N"}},
      {State::kEmptyCart, {"Y", "N"}},
      {State::kReviewLine, {"Y", "N", "2", "40000"}},
      {State::kPaymentMethodNoCards, {"P", "N", "1"}},
      {State::kNameOnCard, {"", "J Doe"}},
      {State::kNameOnCardCorrect, {"Y", "N"}},
      {State::kSearchPage, {"1", "", "2", "X", "kite"}},
      {State::kSearchEnd, {"1", "2", "X", "a"}},
      {State::kItemStock, {"1", "+2", "U", "0", "+0"}},
      {State::kItemSizes, {"M", "L +1.50 2", "XL -1 0", "-M", ""}},
      {State::kItemColours, {"Red", "Blue +0.25 1", "-Red", ""}},
      {State::kOrderNumber, {"1", "2", "3", "42", "X"}},
      {State::kOrderAction, {"A", "S", "D", "C", "R", "A", "X"}},
      {State::kShipCarrier, {"Post", "Courier"}},
      {State::kShipTracking, {"TRK-1", "1Z999"}},
      {State::kCancelReason, {"out of stock", "asked by the shopper"}},
      {State::kRefundAmount, {"1.00", "5", "99999", "-1"}},
      {State::kMyOrderRow, {"1", "2", "3", "X"}},
      {State::kCancelMyOrder, {"Y", "N"}},
      {State::kBillingCountry, {"", "US", "CA", "1"}},
      {State::kShipToCountry, {"", "US", "FR"}},
      {State::kHomeCountry, {"DE", "US", "fr", "1", ""}},
      {State::kBillingLine, {"1", "4", "6", "7", "", "9"}},
      {State::kShipToLine, {"2", "5", "", "0"}},
  };
  return table;
}

// Words that mean something to some state somewhere.
inline const std::vector<std::string>& words() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    std::istringstream in(
        "Y N X ? L E B O M C D I T R S P W G K A F OK MAIN GAME TOYS ann ben boss K1 B1 "
        "1 2 3 0 -1 9 $1.5 12/30 VISA %s%n%x /S 99999999999 -2147483649 32768 65536 "
        "4111111111111111 1.999 -.5 $ .. x? 1/");
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }();
  return list;
}

// The bytes as printable text, line breaks kept.
inline std::string escaped_all(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 0x20 && c < 0x7F) || c == '\n') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

inline std::string escaped(const std::string& line) {
  std::string out;
  for (unsigned char c : line) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  if (out.size() > 120) out = out.substr(0, 120) + "...(" + std::to_string(line.size()) + ")";
  return out;
}

// A number from the environment, or the fallback.
inline int env_number(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::atoi(v) : fallback;
}

// How a walk's mall is set up, from its first line: "!" gives the users the
// shipped message file, "#" the test one; letters after either change the
// module's options: 't' asks for a tax-exemption number at checkout, 'n'
// leaves the mall without card types. Any other first line is an action
// (test messages, default options).
struct WalkSetup {
  bool shipped_messages = false;
  bool ask_tax_exemption = false;
  bool no_card_types = false;

  // The module options that differ from the test host's defaults.
  std::map<int, std::string> options() const {
    std::map<int, std::string> o;
    if (ask_tax_exemption) o[4] = "YES";
    if (no_card_types)
      for (int n : {5, 9, 13}) o[n] = "";
    return o;
  }
};

inline WalkSetup walk_setup(std::string_view walk) {
  WalkSetup w;
  if (walk.empty() || (walk[0] != '!' && walk[0] != '#')) return w;
  w.shipped_messages = walk[0] == '!';
  for (size_t i = 1; i < walk.size() && walk[i] != '\n'; ++i) {
    if (walk[i] == 't') w.ask_tax_exemption = true;
    if (walk[i] == 'n') w.no_card_types = true;
  }
  return w;
}

class DialogueFuzz {
 public:
  // With `shipped_messages` the users read the real message file, whose
  // conversions then format every argument the dialogues pass.
  explicit DialogueFuzz(uint32_t seed, bool shipped_messages = false)
      : DialogueFuzz(seed, WalkSetup{.shipped_messages = shipped_messages}) {}
  // In `folder` when given (kept afterwards), else in a fresh temporary
  // one of its own (removed at its end), so that a restart always has the
  // same files to start over. With `built` the folder already holds the
  // mall a DialogueFuzz of the same setup built (a copy of its files): the
  // same start, without the cost of building it again.
  DialogueFuzz(uint32_t seed, const WalkSetup& setup, const std::filesystem::path& folder = {},
               bool built = false)
      : seed_(seed),
        rng_(seed),
        shipped_(setup.shipped_messages),
        own_folder_(folder.empty() ? fresh_folder() : std::filesystem::path()),
        host_options_{.options = setup.options(),
                      .shipped_messages = setup.shipped_messages,
                      .data_dir = folder.empty() ? own_folder_ : folder},
        host_(std::make_unique<TestHost>(host_options_)),
        records_(std::make_unique<RecordWriter>(*host_)) {
    actors_ = actors();
    watch_tables();
    if (built) return;
    for (const Actor& a : actors_) add_account(a);
    build_mall();
  }
  ~DialogueFuzz() {
    records_.reset();
    host_.reset();  // closed before its files go
    std::error_code ec;
    if (!own_folder_.empty()) std::filesystem::remove_all(own_folder_, ec);
  }
  DialogueFuzz(const DialogueFuzz&) = delete;
  DialogueFuzz& operator=(const DialogueFuzz&) = delete;

  testing::TestHost& host() { return *host_; }
  RecordWriter& records() { return *records_; }
  // Off when the files were damaged on purpose: department counts and cart
  // totals then need not agree with the records.
  void check_counts(bool on) { check_counts_ = on; }
  // Called with every piece of output the users receive.
  void watch_output(std::function<void(const std::string&)> watch) { watch_ = std::move(watch); }

  // Types the lines as user `id` (entering the mall first when needed), with
  // the checks of a random step after each.
  void script(const std::string& id, const std::vector<std::string>& lines) {
    for (Actor& a : actors_) {
      if (a.id != id) continue;
      scripted_ = true;
      if (a.ch < 0) enter(a);
      for (const std::string& line : lines) {
        type(a, line);
        check_after_call();
      }
      scripted_ = false;
    }
  }

  // Runs `steps` random actions; stops at the first broken rule.
  void run(int steps) {
    for (step_ = 0; step_ < steps && !::testing::Test::HasFailure(); ++step_) {
      Actor& a = actors_[pick(actors_.size())];
      int roll = pick(1000);
      if (a.ch < 0) {
        if (roll < 20 && delete_account(a)) continue;
        enter(a);
      } else if (roll < 12) {
        hang_up(a);
      } else {
        type(a, next_line(a));
      }
      check_after_call();
      if (step_ % 50 == 0) check_files();
    }
    finish();
    if (std::getenv("QUINDORA_FUZZ_VERBOSE") != nullptr) {
      std::printf("states reached:");
      for (const auto& [state, times] : visited_) std::printf(" %d:%d", state, times);
      std::printf("\norders mailed: %zu\n",
                  host_->mail_for("ann").size() + host_->mail_for("ben").size());
    }
  }

  // What one line of a walk does to its user.
  enum class Op {
    kType,
    kTypePartly,
    kHangUp,
    kDeleteAccount,
    kStatus240,
    kDamageRecord,
    kRestart,
    kTypeRefused,
    kCrash,
    kTypeLikely
  };
  static constexpr int kActors = 7;

  // One action of a replayed walk as user `who` (0..6), with the checks of a
  // random step after it. A user who left the mall is taken back in only
  // when they type again, as the random run does. kDamageRecord overwrites
  // bytes of a record: `arg` picks the file, the record, the offset, then
  // gives the bytes; counts and totals are not checked after it.
  // kTypePartly runs only some of the events the line leaves due
  // (type_partly()); kRestart starts the host again over its files;
  // kTypeRefused types with the store refusing (type_refused()); kCrash
  // starts it again as after a kill (crash()). kTypeLikely types the
  // answer of likely_answer() that the first byte of `arg` picks.
  void act(int who, Op op, const std::string& arg) {
    Actor& a = actors_[static_cast<size_t>(who % kActors)];
    switch (op) {
      case Op::kType:
      case Op::kTypeLikely: {
        if (a.ch < 0) enter(a);
        if (!host_->in_mall(a.ch)) host_->enter_mall_on(a.ch);
        const std::string& line =
            op == Op::kType ? arg : likely_answer(a, arg.empty() ? 0 : arg[0]);
        bool watch = !a.manager && check_counts_;
        if (watch) shops_as_of_now();
        int64_t changes = host_->core().store().change_count();
        scripted_ = true;
        type(a, line);
        scripted_ = false;
        // A line that wrote nothing changed no shop: most lines, unread.
        if (watch && check_counts_ && host_->core().store().change_count() != changes)
          check_changed_shops(a);
        break;
      }
      case Op::kTypePartly:
        type_partly(a, arg);
        break;
      case Op::kHangUp:
        if (a.ch >= 0) hang_up(a);
        break;
      case Op::kDeleteAccount:
        if (a.ch >= 0) hang_up(a);
        delete_account(a);
        break;
      case Op::kStatus240:
        if (a.ch < 0 || !host_->in_mall(a.ch)) break;
        note(a, "<status 240>");
        host_->core().inject_status(a.ch, 240);
        host_->settle();
        if (watch_) watch_(host_->read(a.ch));
        ++visited_[host_->state(a.ch)];
        break;
      case Op::kDamageRecord:
        damage_record(arg);
        break;
      case Op::kRestart:
        restart();
        break;
      case Op::kTypeRefused:
        type_refused(a, arg);
        break;
      case Op::kCrash:
        crash();
        break;
    }
    // A form mailed by a line whose events have not all run is still being
    // written: it is checked once something lets it finish.
    if (op != Op::kType && op != Op::kTypeLikely && op != Op::kTypePartly) check_forms();
    check_after_call();
    // Only the manager and the shop owners (users 0 to 3) change shops and
    // their departments; a count a shopper's line broke stays broken and is
    // found at the next of theirs or at the end. Reading every shop after
    // every line would take most of the run.
    if ((op != Op::kType && op != Op::kTypeLikely) || who % kActors <= 3) check_files();
    if (a.ch >= 0 && host_->in_mall(a.ch))
      state_trail_.emplace_back(who % kActors, host_->state(a.ch));
    ++step_;
  }

  // Types the line of `arg` after its first byte, then runs only as many of
  // the status events it leaves due as that byte says (a digit, or any
  // byte read modulo 10): what
  // comes next (another user's line, a hang-up) happens mid-action.
  void type_partly(Actor& a, const std::string& arg) {
    if (a.ch < 0) enter(a);
    if (!host_->in_mall(a.ch)) host_->enter_mall_on(a.ch);
    int events = arg.empty() ? 0 : (static_cast<unsigned char>(arg[0]) + 2) % 10;  // '0' is 0
    std::string line = arg.empty() ? std::string() : arg.substr(1);
    int before = host_->state(a.ch);
    record(a, 'p', arg);
    std::string out = host_->type_partly(a.ch, line, events);
    if (watch_) watch_(out);
    if (std::getenv("QUINDORA_FUZZ_TRACE") != nullptr) std::printf("%s", escaped_all(out).c_str());
    ++visited_[host_->state(a.ch)];
    note(a, std::to_string(before) + " <- \"" + escaped(line) + "\" (" + std::to_string(events) +
                " events) -> " + std::to_string(host_->state(a.ch)));
  }

  // Types the line of `arg` after its first byte with the store refusing
  // what the call asks of it: an even byte refuses every write (as a
  // failing disk would), an odd one the commit of the call's batch. A call
  // that meets the refusal is undone whole: every table as it was, the
  // user at the same state and told so; the same line typed again then
  // goes through. A line that writes nothing never meets it. Typed as
  // usual on a store other than SQLite, whose refusals are set up here.
  void type_refused(Actor& a, const std::string& arg) {
    if (a.ch < 0) enter(a);
    if (!host_->in_mall(a.ch)) host_->enter_mall_on(a.ch);
    std::string line = arg.empty() ? std::string() : arg.substr(1);
    sqlite3* db = store::native_handle(host_->core().store());
    if (db == nullptr) {
      type(a, line);
      return;
    }
    bool commit = !arg.empty() && (static_cast<unsigned char>(arg[0]) & 1) != 0;
    int before = host_->state(a.ch);
    std::string tables = database_text(db);
    size_t log_at = host_->core().log_lines().size();
    record(a, 'f', arg);
    int refusals = 1;
    if (commit) {
      // Non-zero turns the commit into a rollback: the next one only.
      sqlite3_commit_hook(
          db,
          [](void* left) {
            int& n = *static_cast<int*>(left);
            if (n <= 0) return 0;
            --n;
            return 1;
          },
          &refusals);
    } else {
      refuse_writes(db, true);
    }
    host_->core().line(a.ch, line);
    if (commit)
      sqlite3_commit_hook(db, nullptr, nullptr);
    else
      refuse_writes(db, false);
    const std::vector<std::string>& log = host_->core().log_lines();
    bool failed = false;
    for (size_t i = log_at; i < log.size(); ++i)
      failed = failed ||
               log[i].find(commit ? "did not commit" : "a host call failed") != std::string::npos;
    std::string after = failed ? database_text(db) : std::string();
    int state = host_->state(a.ch);
    host_->settle();
    std::string out = host_->read(a.ch);
    std::string how = std::string(" (") + (commit ? "commit" : "writes") + " refused";
    scripted_ = true;
    if (!failed) {
      after_typed(a, before, line, out, how + ", not met)");
      scripted_ = false;
      return;
    }
    ++refused_calls_;
    if (watch_) watch_(out);
    note(a, std::to_string(before) + " <- \"" + escaped(line) + "\"" + how + ") -> " +
                std::to_string(state));
    EXPECT_TRUE(after == tables) << a.id << ": a refused call left changes" << trail();
    EXPECT_EQ(state, before) << a.id << ": a refused call moved the user on" << trail();
    EXPECT_NE(out.find("please try again"), std::string::npos)
        << a.id << " was not told of the refused call:\n"
        << out << trail();
    std::string again = host_->type(a.ch, line);
    EXPECT_EQ(again.find("please try again"), std::string::npos)
        << a.id << ": the line typed again failed:\n"
        << again << trail();
    after_typed(a, before, line, again, " again");
    scripted_ = false;
  }

  // Calls that met a refusal of type_refused().
  int refused_calls() const { return refused_calls_; }

  // Stops the host and starts it again over the same files, with whatever
  // was in progress: channels gone, the start-up recovery run.
  void restart() {
    check_after_call();  // the log goes with the host
    trail_.push_back("#" + std::to_string(step_) + " <restart>");
    recorded_ += "R\n";
    records_.reset();
    host_.reset();
    start_again();
  }

  // The host dies (killed, the power gone) with whatever was in progress
  // and starts again over its files as they were: nobody hung up, so the
  // start-up recovery finishes the forms being written and clears the
  // carts. On SQLite only (an image of the database as committed is taken
  // through its backup interface); elsewhere a stop.
  void crash() {
    sqlite3* db = store::native_handle(host_->core().store());
    if (db == nullptr) {
      restart();
      return;
    }
    check_after_call();
    trail_.push_back("#" + std::to_string(step_) + " <crash>");
    recorded_ += "K\n";
    namespace fs = std::filesystem;
    const fs::path folder = host_options_.data_dir;
    fs::path image = fresh_folder();
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.path().filename().string().rfind("quindora.db", 0) == 0) continue;
      fs::copy(e.path(), image / e.path().filename(), fs::copy_options::recursive);
    }
    sqlite3* to = nullptr;
    bool copied = sqlite3_open((image / "quindora.db").c_str(), &to) == SQLITE_OK;
    sqlite3_backup* b = copied ? sqlite3_backup_init(to, "main", db, "main") : nullptr;
    copied = b != nullptr && sqlite3_backup_step(b, -1) == SQLITE_DONE;
    if (b != nullptr) sqlite3_backup_finish(b);
    sqlite3_close(to);
    EXPECT_TRUE(copied) << "no image of the database" << trail();
    // The stop the host makes of itself here goes to files thrown away.
    records_.reset();
    host_.reset();
    for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
    for (const auto& e : fs::directory_iterator(image))
      fs::copy(e.path(), folder / e.path().filename(), fs::copy_options::recursive);
    fs::remove_all(image);
    start_again();
  }

  // A new host over the files, nobody on line.
  void start_again() {
    for (Actor& a : actors_) a.ch = -1;
    host_ = std::make_unique<TestHost>(host_options_);
    records_ = std::make_unique<RecordWriter>(*host_);
    log_seen_ = 0;
    shops_read_ = false;
    watch_tables();
  }

  // Hangs every user up and checks the files: with nobody on line no form
  // is still being written, so every one mailed is checked.
  void finish() {
    for (Actor& a : actors_)
      if (a.ch >= 0) hang_up(a);
    // (Damaged files may hold a record that names no form.)
    EXPECT_TRUE(!check_counts_ ||
                records_->all<records::PendingOrder>(records::kPendingOrders).empty())
        << "a form is still being written with nobody on line" << trail();
    check_forms();
    check_files();
  }

  // The walk so far, one line per action in the form act() replays (the
  // byte that starts a line is in walk_op()).
  const std::string& recorded() const { return recorded_; }
  // After each act() that left its user in the mall: the user and the
  // state, in order.
  const std::vector<std::pair<int, int>>& state_trail() const { return state_trail_; }
  // States the users were left at, with how often.
  const std::map<int, int>& visited() const { return visited_; }
  // Order forms checked so far.
  int forms_checked() const { return forms_.forms; }
  // Orders whose form was mailed, by the kind of their payment option
  // ("pay card", "pay purchase order +charge %", ...) and of their shipping
  // option ("ship flat", "ship per ounce", ...).
  const std::map<std::string, int>& placed_kinds() const { return placed_kinds_; }

 private:
  // The tables of the database, in a form that differs whenever a row
  // does; the on-line and log-on tables, which the host keeps outside
  // calls, are left out.
  static std::string database_text(sqlite3* db) {
    std::string out;
    for (const std::string& table : table_names(db)) {
      if (table == "on_line" || table == "last_logon") continue;
      out += table + "\n";
      sqlite3_stmt* rows = nullptr;
      std::string sql = "SELECT * FROM \"" + table + "\"";
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        continue;
      }
      while (sqlite3_step(rows) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(rows); ++c) {
          const void* bytes = sqlite3_column_blob(rows, c);
          int n = sqlite3_column_bytes(rows, c);
          out += std::to_string(n) + ":";
          if (bytes != nullptr) out.append(static_cast<const char*>(bytes), static_cast<size_t>(n));
        }
        out += "\n";
      }
      sqlite3_finalize(rows);
    }
    return out;
  }

  static std::vector<std::string> table_names(sqlite3* db) {
    std::vector<std::string> names;
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                           "'sqlite_%' ORDER BY name",
                           -1, &rows, nullptr) != SQLITE_OK)
      return names;
    while (sqlite3_step(rows) == SQLITE_ROW)
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)));
    sqlite3_finalize(rows);
    return names;
  }

  // Has every insert, update and delete refused (`on`), as a failing disk
  // would, or lets them through again. The refusing triggers are made once
  // per connection (temporary ones, on each table that lacks one) and ask
  // fuzz_refusing() whether to fire: made and dropped around every refused
  // line, they changed the schema twice a line, and every statement of the
  // store was prepared again after each change.
  void refuse_writes(sqlite3* db, bool on) {
    refusing_ = false;
    if (on) {
      std::string sql;
      for (const std::string& table : table_names(db)) {
        if (!refusing_tables_.insert(table).second) continue;
        std::string name = "fuzz_refuse_" + std::to_string(refusing_tables_.size());
        for (const char* op : {"INSERT", "UPDATE", "DELETE"})
          sql += std::string("CREATE TEMP TRIGGER ") + name + "_" + op + " BEFORE " + op +
                 " ON main.\"" + table +
                 "\" WHEN fuzz_refusing() BEGIN SELECT RAISE(ABORT, 'refused'); END;";
      }
      char* error = nullptr;
      // In one transaction, which is one sync.
      if (!sql.empty() && sqlite3_exec(db, ("BEGIN;" + sql + "COMMIT;").c_str(), nullptr, nullptr,
                                       &error) != SQLITE_OK) {
        ADD_FAILURE() << "refused writes: " << (error ? error : "");
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      }
      sqlite3_free(error);
    }
    refusing_ = on;
  }
  static void refusing(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_int(context, static_cast<DialogueFuzz*>(sqlite3_user_data(context))->refusing_);
  }

  // An empty folder of its own under the temporary folder.
  static std::filesystem::path fresh_folder() {
    std::string name = (std::filesystem::temp_directory_path() / "quindora-walk-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return name;
  }

  static std::vector<Actor> actors() {
    return {{"boss", true, 24}, {"ann", false, 16}, {"ben", false, 2}, {"cat", false, 255},
            {"dan", false, 24}, {"eve", false, 16}, {"fay", false, 24}};
  }

  int pick(size_t n) {
    return static_cast<int>(std::uniform_int_distribution<size_t>(0, n - 1)(rng_));
  }
  bool chance(int percent) { return pick(100) < percent; }

  void add_account(const Actor& a) {
    TestUser u;
    u.id = a.id;
    u.company = a.id + " Company";
    u.screen_length = a.screen_length;
    if (a.manager) u.keys = {kManagerKey};
    host_->add_user(u);
  }

  // Two departments linked to three shops: ann's with two departments of its
  // own, ben's with only the main one and every kind of option, and an empty
  // shop of cat's. dan, eve and fay shop; boss holds the manager's key.
  void build_mall() {
    records_->department("TOYS", "Toys and games");
    records_->department("BOOK", "Books");
    records_->link("TOYS", "ann");
    records_->link("TOYS", "ben");
    records_->link("BOOK", "ben");
    records_->link("BOOK", "cat");

    records::Shop ann = records_->shop("ann", "Ann's Toys", 2);
    ann.discount_rate = 1000;
    set_payment(&ann, 0, "VISA", 0, records::kPayCard);
    set_payment(&ann, 1, "Cash", 150, records::kPayCharge);
    set_shipping(&ann, 0, "Post", 500, 0, 0);
    set_shipping(&ann, 1, "Per ounce", 100, 5, records::kShipOunce);
    records_->insert_shop(ann);
    records_->shop_department("ann", "MAIN", "Main department");
    records_->shop_department("ann", "GAME", "Games");
    for (int i = 0; i < 25; ++i)
      records_->insert_item(records_->item("ann", "GAME", "K" + std::to_string(i + 1),
                                           "Kite " + std::to_string(i + 1), 1000 + i,
                                           static_cast<uint16_t>(i % 16)));

    records::Shop ben = records_->shop("ben", "Ben's Books", 1);
    ben.tax_rate = 725;
    set_payment(&ben, 0, "MASTERCARD", 2, records::kPayCharge | records::kPayPercent);
    set_payment(&ben, 2, "Purchase order", 300, records::kPayPurchaseOrder);
    set_payment(&ben, 5, "Gift", 0, 0);
    set_shipping(&ben, 0, "Ground", 300, 100, 0);
    set_shipping(&ben, 3, "Percent", 500, 0, records::kShipPercent);
    records_->insert_shop(ben);
    records_->shop_department("ben", "MAIN", "Main department");
    records_->insert_item(
        records_->item("ben", "MAIN", "B1", "Atlas", 1999, records::kItemAskSize));
    records_->insert_item(records_->item("ben", "MAIN", "B2", "Novel", 2147483647));
    // Few enough that the shoppers meet the stock's refusals.
    records_->stock("ben", "B1", 4);
    records_->welcome("ben", "Welcome to Ben's");

    records::Shop cat = records_->shop("cat", "Cat's Corner", 1);
    put_text(cat.description_file, "KOV00003");
    records_->insert_shop(cat);
    records_->shop_department("cat", "MAIN", "Main department");
    host_->write_file("KOV00003.SIF", "Cat's corner sells nothing yet.\r\n");
    host_->write_file("kovord.ins", "How to shop.\r\nLine two.\r\n");
    records_->welcome(records::kMallWelcomeKey, "Welcome to the mall");

    // Enough departments and shops in TOYS to fill a page of every list.
    for (int i = 1; i <= 14; ++i) {
      std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      records_->department("D" + n, "Department " + n);
      records_->insert_shop(records_->shop("x" + n, "Extra shop " + n, 1));
      records_->shop_department("x" + n, "MAIN", "Main department");
      records_->link("TOYS", "x" + n);
    }
  }

  void record(const Actor& a, char op, const std::string& arg) {
    char who = static_cast<char>('0' + (&a - actors_.data()));
    std::string line = arg;
    for (char& c : line)
      if (c == '\n') c = ' ';
    if (op == 0) {
      recorded_ += who;
    } else {
      recorded_ += op;
      recorded_ += who;
    }
    recorded_ += line + "\n";
  }

  void damage_record(const std::string& arg) {
    auto at = [&](size_t i) { return i < arg.size() ? static_cast<unsigned char>(arg[i]) : 0u; };
    int index = static_cast<int>(at(0) % records::kFileCount);
    size_t length = records::file_definition(index).record_length;
    std::vector<char> r(length + 64);
    auto& f = records_->on(index);
    char none[64] = {};
    bool found = f.acquire(r.data(), none, 0, host::kGreaterOrEqual);
    for (unsigned n = at(1) % 32; found && n > 0; --n) {
      if (!f.step(r.data(), host::kStepNext))
        found = f.acquire(r.data(), none, 0, host::kGreaterOrEqual);
    }
    if (!found) return;
    size_t offset = (at(2) * 256 + at(3)) % length;
    for (size_t i = 4; i < arg.size() && offset < length; ++i) r[offset++] = arg[i];
    trail_.push_back("#" + std::to_string(step_) + " damage file " + std::to_string(index));
    // A refused update leaves the record whole: nothing to check apart.
    if (f.update(r.data())) check_counts_ = false;
  }

  // Every order form mailed to a shop owner is whole and adds up (in the
  // shipped wording, which the audit reads), once it is no longer being
  // written: a form whose shopper's events have not all run yet is checked
  // at a later call, with those after it.
  void check_forms() {
    if (!shipped_) return;
    // A form is judged once mailed and no longer being written: neither
    // can change without a row of the mail or of the forms being written.
    if (tables_watched_ && !forms_dirty_) return;
    forms_dirty_ = false;
    std::set<std::string> writing;
    for (const auto& p : records_->all<records::PendingOrder>(records::kPendingOrders))
      writing.insert(std::string(p.attachment, strnlen(p.attachment, sizeof p.attachment)));
    for (const char* owner : {"ann", "ben", "cat"}) {
      auto mails = host_->mail_for(owner);
      size_t& seen = forms_seen_[owner];
      for (size_t i = seen; i < mails.size(); ++i) {
        if ((mails[i].flags & host::kMailFlagOrder) == 0) continue;
        if (writing.count(mails[i].attachment) != 0) {
          mails.resize(i);
          break;
        }
        std::string name = mails[i].attachment;
        for (char& c : name)
          if (c == '\\') c = '/';
        std::string form = host_->file_text(name);
        testing::FormFigures before = forms_;
        std::vector<long> numbers;
        testing::audit_form(form, forms_, numbers);
        EXPECT_EQ(forms_.incomplete, before.incomplete)
            << "incomplete form of " << owner << " (" << mails[i].topic << ", "
            << mails[i].attachment << "):\n"
            << form << trail();
        if (!check_counts_) continue;
        EXPECT_EQ(forms_.lines_differ, before.lines_differ)
            << "form lines of " << owner << " differ from Merchandise" << trail();
        EXPECT_EQ(forms_.total_differs, before.total_differs)
            << "form total of " << owner << " is not the sum of its lines" << trail();
        ++placed_[owner];
        auto placing = placing_.find(mails[i].from);
        if (placing != placing_.end()) {
          ++placed_kinds_[placing->second.kinds.first];
          ++placed_kinds_[placing->second.kinds.second];
          check_form_lines(form, placing->second.lines, owner);
          placing_.erase(placing);
        }
      }
      seen = mails.size();
    }
  }

  // The shipping, tax and payment lines an order form must show, worked out
  // from the shop's options, the customer and the cart when the totals were
  // accepted. Only amounts in the everyday range are worked out (`known`):
  // beyond it the rounding takes other forms, left to the unit tests.
  struct FormLines {
    bool known = false;
    int64_t shipping = 0, tax = 0, adjustment = 0;
  };
  struct Placing {
    std::pair<std::string, std::string> kinds;
    FormLines lines;
  };

  // A rate in hundredths of a percent of an amount in cents, rounded half
  // up; false outside the range where that is the rule.
  static bool percent(int64_t amount, int64_t rate, int64_t* out) {
    if (((amount + 5000) / 10000) * rate >= 200000) return false;
    *out = (amount * rate + 5000) / 10000;
    return true;
  }

  FormLines expected_lines(const Actor& a) {
    FormLines f;
    records::Session s;
    std::memcpy(&s, host_->core().session_of(a.ch), sizeof s);
    int64_t goods = 0, discount = 0, weight = 0;
    for (const auto& c : records_->all<records::CartLine>(records::kCart)) {
      if (strncasecmp(c.shopper, a.id.c_str(), sizeof c.shopper) != 0) continue;
      records::CartLine line;
      std::memcpy(&line, &c, sizeof line);
      goods += int64_t{line.quantity} * line.unit_price;
      discount += int64_t{line.quantity} * (line.unit_discount > 0 ? line.unit_discount : 0);
      weight += int64_t{line.quantity} * line.unit_weight;
    }
    constexpr int64_t kEveryday = 10'000'000;  // $100,000.00
    if (!check_counts_ || goods > kEveryday || goods < -kEveryday) return f;
    int64_t net = goods - discount;
    int16_t pay_choice = 0, ship_choice = 0;
    std::memcpy(&pay_choice,
                reinterpret_cast<const char*>(&s) + offsetof(records::Session, payment_choice),
                sizeof pay_choice);
    std::memcpy(&ship_choice,
                reinterpret_cast<const char*>(&s) + offsetof(records::Session, shipping_choice),
                sizeof ship_choice);
    int pay = pay_choice < 0 || pay_choice >= records::kSlots ? 0 : pay_choice;
    int ship = ship_choice < 0 || ship_choice >= records::kSlots ? 0 : ship_choice;
    int64_t first = records::ship_first_at(s.shop, ship);
    int64_t additional = records::ship_additional_at(s.shop, ship);
    uint16_t sf = records::ship_flags_at(s.shop, ship);
    if (additional != 0) {
      int64_t units = (sf & records::kShipOunce) ? weight : (weight + 15) / 16;
      if (weight > 0) f.shipping = first + (units - 1) * additional;
    } else if (sf & records::kShipPercent) {
      if (!percent(net, first, &f.shipping)) return f;
    } else {
      f.shipping = first;
    }
    int32_t tax_rate = 0;
    std::memcpy(&tax_rate,
                reinterpret_cast<const char*>(&s.shop) + offsetof(records::Shop, tax_rate),
                sizeof tax_rate);
    if (frame::same_text(frame::field_text(s.customer.tax_exemption), "none") &&
        frame::same_text(frame::field_text(s.customer.shipping.state),
                         frame::field_text(s.shop.home_state)) &&
        !percent(net, tax_rate, &f.tax))
      return f;
    int64_t amount = records::pay_amount_at(s.shop, pay);
    uint16_t pf = records::pay_flags_at(s.shop, pay);
    if ((pf & records::kPayPercent) && !percent(net + f.tax + f.shipping, amount, &amount))
      return f;
    f.adjustment = (pf & records::kPayCharge) ? amount : -amount;
    constexpr int64_t kMoney = 2'000'000'000;
    f.known = f.shipping < kMoney && f.shipping > -kMoney;
    return f;
  }

  // The form's shipping, payment and tax rows are the ones worked out; a
  // form shows the payment row only when it charges or takes off.
  void check_form_lines(const std::string& form, const FormLines& want, const char* owner) {
    if (!want.known || !check_counts_) return;
    int64_t shipping = 0, tax = 0, adjustment = 0;
    bool has_payment = false;
    std::istringstream in(form);
    for (std::string row; std::getline(in, row);) {
      if (!row.empty() && row.back() == '\r') row.pop_back();
      size_t b = row.find_first_not_of(' ');
      if (b == 0 || b == std::string::npos) continue;
      std::string_view r(row.c_str() + b);
      if (r.starts_with("Shipping  ")) testing::last_amount(row, &shipping);
      if (r.starts_with("Sales tax ")) testing::last_amount(row, &tax);
      if (r.starts_with("Payment   ")) has_payment = testing::last_amount(row, &adjustment);
    }
    EXPECT_EQ(shipping, want.shipping) << "shipping on the form of " << owner << ":\n"
                                       << form << trail();
    EXPECT_EQ(tax, want.tax) << "sales tax on the form of " << owner << ":\n" << form << trail();
    EXPECT_EQ(has_payment, want.adjustment != 0) << "payment row on the form of " << owner << ":\n"
                                                 << form << trail();
    EXPECT_EQ(adjustment, want.adjustment) << "payment charge on the form of " << owner << ":\n"
                                           << form << trail();
  }

  // The kinds of payment and shipping the user's accepted totals chose.
  std::pair<std::string, std::string> order_kinds(const Actor& a) {
    records::Session s;
    std::memcpy(&s, host_->core().session_of(a.ch), sizeof s);
    int16_t pay = 0, ship = 0;
    std::memcpy(&pay,
                reinterpret_cast<const char*>(&s) + offsetof(records::Session, payment_choice),
                sizeof pay);
    std::memcpy(&ship,
                reinterpret_cast<const char*>(&s) + offsetof(records::Session, shipping_choice),
                sizeof ship);
    pay = static_cast<int16_t>(pay < 0 || pay >= records::kSlots ? 0 : pay);
    ship = static_cast<int16_t>(ship < 0 || ship >= records::kSlots ? 0 : ship);
    uint16_t pf = records::pay_flags_at(s.shop, pay);
    std::string p = (pf & records::kPayCard)            ? "pay card"
                    : (pf & records::kPayPurchaseOrder) ? "pay purchase order"
                                                        : "pay other";
    if (records::pay_amount_at(s.shop, pay) != 0)
      p += std::string((pf & records::kPayCharge) ? " +charge" : " +discount") +
           ((pf & records::kPayPercent) ? " %" : " $");
    uint16_t sf = records::ship_flags_at(s.shop, ship);
    std::string h = records::ship_additional_at(s.shop, ship) != 0
                        ? ((sf & records::kShipOunce) ? "ship per ounce" : "ship per pound")
                    : (sf & records::kShipPercent) ? "ship percent"
                                                   : "ship flat";
    return {p, h};
  }

  void enter(Actor& a) {
    note(a, "<enter>");
    // The entry call runs at the entry state, before any line is typed.
    ++visited_[frame::number(frame::State::kEntry)];
    a.ch = host_->enter_mall(a.id);
    std::string out = host_->read(a.ch);
    if (watch_) watch_(out);
  }

  void hang_up(Actor& a) {
    note(a, "<hang up>");
    record(a, 'h', "");
    host_->hang_up(a.ch);
    a.ch = -1;
    EXPECT_EQ(cart_lines_of(a.id), 0) << "cart lines left after " << a.id << " hung up" << trail();
  }

  bool delete_account(Actor& a) {
    note(a, "<delete account>");
    record(a, 'd', "");
    host_->delete_account(a.id);
    EXPECT_FALSE(has_customer(a.id)) << "customer record left for " << a.id << trail();
    add_account(a);  // the same user signs up again
    return true;
  }

  void type(Actor& a, const std::string& line) {
    int before = host_->state(a.ch);
    record(a, 0, line);
    after_typed(a, before, line, host_->type(a.ch, line), "");
  }

  // The checks of every line typed, from the state `before` it and what it
  // showed; `how` tells the trail how it was typed.
  void after_typed(Actor& a, int before, const std::string& line, const std::string& out,
                   const std::string& how) {
    if (watch_) watch_(out);
    if (std::getenv("QUINDORA_FUZZ_TRACE") != nullptr) std::printf("%s", escaped_all(out).c_str());
    ++visited_[host_->state(a.ch)];
    note(a, std::to_string(before) + " <- \"" + escaped(line) + "\"" + how + " -> " +
                std::to_string(host_->state(a.ch)));
    check_totals(a);
    check_input_limit(a);
    if (before == frame::number(frame::State::kTotalsAccepted) &&
        host_->state(a.ch) == frame::number(frame::State::kWatchOrder))
      placing_[a.id] = Placing{order_kinds(a), expected_lines(a)};
    if (before >= 150) check_forms();
    if (!host_->in_mall(a.ch)) {
      EXPECT_EQ(cart_lines_of(a.id), 0) << a.id << " left the mall with a cart" << trail();
      // Left the mall by the back key at the main menu: hang up at the host
      // menu now and then, else come back in.
      if (!scripted_ && chance(30)) {
        hang_up(a);
      } else {
        host_->enter_mall_on(a.ch);
      }
    }
  }

  // The answer `pick` chooses among those that lead somewhere from the
  // user's state (the editor's commands in the editor, the words that mean
  // something to some state where no answer is listed): a walk reaches
  // deep states through one byte a line where typed text needs the
  // answer's every byte.
  const std::string& likely_answer(const Actor& a, char pick) {
    static const std::vector<std::string> editor = {"/S", "/A", "/L", "/C", "a line", "Topic"};
    const std::vector<std::string>* from = &words();
    if (host_->core().in_editor(a.ch)) {
      from = &editor;
    } else {
      auto it = likely_answers().find(frame::state_of(static_cast<int16_t>(host_->state(a.ch))));
      if (it != likely_answers().end()) from = &it->second;
    }
    return (*from)[static_cast<unsigned char>(pick) % from->size()];
  }

  std::string next_line(const Actor& a) {
    if (host_->core().in_editor(a.ch)) {
      static const std::vector<std::string> editor = {"/S", "/A",     "/L",    "/C",
                                                      "/?", "a line", "Topic", "/s"};
      if (chance(80)) return editor[pick(editor.size())];
    }
    const auto& table = likely_answers();
    auto it = table.find(frame::state_of(static_cast<int16_t>(host_->state(a.ch))));
    if (it != table.end() && chance(60)) {
      std::string line = it->second[pick(it->second.size())];
      if (chance(15)) line += " " + words()[pick(words().size())];  // typed ahead
      return line;
    }
    return hostile_line();
  }

  std::string hostile_line() {
    switch (pick(10)) {
      case 0:
        return "";
      case 1: {  // a long line
        std::string s(static_cast<size_t>(100 + pick(3000)), "9 x%-."[pick(6)]);
        return s;
      }
      case 2: {  // raw bytes: controls, NUL, bytes of the upper half
        std::string s;
        int n = 1 + pick(40);
        for (int i = 0; i < n; ++i) s += static_cast<char>(pick(256));
        return s;
      }
      case 3: {
        static const std::vector<std::string> numbers = {
            "0",          "-1",          "-32768",      "32767",
            "32768",      "65535",       "65536",       "2147483647",
            "2147483648", "-2147483648", "-2147483649", "99999999999999999999",
            "1e9",        "0x10",        "007",         "+5",
            "- 5",        "1,000",       "21474836.47", "-21474836.48"};
        return numbers[pick(numbers.size())];
      }
      case 4:
        return "%s%n%x%p%d%%%c%ld%999999999s";
      case 5:
      case 6: {  // a chain of commands typed ahead
        std::string s;
        int n = 2 + pick(8);
        for (int i = 0; i < n; ++i) {
          if (i) s += chance(80) ? " " : (chance(50) ? "\t" : ";");
          s += words()[pick(words().size())];
        }
        return s;
      }
      case 7:
        return std::to_string(pick(30));
      case 8:
        return chance(50) ? "X" : "?";
      default: {
        std::string w = words()[pick(words().size())];
        if (chance(30)) w += std::string(1, static_cast<char>(0x80 + pick(128)));
        return w;
      }
    }
  }

  // States only the mall manager may be in, and those of a shop's
  // workshop, where anyone else may be only in their own shop.
  static bool manager_only(int state) {
    static const std::set<int> states = [] {
      std::set<int> out;
      for (State st :
           {State::kManagerMainMenu, State::kManagerMenu, State::kShopUserId, State::kCreateShop,
            State::kMallDepartmentCode, State::kCreateMallDepartment, State::kMallDepartmentName,
            State::kDeleteMallDepartment, State::kRenameMallDepartment, State::kLinkDepartmentCode,
            State::kLinkShopUserId, State::kUnlinkShop, State::kLinkShop, State::kManagerOwnerMenu})
        out.insert(frame::number(st));
      return out;
    }();
    return states.count(state) != 0;
  }
  static bool in_workshop(int state) {
    static const std::set<int> states = [] {
      std::set<int> out;
      for (State st : {State::kItemDepartmentCode,
                       State::kShopDepartmentCode,
                       State::kCreateShopDepartment,
                       State::kDeleteShopDepartment,
                       State::kShopDepartmentName,

                       State::kOwnerMenu,
                       State::kDescriptionLines,
                       State::kDeleteShop,
                       State::kShopField,
                       State::kShopName,
                       State::kShopText2,
                       State::kShopText3,
                       State::kShopText4,
                       State::kHomeState,
                       State::kTaxRate,
                       State::kNextOrderNumber,
                       State::kDiscountRate,
                       State::kShortDescription,
                       State::kHomeCountry,
                       State::kPaymentSlot,
                       State::kPaymentMethod,
                       State::kPaymentAdjustmentKind,
                       State::kPaymentAdjustmentAmount,
                       State::kShippingSlot,
                       State::kShippingMethodName,
                       State::kShippingChargeRule,
                       State::kItemCode,
                       State::kItemCodeOrCopyMove,
                       State::kCopyItemCode,
                       State::kMoveItemCode,
                       State::kCopySourceDepartment,
                       State::kMoveSourceDepartment,
                       State::kAddItem,
                       State::kItemField,
                       State::kItemName,
                       State::kItemWeight,
                       State::kItemAsksSize,
                       State::kItemAsksColour,
                       State::kItemDiscounted,
                       State::kItemPrice,
                       State::kPaymentMethodNoCards})
        out.insert(frame::number(st));
      return out;
    }();
    return states.count(state) != 0;
  }

  // A user other than the manager is never in a manager's state, in a
  // workshop only in their own shop's, and reads only their own orders: as
  // a shopper (their history, their receipts) and as an owner (their
  // shop's books).
  void check_rights() {
    for (const Actor& a : actors_) {
      if (a.manager || a.ch < 0 || !host_->in_mall(a.ch)) continue;
      int state = host_->state(a.ch);
      EXPECT_FALSE(manager_only(state)) << a.id << " at the manager's state " << state << trail();
      check_order_read(a, state);
      if (!in_workshop(state)) continue;
      records::Session s;
      std::memcpy(&s, host_->core().session_of(a.ch), sizeof s);
      EXPECT_EQ(strncasecmp(s.shop.shop_key, a.id.c_str(), sizeof s.shop.shop_key), 0)
          << a.id << " in the workshop of "
          << std::string(s.shop.shop_key, strnlen(s.shop.shop_key, sizeof s.shop.shop_key))
          << " at state " << state << trail();
    }
  }

  // The order a user is shown and may act on next: at the question to
  // cancel it, their own as its shopper; at the owner's order actions, one
  // of their own shop.
  void check_order_read(const Actor& a, int state) {
    bool mine = state == number(State::kCancelMyOrder);
    bool shops = state >= number(State::kOrderAction) && state <= number(State::kRefundAmount);
    if (!mine && !shops) return;
    records::Session s;
    std::memcpy(&s, host_->core().session_of(a.ch), sizeof s);
    int32_t position = 0;
    std::memcpy(&position,
                reinterpret_cast<const char*>(&s) + offsetof(records::Session, list_position),
                sizeof position);
    records::OrderStatus o;
    // Gone meanwhile (its shop deleted): nothing left to read.
    if (!records_->on(records::kOrders).get_at(&o, position, 0)) return;
    const char* whose = mine ? o.shopper : o.shop_key;
    size_t size = mine ? sizeof o.shopper : sizeof o.shop_key;
    EXPECT_EQ(strncasecmp(whose, a.id.c_str(), size), 0)
        << a.id << " reads the order " << std::string(o.number, strnlen(o.number, sizeof o.number))
        << " of " << std::string(whose, strnlen(whose, size)) << " at state " << state << trail();
  }

  // What every shop holds, by its owner: the shop record (but the order
  // number, which every order counts on), its departments and its items.
  std::map<std::string, std::string> shop_contents() {
    std::map<std::string, std::string> out;
    auto key = [](const char* field, size_t n) {
      std::string k(field, strnlen(field, n));
      for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return k;
    };
    bool own = host_->core().store().begin();
    for (const auto& shop : records_->all<records::Shop>(records::kShops)) {
      std::string bytes(reinterpret_cast<const char*>(&shop), sizeof shop);
      bytes.replace(offsetof(records::Shop, last_order_number), sizeof(int32_t), 4, '\0');
      out[key(shop.shop_key, sizeof shop.shop_key)] += bytes;
    }
    for (const auto& d : records_->all<records::ShopDepartment>(records::kShopDepartments))
      out[key(d.shop_key, sizeof d.shop_key)] +=
          std::string(reinterpret_cast<const char*>(&d), sizeof d);
    for (const auto& item : records_->all<records::Item>(records::kItems))
      out[key(item.head.shop_key, sizeof item.head.shop_key)] +=
          std::string(reinterpret_cast<const char*>(&item), sizeof item);
    if (own && !host_->core().store().commit()) ADD_FAILURE() << "the read could not end";
    return out;
  }

  // What the line of a user other than the manager changed is in their own
  // shop only.
  void check_changed_shops(const Actor& a) {
    if (shops_read_ && tables_watched_ && !shops_dirty_) return;  // no row of a shop written
    const std::map<std::string, std::string> before = std::move(shops_);
    shops_as_of_now();
    const std::map<std::string, std::string>& after = shops_;
    std::string own = a.id;
    for (char& c : own) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [shop, contents] : after) {
      auto was = before.find(shop);
      if (shop == own || (was != before.end() && was->second == contents)) continue;
      ADD_FAILURE() << a.id << " changed the shop of " << shop << trail();
    }
    for (const auto& [shop, contents] : before)
      if (shop != own && after.count(shop) == 0)
        ADD_FAILURE() << a.id << " removed the shop of " << shop << trail();
  }

  // shops_ as the files hold them now, read again only when rows of them
  // changed (any rows, where the tables are not watched).
  void shops_as_of_now() {
    int64_t changes = host_->core().store().change_count();
    bool same = tables_watched_ ? !shops_dirty_ : changes == shops_changes_;
    if (shops_read_ && same) return;
    shops_ = shop_contents();
    shops_read_ = true;
    shops_changes_ = changes;
    shops_dirty_ = false;
  }

  // On SQLite, notes which of the tables the checks read whole had rows
  // written since, so that most lines (a cart, a mail) cost them nothing.
  void watch_tables() {
    sqlite3* db = store::native_handle(host_->core().store());
    tables_watched_ = db != nullptr;
    shops_dirty_ = counts_dirty_ = forms_dirty_ = true;
    if (db == nullptr) return;
    sqlite3_update_hook(db, &DialogueFuzz::row_written, this);
    // A new connection: no refusing trigger yet (refuse_writes()).
    refusing_tables_.clear();
    refusing_ = false;
    if (sqlite3_create_function(db, "fuzz_refusing", 0, SQLITE_UTF8, this, &DialogueFuzz::refusing,
                                nullptr, nullptr) != SQLITE_OK)
      ADD_FAILURE() << "fuzz_refusing: " << sqlite3_errmsg(db);
  }
  static void row_written(void* self, int, const char*, const char* table, sqlite3_int64) {
    auto* f = static_cast<DialogueFuzz*>(self);
    std::string_view t(table);
    if (t == records::file_definition(records::kShops).name ||
        t == records::file_definition(records::kShopDepartments).name) {
      f->shops_dirty_ = f->counts_dirty_ = true;
    } else if (t == records::file_definition(records::kItems).name) {
      f->shops_dirty_ = true;
    } else if (t == "mail" || t == records::file_definition(records::kPendingOrders).name) {
      f->forms_dirty_ = true;
    }
  }

  void check_after_call() {
    check_rights();
    // Read in place: a copy of the whole log after every call grows with it.
    const std::vector<std::string>& log = host_->core().log_lines();
    for (size_t i = log_seen_; i < log.size(); ++i) {
      EXPECT_EQ(log[i].find("STATE ERROR"), std::string::npos) << log[i] << trail();
      // The host logs a message given arguments its catalogue does not name.
      EXPECT_NE(log[i].rfind("message ", 0), 0u) << log[i] << trail();
      EXPECT_EQ(log[i].find("4111111111111111"), std::string::npos) << "card in log" << trail();
    }
    log_seen_ = log.size();
  }

  // Every shop's department count is the number of its department records.
  void check_files() {
    if (!check_counts_ || (tables_watched_ && !counts_dirty_)) return;
    counts_dirty_ = false;
    // One read transaction for both walks: a step outside one is a
    // transaction of its own, with its locks.
    bool own = host_->core().store().begin();
    auto shops = records_->all<records::Shop>(records::kShops);
    auto departments = records_->all<records::ShopDepartment>(records::kShopDepartments);
    if (own && !host_->core().store().commit()) ADD_FAILURE() << "the read could not end";
    for (const records::Shop& s : shops) {
      uint16_t count = 0;
      std::memcpy(&count,
                  reinterpret_cast<const char*>(&s) + offsetof(records::Shop, department_count),
                  sizeof count);
      int found = 0;
      for (const auto& d : departments)
        if (std::strncmp(d.shop_key, s.shop_key, sizeof d.shop_key) == 0) ++found;
      EXPECT_EQ(count, found) << "department count of shop "
                              << std::string(s.shop_key, strnlen(s.shop_key, 30)) << trail();
    }
  }

  // Between calls the channel takes lines as long as the current state's
  // field, so that the terminal cuts what the field could not hold.
  void check_input_limit(const Actor& a) {
    if (!host_->in_mall(a.ch) || host_->core().in_editor(a.ch) || host_->core().paging(a.ch))
      return;
    const frame::StateRow* row =
        frame::state_row(frame::state_of(static_cast<int16_t>(host_->state(a.ch))));
    if (row == nullptr) return;
    int want = (row->input_size > 0 ? row->input_size : 128) - 1;
    EXPECT_EQ(host_->input_limit(a.ch), want)
        << a.id << ": input limit at state " << host_->state(a.ch) << trail();
  }

  // At the cart menu and the totals, the session's running goods total is
  // what the user's cart lines add up to: the order form shows both.
  void check_totals(const Actor& a) {
    int state = host_->state(a.ch);
    if (!check_counts_ || !host_->in_mall(a.ch) ||
        (state != number(State::kCartMenu) && state != number(State::kTotalsAccepted)))
      return;
    records::Session s;
    std::memcpy(&s, host_->core().session_of(a.ch), sizeof s);
    int64_t goods = 0;
    for (const auto& c : records_->all<records::CartLine>(records::kCart)) {
      if (strncasecmp(c.shopper, a.id.c_str(), sizeof c.shopper) != 0) continue;
      int16_t q;
      int32_t price;
      std::memcpy(&q, reinterpret_cast<const char*>(&c) + offsetof(records::CartLine, quantity),
                  sizeof q);
      std::memcpy(&price,
                  reinterpret_cast<const char*>(&c) + offsetof(records::CartLine, unit_price),
                  sizeof price);
      goods += int64_t{q} * price;
    }
    int32_t total;
    std::memcpy(&total, reinterpret_cast<const char*>(&s) + offsetof(records::Session, goods_total),
                sizeof total);
    // Sums beyond a long saturate, and saturation does not undo: from then
    // on the two need not agree for this user.
    constexpr int64_t kSafe = int64_t{1} << 30;
    if (goods > kSafe || goods < -kSafe || total > kSafe || total < -kSafe) saturated_.insert(a.id);
    if (saturated_.count(a.id) == 0) {
      EXPECT_EQ(total, goods) << a.id << ": goods total against the cart" << trail();
    }
  }

  int cart_lines_of(const std::string& id) {
    int n = 0;
    for (const auto& c : records_->all<records::CartLine>(records::kCart))
      if (strncasecmp(c.shopper, id.c_str(), sizeof c.shopper) == 0) ++n;
    return n;
  }

  bool has_customer(const std::string& id) {
    for (const auto& c : records_->all<records::Customer>(records::kCustomers))
      if (strncasecmp(c.user_id, id.c_str(), sizeof c.user_id) == 0) return true;
    return false;
  }

  void note(const Actor& a, const std::string& what) {
    trail_.push_back("#" + std::to_string(step_) + " " + a.id + ": " + what);
    if (trail_.size() > 60) trail_.pop_front();
    if (std::getenv("QUINDORA_FUZZ_TRACE") != nullptr) std::printf("%s\n", trail_.back().c_str());
  }

  std::string trail() const {
    std::ostringstream out;
    out << "\nlast actions (seed " << seed_ << "):\n";
    for (const auto& t : trail_) out << "  " << t << "\n";
    return out.str();
  }

  uint32_t seed_;
  std::mt19937 rng_;
  bool shipped_;
  std::filesystem::path own_folder_;  // made here, removed at the end; else empty
  testing::TestHostOptions host_options_;
  std::unique_ptr<TestHost> host_;
  std::unique_ptr<RecordWriter> records_;
  std::vector<Actor> actors_;
  std::deque<std::string> trail_;
  size_t log_seen_ = 0;
  bool check_counts_ = true;
  bool scripted_ = false;
  std::function<void(const std::string&)> watch_;
  std::map<int, int> visited_;
  std::string recorded_;
  testing::FormFigures forms_;
  std::map<std::string, size_t> forms_seen_;
  std::map<std::string, int> placed_;
  std::map<std::string, Placing> placing_;
  std::map<std::string, int> placed_kinds_;
  std::set<std::string> saturated_;
  std::map<std::string, std::string> shops_;  // shop_contents() as of shops_changes_
  bool shops_read_ = false;
  int64_t shops_changes_ = 0;
  bool tables_watched_ = false;  // watch_tables() keeps the three below
  bool shops_dirty_ = true;      // rows of shops, departments or items written
  bool counts_dirty_ = true;     // rows of shops or departments written
  bool forms_dirty_ = true;      // rows of the mail or the forms being written
  int step_ = 0;
  int refused_calls_ = 0;
  std::vector<std::pair<int, int>> state_trail_;
  bool refusing_ = false;                  // what fuzz_refusing() answers
  std::set<std::string> refusing_tables_;  // tables given refusing triggers
};

// The catalogued states a set of visited ones misses: a state that waits
// as another counts once that one was reached.
inline std::vector<int> catalogued_states_missed(const std::set<int>& reached, int* catalogued) {
  std::vector<int> missed;
  *catalogued = 0;
  for (const frame::StateRow& row : frame::state_catalogue()) {
    ++*catalogued;
    int n = frame::number(row.state);
    int waits = row.waits_as == frame::State::kNone ? n : frame::number(row.waits_as);
    if (reached.count(n) == 0 && reached.count(waits) == 0) missed.push_back(n);
  }
  return missed;
}

// Replays a walk in the form DialogueFuzz::recorded() writes, at most
// `max_lines` lines; a first line of setup (walk_setup()) is skipped.
// "pNkTEXT" types TEXT as user N and runs k of the events it leaves due;
// "fNkTEXT" types it with the store refusing its writes (k even) or its
// commit (k odd); "aNk" has user N type the likely answer k picks
// (DialogueFuzz::likely_answer()); "R" restarts the host, "K" as after a
// kill.
inline void replay_walk(DialogueFuzz& fuzz, std::string_view walk, int max_lines = 600) {
  using Op = DialogueFuzz::Op;
  for (int lines = 0; !walk.empty() && lines < max_lines; ++lines) {
    size_t end = walk.find('\n');
    std::string line(walk.substr(0, end));
    walk = end == std::string_view::npos ? std::string_view() : walk.substr(end + 1);
    if (line.empty() || (lines == 0 && (line[0] == '!' || line[0] == '#'))) continue;
    unsigned char op = static_cast<unsigned char>(line[0]);
    int user = line.size() > 1
                   ? (static_cast<unsigned char>(line[1]) - '0' + 70) % DialogueFuzz::kActors
                   : 0;
    if (op >= '0' && op < '0' + DialogueFuzz::kActors) {
      fuzz.act(op - '0', Op::kType, line.substr(1));
    } else if (op == 'a') {
      fuzz.act(user, Op::kTypeLikely, line.size() > 2 ? line.substr(2) : "");
    } else if (op == 'p') {
      fuzz.act(user, Op::kTypePartly, line.size() > 2 ? line.substr(2) : "");
    } else if (op == 'f') {
      fuzz.act(user, Op::kTypeRefused, line.size() > 2 ? line.substr(2) : "");
    } else if (op == 'R') {
      fuzz.act(0, Op::kRestart, "");
    } else if (op == 'K') {
      fuzz.act(0, Op::kCrash, "");
    } else if (op == 'h') {
      fuzz.act(user, Op::kHangUp, "");
    } else if (op == 'd') {
      fuzz.act(user, Op::kDeleteAccount, "");
    } else if (op == 's') {
      fuzz.act(user, Op::kStatus240, "");
    } else if (op == 'r') {
      fuzz.act(0, Op::kDamageRecord, line.substr(1));
    } else {
      fuzz.act(op % DialogueFuzz::kActors, Op::kType, line.substr(1));
    }
  }
}

}  // namespace quindora::fuzz
