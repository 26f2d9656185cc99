// The host core driven with a small module of the test's own, so that each
// host service can be watched directly: what the module is called with, and
// what reaches the terminal.
#include "core/host_core.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <thread>

#include "accounts/accounts.h"
#include "core/text_path.h"
#include "host/mail_header.h"
#include "mail/mail_store.h"
#include "store/pg/pg_connection.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"
#include "support/pg_cluster.h"

namespace quindora::core {
namespace {

using host::Arg;

// ---- the test's module -----------------------------------------------------

struct Probe {
  // Both are set by create() and point into the running core, so the tests use them only from
  // inside a module call. They are stale once the core is reset.
  host::ChannelServices* hs = nullptr;
  host::RecordFiles* rf = nullptr;
  // A test sets only the hooks it needs, and an empty one is skipped. With no input hook the
  // module answers 1 and so stays on the channel, which lets user() enter it before a test has set
  // anything up.
  std::function<int()> input;
  std::function<void()> status;
  std::function<void()> hangup;
  std::function<void()> on_deleted;
  std::vector<std::string> deleted;
  std::vector<int> statuses;  // status codes seen, in order
  int messages = -1;
  // Counted by create() and destroy(). TearDown() compares the two, so every test also checks that
  // contexts are released.
  int created = 0, destroyed = 0;
};
// create() is a plain function that gets no context, so this global is its only way to the running
// test's probe. SetUp() must set it before a core is started, and TearDown() clears it only after
// the core is gone.
Probe* probe = nullptr;

// Each entry pairs a message number with the kinds of its arguments: "d" takes a number, "s" takes
// text and "" takes nothing. In test-text mode message 1 with the argument 7 shows as "{1|7}", the
// form the checks below compare with.
constexpr host::MessageSignature kCatalogue[] = {{1, "d"}, {2, "s"}, {3, ""}};

// The slots reach the probe only through the context the host hands back.
Probe& of(void* context) {
  return *static_cast<Probe*>(context);
}
// The returned pointer is the context that the host passes to all the other slots. It is the
// fixture's own object and not an allocation, so destroy() must not free it.
void* create(host::ChannelServices* s, host::RecordFiles* f) {
  probe->hs = s;
  probe->rf = f;
  ++probe->created;
  return probe;
}
int on_input(void* c) {
  return of(c).input ? of(c).input() : 1;
}
// The code is noted before the hook runs, so the list holds even a call whose hook switches the
// notifications off. The host's own handling follows the hook and gives the return value.
int on_status(void* c) {
  of(c).statuses.push_back(of(c).hs->status_code());
  if (of(c).status) of(c).status();
  return of(c).hs->default_status();
}
void on_hangup(void* c) {
  if (of(c).hangup) of(c).hangup();
}
// The id is recorded before the hook runs, so a hook that makes the deletion fail still leaves a
// trace that the module was asked.
void on_deleted(void* c, const char* id) {
  of(c).deleted.push_back(id);
  if (of(c).on_deleted) of(c).on_deleted();
}
// The context has to be in the record before it is registered, because the slots find their probe
// through it alone. The session size of 16 is the number of bytes that the entry test checks for
// zero.
void init(void* c) {
  host::ModuleRecord r;
  r.context = c;
  r.input = &on_input;
  r.status = &on_status;
  r.hangup = &on_hangup;
  r.account_deleted = &on_deleted;
  of(c).hs->register_module(r);
  of(c).messages = of(c).hs->open_messages("test.mcv", kCatalogue);
  of(c).hs->declare_session_size(16);
}
void destroy(void* c) {
  ++of(c).destroyed;
}
host::MessageCatalogue catalogue() {
  return kCatalogue;
}

// A terminal that only collects what it is sent. A test sets `pending` and `typing` by hand to
// play a slow line or a user in the middle of typing, and the core asks for both through the two
// const methods.
class Screen : public Terminal {
 public:
  void deliver(std::string_view bytes) override { got += bytes; }
  void deliver_notice(std::string_view bytes) override {
    got += bytes;
    ++notices;
  }
  bool output_pending() const override { return pending; }
  bool mid_line() const override { return typing; }
  // Hands over the text so far and leaves the buffer empty, so each check sees only what arrived
  // since the last one.
  std::string take() { return std::exchange(got, {}); }
  std::string got;
  bool pending = false;
  bool typing = false;
  int notices = 0;  // deliveries as a notice, after which a prompt may follow
};

// Records what the core passes on once a channel is outside the module: lines as "channel:text",
// and the channels that left the module or finished paging.
class Shelly : public Shell {
 public:
  void line(int ch, std::string_view text) override {
    lines.push_back(std::to_string(ch) + ":" + std::string(text));
  }
  void left_module(int ch) override { left.push_back(ch); }
  void paging_done(int ch) override { paged.push_back(ch); }
  std::vector<std::string> lines;
  std::vector<int> left, paged;
};

class HostCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe = &probe_;
    // mkdtemp() replaces the six X characters in place, so it needs a writable string and not a
    // literal. The folder's name is read back from the same buffer.
    std::string templ = (std::filesystem::temp_directory_path() / "quindora-core-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // The core goes first: its shutdown calls destroy(), which still needs the probe, and the
    // counts are final only after that. The folder is removed last, when the core no longer has
    // files in it.
    core_.reset();
    EXPECT_EQ(probe_.destroyed, probe_.created) << "every context made is released once";
    probe = nullptr;
    std::filesystem::remove_all(dir_);
  }

  HostSettings settings() {
    HostSettings s;
    s.keep_log_lines = true;
    s.data_dir = dir_;
    s.channels = 4;
    s.share_dir = dir_;  // no shipped files: every message is the test text
    s.test_messages = true;
    s.module = {&create, &init, &destroy, &catalogue};
    s.options = {{1, "12"}, {2, "abc"}, {3, " -40 "}, {4, "yes"}, {5, "n"}, {6, "99999"}};
    s.postgresql = conninfo_;
    return s;
  }
  void start() {
    std::string error;
    core_ = HostCore::start(settings(), &error);
    ASSERT_TRUE(core_) << error;
    core_->set_shell(&shell_);
  }
  // A logged-on user inside the module on a fresh terminal.
  int user(const std::string& id, Screen* screen, int screen_length = 24) {
    accounts::AccountData data;
    data.id = id;
    data.full_name = id + " Name";
    data.screen_length = screen_length;
    EXPECT_TRUE(core_->accounts().create(data, nullptr));
    int ch = core_->attach(screen);
    EXPECT_TRUE(core_->log_on(ch, id));
    EXPECT_TRUE(core_->enter_module(ch));
    screen->take();
    return ch;
  }
  int settle() {
    int n = 0;
    for (int ran; (ran = core_->run_cycle()) > 0 && n < 1000;) n += ran;
    return n;
  }

  Probe probe_;
  std::filesystem::path dir_;
  std::string conninfo_;  // a PostgreSQL database instead of the data folder's
  std::unique_ptr<HostCore> core_;
  Shelly shell_;
};

// ---- input parsing ---------------------------------------------------------

TEST(InputLineTest, ReadersConsumeOnlyWhatTheyReturn) {
  struct Case {
    const char* line;
    // Each step: 'c' next_char, 'n' next_number, 'l' next_long, 'w' word,
    // 'y' yes/no, 'r' rest, 'p' peek; results joined by '|'.
    const char* steps;
    const char* want;
  };
  const Case cases[] = {
      {"  12abc", "nc", "12|A"},
      {"-x", "nc", "0|-"},  // a sign without a digit is not taken
      {"99999 -99999", "nn", "32767|-32768"},
      {"99999999999999999999 -3000000000", "ll", "2147483647|-2147483648"},
      {"+5 7", "nn", "5|7"},
      {"yes no maybe", "yyy", "Y|N|M"},
      {"  a  b c  ", "wr", "a|b c"},
      {"q rest", "pcrr", "Q|Q|rest|"},
      {"", "cnwy", "0|0||0"},
      {"\xc3\xab x\xf0\x9f\x9b\x92y", "cccc", "\xc3|X|\xf0|Y"},  // a character is taken whole
  };
  for (const Case& c : cases) {
    InputLine in;
    in.reset(c.line);
    std::string got;
    for (const char* s = c.steps; *s; ++s) {
      if (s != c.steps) got += '|';
      switch (*s) {
        case 'c': {
          char ch = in.next_char();
          got += ch ? std::string(1, ch) : "0";
          break;
        }
        case 'p': {
          char ch = in.peek_char();
          got += ch ? std::string(1, ch) : "0";
          break;
        }
        case 'n':
          got += std::to_string(in.next_integer(INT16_MIN, INT16_MAX));
          break;
        case 'l':
          got += std::to_string(in.next_integer(INT32_MIN, INT32_MAX));
          break;
        case 'w':
          got += in.next_word();
          break;
        case 'r':
          got += in.rest();
          break;
        case 'y': {
          std::string w = in.next_word();
          got += w.empty() ? "0" : std::string(1, InputLine::upper(w[0]));
          break;
        }
      }
    }
    EXPECT_EQ(got, c.want) << "line \"" << c.line << "\" steps " << c.steps;
  }
  InputLine in;
  in.reset("  one two  three ");
  EXPECT_EQ(in.word_count(), 3);
  in.rest();
  EXPECT_TRUE(in.at_end());
}

// ---- calls, output and transactions ----------------------------------------

TEST_F(HostCoreTest, OutputReachesTheTerminalWithCrLfAfterTheCall) {
  start();
  Screen screen;
  probe_.input = [] {
    probe->hs->say(1, {Arg::num(7)});
    // Holds each form of line break once: a lone carriage return, a lone line feed and the pair.
    // Each must reach the terminal as exactly one CR LF. The text ends without a break, so the
    // next message continues on the same row.
    probe->hs->say_text("a\rb\nc\r\nd");
    probe->hs->say(2, {Arg::num(5)});  // wrong kind: shown empty, logged
    return 1;
  };
  int ch = user("ann", &screen);
  core_->line(ch, "hello");
  EXPECT_EQ(screen.take(), "{1|7}\r\na\r\nb\r\nc\r\nd{2|}\r\n");
  ASSERT_FALSE(core_->log_lines().empty());
  EXPECT_NE(core_->log_lines().back().find("message 2"), std::string::npos);
}

// A table whose deferred check fails at commit: a call that writes
// spoil_commit() cannot commit.
void arm_commit_failure(sqlite3* db) {
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA foreign_keys = ON;"
                         "CREATE TABLE p (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE c (x REFERENCES p (id) DEFERRABLE INITIALLY DEFERRED);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
}
void spoil_commit() {
  // The insert itself succeeds, because the missing parent row 42 is only looked for at the
  // commit. It goes through the store's own connection, reached from the record interface by a
  // cast, and so belongs to the transaction of the running call.
  sqlite3_exec(store::native_handle(*static_cast<store::Store*>(probe->rf)),
               "INSERT INTO c VALUES (42)", nullptr, nullptr, nullptr);
}

// A second host on the same database, holding one count record that its
// calls count up; the record file is the one the tests' calls use too.
const host::FileDefinition kCount{"count.dat", 4, {{{{0, 2, false}}, true}}};
constexpr uint8_t kCountKey[2] = {0, 1};
struct OtherHost {
  explicit OtherHost(const std::string& conninfo) : db(store::open_store({}, conninfo, &error)) {
    if (!db) return;
    db->select_file(db->open_file(kCount));
    const uint8_t zero[4] = {0, 1, 0, 0};
    if (!db->insert(zero)) db.reset();
  }
  bool ok() const { return db != nullptr; }
  // Counts the record up by one in a call of its own.
  void count() {
    uint8_t r[4];
    EXPECT_TRUE(db->begin_call());
    EXPECT_TRUE(db->acquire(r, kCountKey, 0, host::kEqual));
    ++r[3];
    EXPECT_TRUE(db->update(r));
    EXPECT_TRUE(db->end_call(true));
  }
  int value() {
    uint8_t r[4];
    EXPECT_TRUE(db->acquire(r, kCountKey, 0, host::kEqual));
    return r[3];
  }
  std::string error;
  std::unique_ptr<store::Store> db;
};

// A call that meets another host's transaction on a shared database is
// run again from its start: its user sees one answer and no failure, and
// the count it keeps goes on from the other host's.
TEST_F(HostCoreTest, CallThatMeetsAnotherHostRunsAgainUnseen) {
  conninfo_ = testing::PgCluster::shared().new_database("core");
  ASSERT_FALSE(conninfo_.empty()) << testing::PgCluster::shared().error();
  start();
  Screen screen;
  int ch = user("ann", &screen);
  OtherHost other(conninfo_);
  ASSERT_TRUE(other.ok()) << other.error;
  auto count_elsewhere = [&] { other.count(); };
  int runs = 0;
  probe_.input = [&] {
    ++runs;
    host::RecordFiles* rf = probe->rf;
    rf->select_file(rf->open_file(kCount));
    uint8_t r[4];
    if (!rf->acquire(r, kCountKey, 0, host::kEqual)) return 1;
    probe->hs->say(3);
    probe->hs->session()[0] = static_cast<uint8_t>(probe->hs->session()[0] + 1);
    if (runs == 1) count_elsewhere();
    ++r[3];
    (void)rf->update(r);
    return 1;
  };
  core_->line(ch, "go");
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(screen.take(), "{3}\r\n");
  EXPECT_EQ(core_->session_of(ch)[0], 1);  // the first run's change undone
  EXPECT_EQ(other.value(), 2);
  for (const std::string& line : core_->log_lines()) {
    EXPECT_EQ(line.find("did not commit"), std::string::npos) << line;
  }
}

// The run after a meeting holds the database alone: another host's call
// that starts meanwhile waits for it to end instead of meeting it again.
TEST_F(HostCoreTest, CallRunAgainAfterMeetingAnotherHostIsNotMetTwice) {
  conninfo_ = testing::PgCluster::shared().new_database("core");
  ASSERT_FALSE(conninfo_.empty()) << testing::PgCluster::shared().error();
  start();
  Screen screen;
  int ch = user("ann", &screen);
  OtherHost other(conninfo_);
  ASSERT_TRUE(other.ok()) << other.error;
  std::string error;
  std::unique_ptr<store::PgConnection> watch = store::PgConnection::open(conninfo_, &error);
  ASSERT_TRUE(watch) << error;
  std::atomic<bool> counted{false};
  auto count_elsewhere = [&] {
    other.count();
    counted = true;
  };
  auto someone_waits = [&] {
    store::PgResult r = watch->run("SELECT count(*) FROM pg_locks WHERE NOT granted");
    return r.rows() > 0 && r.integer(0, 0) > 0;
  };
  std::thread second;
  int runs = 0;
  probe_.input = [&] {
    ++runs;
    host::RecordFiles* rf = probe->rf;
    rf->select_file(rf->open_file(kCount));
    uint8_t r[4];
    if (!rf->acquire(r, kCountKey, 0, host::kEqual)) return 1;
    if (runs == 1) count_elsewhere();
    if (runs == 2) {
      // The other host's next call, from a thread: it either waits behind
      // this run or gets in before it ends.
      counted = false;
      second = std::thread(count_elsewhere);
      while (!counted && !someone_waits()) std::this_thread::yield();
    }
    ++r[3];
    (void)rf->update(r);
    return 1;
  };
  core_->line(ch, "go");
  if (second.joinable()) second.join();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(other.value(), 3);  // both of the other host's counts and this one's
  for (const std::string& line : core_->log_lines()) {
    EXPECT_EQ(line.find("did not commit"), std::string::npos) << line;
  }
}

TEST_F(HostCoreTest, CallThatCannotCommitIsUndoneAndLogged) {
  start();
  arm_commit_failure(store::native_handle(core_->store()));
  Screen screen;
  int ch = user("ann", &screen);
  probe_.input = [] {
    probe->hs->say(3);
    probe->hs->session()[0] = 7;
    // The session, the substate and the output are all changed before the commit fails, so the
    // checks below can tell whether each of them went back to its old value.
    probe->hs->channel_state().substate = 99;
    spoil_commit();
    return 1;
  };
  core_->line(ch, "go");
  // The user learns it failed, and the dialogue is where it was.
  std::string shown = screen.take();
  EXPECT_EQ(shown.find("{3}"), std::string::npos);
  EXPECT_NE(shown.find("try again"), std::string::npos);
  EXPECT_EQ(core_->channel_record(ch).substate, 0);
  EXPECT_EQ(core_->session_of(ch)[0], 0);
  EXPECT_NE(core_->log_lines().back().find("did not commit"), std::string::npos);
  // This call writes nothing wrong itself. That it commits and shows its message proves the bad
  // row of the failed call is gone, since a row left in table c would make this commit fail as
  // well.
  probe_.input = [] {
    probe->hs->say(3);
    return 1;
  };
  core_->line(ch, "again");
  EXPECT_EQ(screen.take(), "{3}\r\n");
}

// A call that does not commit takes its text-file writes with it: the
// file is as the last call that committed left it.
TEST_F(HostCoreTest, TextWrittenByACallThatIsUndoneIsGoneWithIt) {
  start();
  arm_commit_failure(store::native_handle(core_->store()));
  Screen screen;
  int ch = user("ann", &screen);
  static int32_t stream = 0;
  static int64_t place = -1;
  probe_.input = [] {
    std::string line = probe->hs->input_line();
    if (line == "open") {
      stream = probe->hs->open_text("EMAIL\\ORD9.ATT", "wt");
      probe->hs->write_text(stream, "line 1\n");
      place = probe->hs->text_place(stream);
    } else if (line == "spoil") {
      probe->hs->write_text(stream, "line 2\n");
      spoil_commit();
    } else {
      place = probe->hs->text_place(stream);
    }
    return 1;
  };
  core_->line(ch, "open");
  ASSERT_NE(stream, 0);
  int64_t first = place;
  EXPECT_GT(first, 4);
  core_->line(ch, "spoil");
  EXPECT_EQ(core_->read_text_file("EMAIL\\ORD9.ATT"), "line 1\n");
  core_->line(ch, "place");
  EXPECT_EQ(place, first);
}

// Reads the surviving rows in the order they were written, on the connection it is given. The
// callback returns 0 because SQLite stops the query on any other value.
std::vector<std::string> rows_of_w(sqlite3* db) {
  std::vector<std::string> rows;
  sqlite3_exec(
      db, "SELECT x FROM w ORDER BY rowid",
      [](void* out, int, char** v, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(v[0]);
        return 0;
      },
      &rows, nullptr);
  return rows;
}

// Calls of one pass share a transaction and a sync: nothing they show goes
// out before the sync, a call that fails is undone alone, and a pass that
// only reads asks for no sync but waits behind the passes before it.
TEST_F(HostCoreTest, GroupedCallsShowNothingBeforeTheirSyncAndFailAlone) {
  start();
  sqlite3* db = store::native_handle(core_->store());
  arm_commit_failure(db);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE w (x TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  Screen ann, bob, cy;
  int a = user("ann", &ann), b = user("bob", &bob), c = user("cy", &cy);
  int passes = 0;
  std::vector<uint64_t> asked;
  // The first callback reports that a pass has begun and the second asks for a sync of the batch
  // with that number. The test plays the part of the syncing side: it keeps the number and reports
  // it durable only when it chooses to.
  ASSERT_TRUE(core_->set_group_commit(
      {[&] { ++passes; }, [&](uint64_t batch) { asked.push_back(batch); }}));
  probe_.input = [] {
    std::string line = probe->hs->input_line();
    probe->hs->say(3);
    // Returning before the insert makes this a call that shows something but writes nothing, the
    // case that needs no sync of its own.
    if (line == "read") return 1;
    std::string sql = "INSERT INTO w VALUES ('" + line + "')";
    sqlite3_exec(store::native_handle(*static_cast<store::Store*>(probe->rf)), sql.c_str(), nullptr,
                 nullptr, nullptr);
    if (line == "spoil") {
      probe->hs->channel_state().substate = 99;
      spoil_commit();
    }
    return 1;
  };
  core_->line(a, "write");
  core_->line(b, "spoil");
  // Two calls but one pass: the second joined the pass that the first had opened, and that pass
  // stays open until end_batch().
  EXPECT_EQ(passes, 1);
  core_->end_batch();
  ASSERT_EQ(asked.size(), 1u);
  // The failed call also loses its ordinary row "spoil", while the row of the call before it in
  // the same pass stays. The undo therefore covers one call and not the whole pass.
  EXPECT_EQ(rows_of_w(db), std::vector<std::string>{"write"});
  EXPECT_EQ(core_->channel_record(b).substate, 0);
  core_->line(c, "read");
  core_->end_batch();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(asked.size(), 1u) << "a pass that wrote nothing needs no sync";
  // The read-only pass is held back too, since it may have seen data of the first pass that a
  // crash could still take away.
  EXPECT_EQ(ann.got + bob.got + cy.got, "") << "nothing goes out before the sync";

  // The order matters: the log is on disk before the batch is reported durable, as the report is
  // what releases the held output. It frees all three channels, including the failure text for bob
  // and the read-only answer for cy.
  ASSERT_TRUE(core_->store().sync_log());
  core_->batch_durable(asked[0]);
  EXPECT_EQ(ann.take(), "{3}\r\n");
  std::string told = bob.take();
  EXPECT_EQ(told.find("{3}"), std::string::npos);
  EXPECT_NE(told.find("try again"), std::string::npos);
  EXPECT_EQ(cy.take(), "{3}\r\n");

  // Nothing waiting: a pass that only reads goes out at its end.
  core_->line(c, "read");
  core_->end_batch();
  EXPECT_EQ(cy.take(), "{3}\r\n");
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(HostCoreTest, HeldOutputKeepsItsOrderAndNeverReachesTheChannelsNextUser) {
  start();
  sqlite3* db = store::native_handle(core_->store());
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE w (x TEXT)", nullptr, nullptr, nullptr), SQLITE_OK);
  Screen ann, bob;
  int a = user("ann", &ann);
  std::vector<uint64_t> asked;
  ASSERT_TRUE(core_->set_group_commit({[] {}, [&](uint64_t batch) { asked.push_back(batch); }}));
  probe_.input = [] {
    probe->hs->say(3);
    sqlite3_exec(store::native_handle(*static_cast<store::Store*>(probe->rf)),
                 "INSERT INTO w VALUES ('x')", nullptr, nullptr, nullptr);
    return 1;
  };
  core_->line(a, "first");
  EXPECT_TRUE(core_->output_held(a));
  core_->write(a, "host line");
  core_->end_batch();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(ann.got, "") << "the host's own line waits behind the call's";
  ASSERT_TRUE(core_->sync_durable());
  core_->batch_durable(asked[0]);
  EXPECT_EQ(ann.take(), "{3}\r\nhost line");
  EXPECT_FALSE(core_->output_held(a));

  core_->line(a, "second");
  core_->end_batch();
  ASSERT_EQ(asked.size(), 2u);
  core_->hang_up(a);
  ASSERT_EQ(core_->attach(&bob), a);
  EXPECT_FALSE(core_->output_held(a));
  core_->write(a, "welcome");
  EXPECT_EQ(bob.take(), "welcome") << "nothing of the last user's is in front";
  ASSERT_TRUE(core_->sync_durable());
  core_->batch_durable(asked[1]);
  EXPECT_EQ(bob.got + ann.got, "");
}

TEST_F(HostCoreTest, EntryZeroFillsTheSessionAndTheInputIsCutToTheLimit) {
  start();
  Screen screen;
  std::string seen;
  // Set before user() so that the entry is the first call seen. That call finds 16 zero bytes and
  // an empty line, then sets a byte and a limit of 5. The next call finds the byte kept and
  // "abcdefgh" cut to "abcde".
  probe_.input = [&] {
    const uint8_t* s = probe->hs->session();
    bool zero = std::all_of(s, s + 16, [](uint8_t b) { return b == 0; });
    seen += (zero ? "zero:" : "dirty:") + probe->hs->input_line() + ";";
    probe->hs->session()[0] = 1;
    probe->hs->set_input_limit(probe->hs->channel(), 5);
    return 1;
  };
  int ch = user("ann", &screen);
  core_->line(ch, "abcdefgh");
  EXPECT_EQ(seen, "zero:;dirty:abcde;");
  EXPECT_EQ(core_->input_limit(ch), 5);
}

TEST_F(HostCoreTest, LeavingTheModuleHandsTheChannelToTheShell) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  probe_.input = [] {
    probe->hs->say(3);
    probe->hs->return_to_host_menu();
    probe->hs->say(1, {Arg::num(1)});  // shown nothing after the return
    return 1;
  };
  core_->line(ch, "x");
  EXPECT_EQ(screen.take(), "{3}\r\n");
  EXPECT_FALSE(core_->in_module(ch));
  EXPECT_EQ(shell_.left, std::vector<int>{ch});
  core_->line(ch, "menu line");
  EXPECT_EQ(shell_.lines, std::vector<std::string>{std::to_string(ch) + ":menu line"});

  // Input returning 0 leaves as well.
  probe_.input = [] { return 0; };
  // Entering counts as successful even though the module leaves at once: the input call made on
  // entry returns 0, and the shell is told for the second time.
  EXPECT_TRUE(core_->enter_module(ch));
  EXPECT_FALSE(core_->in_module(ch));
  EXPECT_EQ(shell_.left.size(), 2u);
}

// ---- status events ---------------------------------------------------------

TEST_F(HostCoreTest, DrainedStatusFollowsEveryCallWhileNotifyIsOn) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  int rows = 0;
  // The input call shows no rows itself. It only switches the notification on, and each row then
  // comes from one status call until the hook switches it off at the third.
  probe_.input = [] {
    probe->hs->notify_output_drained(probe->hs->channel(), true);
    return 1;
  };
  probe_.status = [&] {
    // The third row is the last; the second shows nothing, and status 5
    // must follow it all the same.
    ++rows;
    if (rows != 2) probe->hs->say(1, {Arg::num(rows)});
    if (rows == 3) probe->hs->notify_output_drained(probe->hs->channel(), false);
  };
  core_->line(ch, "list");
  EXPECT_EQ(settle(), 3);
  EXPECT_EQ(probe_.statuses, (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(screen.take(), "{1|1}\r\n{1|3}\r\n");
}

TEST_F(HostCoreTest, DrainedStatusWaitsForTheTerminalToWrite) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  probe_.input = [] {
    probe->hs->notify_output_drained(probe->hs->channel(), true);
    return 1;
  };
  probe_.status = [] { probe->hs->notify_output_drained(probe->hs->channel(), false); };
  screen.pending = true;
  core_->line(ch, "list");
  EXPECT_FALSE(core_->events_due());
  // `pending` stays true in this test, so it is this report and not the flag that makes the held
  // status due.
  core_->output_written(ch);
  EXPECT_EQ(settle(), 1);
}

TEST_F(HostCoreTest, InjectedCycleStatusComesOnceOnTheNextCycle) {
  start();
  Screen a, b;
  int cha = user("ann", &a);
  int chb = user("bob", &b);
  probe_.input = [] {
    probe->hs->inject_status(probe->hs->channel(), 240);
    probe->hs->inject_status(probe->hs->channel(), 240);
    return 1;
  };
  int calls = 0;
  probe_.status = [&] {
    // Asked again during a cycle: it waits for the next one.
    if (++calls == 1) probe->hs->inject_status(probe->hs->channel(), 240);
  };
  // The two requests made in this call count as one. The request made by the hook during the first
  // cycle waits for the second, and the third cycle finds nothing. Bob is in the module all the
  // while and gets no status from it.
  core_->line(cha, "go");
  EXPECT_EQ(core_->run_cycle(), 1);
  EXPECT_EQ(core_->run_cycle(), 1);
  EXPECT_EQ(core_->run_cycle(), 0);
  EXPECT_EQ(probe_.statuses, (std::vector<int>{240, 240}));
  (void)chb;
}

// ---- notices ---------------------------------------------------------------

TEST_F(HostCoreTest, NoticeReachesAnOnLineUserBetweenTheirOwnLines) {
  start();
  Screen a, b;
  int cha = user("ann", &a);
  int chb = user("bob", &b);
  EXPECT_TRUE(core_->accounts().create({.id = "carol"}, nullptr));
  bool sent = false, offline = true;
  probe_.input = [&] {
    // An unknown user, and one with an account who is not logged on.
    offline = probe->hs->user_online("nobody") || probe->hs->user_online("carol");
    // The lookup does more than answer: send_notice() takes no recipient, so the user found here
    // is the one it goes to. That is why the lookup of bob comes after the other two and directly
    // before the notice.
    if (probe->hs->user_online("BOB")) {
      probe->hs->prepare_notice(2, {Arg::txt("ann")});
      sent = probe->hs->send_notice();
    }
    probe->hs->say(3);
    return 1;
  };
  b.typing = true;  // bob is in the middle of a line: the notice waits
  core_->line(cha, "send");
  EXPECT_TRUE(sent);
  EXPECT_FALSE(offline);
  EXPECT_EQ(a.take(), "{3}\r\n");
  EXPECT_EQ(b.take(), "");
  b.typing = false;
  probe_.input = [] {
    probe->hs->say(1, {Arg::num(9)});
    return 1;
  };
  core_->line(chb, "mine");
  EXPECT_EQ(b.take(), "{1|9}\r\n{2|ann}\r\n");
  EXPECT_EQ(b.notices, 1) << "the held notice goes out as a notice";

  // A user who is not typing gets it at once, also as a notice.
  probe_.input = [&] {
    // Called for its effect and not its answer, as it chooses who gets the notice.
    probe->hs->user_online("BOB");
    probe->hs->prepare_notice(2, {Arg::txt("ann")});
    probe->hs->send_notice();
    return 1;
  };
  core_->line(cha, "again");
  EXPECT_EQ(b.take(), "{2|ann}\r\n");
  EXPECT_EQ(b.notices, 2);
}

TEST_F(HostCoreTest, NoticeForAUserAtAnotherHostIsPassedOnOnlyOnceCommitted) {
  start();
  arm_commit_failure(store::native_handle(core_->store()));
  Screen a, b;
  int cha = user("ann", &a);
  user("bob", &b);
  std::vector<std::string> passed;
  core_->set_other_hosts({[](std::string_view id) { return id == "dave"; },
                          [&](std::string_view id, std::string_view text) {
                            passed.push_back(std::string(id) + ":" + std::string(text));
                          }});
  bool spoil = true, local = false, sent = false;
  probe_.input = [&] {
    // On line here wins; nobody anywhere is not on line.
    local = probe->hs->user_online("bob") && !probe->hs->user_online("nobody");
    if (probe->hs->user_online("dave")) {
      probe->hs->prepare_notice(2, {Arg::txt("ann")});
      sent = probe->hs->send_notice();
    }
    if (spoil) spoil_commit();
    return 1;
  };
  core_->line(cha, "send");
  EXPECT_TRUE(sent);
  EXPECT_TRUE(local);
  EXPECT_TRUE(passed.empty()) << "an undone call passes nothing on";
  spoil = false;
  core_->line(cha, "send");
  EXPECT_EQ(passed, (std::vector<std::string>{"dave:{2|ann}\r"}));  // as the module wrote it
  EXPECT_EQ(b.take(), "");
  // A notice from another host reaches its user here, not anyone else.
  EXPECT_TRUE(core_->notice_from_other_host("BOB", "{2|dave}\r"));
  EXPECT_FALSE(core_->notice_from_other_host("dave", "x"));
  EXPECT_EQ(b.take(), "{2|dave}\r\n");
  EXPECT_EQ(b.notices, 1);
}

// ---- text files and the pager ----------------------------------------------

TEST(TextPathTest, NamesResolveInsideTheDataFolderOnly) {
  const std::filesystem::path data = "/srv/data";
  struct Case {
    const char* name;
    const char* want;  // empty: refused
  };
  const Case cases[] = {
      {"KOV00012.SIF", "/srv/data/KOV00012.SIF"},
      {"EMAIL\\ORD1.ATT", "/srv/data/EMAIL/ORD1.ATT"},
      {"a/./b", "/srv/data/a/b"},
      {"", ""},
      {"/etc/passwd", ""},
      {"\\etc\\passwd", ""},
      {"..\\x", ""},
      {"EMAIL\\..\\..\\x", ""},
      {"C:\\x", ""},
      {"quindora.db", ""},
      {"QUINDORA.DB-wal", ""},
      {"audit.log", ""},
      {"attachment.key", ""},
      {"bad\nname", ""},
  };
  // The expected paths show the rules: a backslash separates folders like a slash, a single dot
  // drops out, and absolute paths, drive letters, control characters and climbing out are refused.
  // So are the host's own database, log and key files, whatever the case of their letters.
  for (const Case& c : cases) {
    EXPECT_EQ(resolve_text_path(data, c.name).string(), c.want) << c.name;
  }
  EXPECT_TRUE(is_attachment_name("email\\x.att"));
  EXPECT_FALSE(is_attachment_name("EMAIL"));
}

TEST_F(HostCoreTest, TextFilePagesByScreenLengthAndTellsTheModuleItsEnd) {
  start();
  {
    std::ofstream f(dir_ / "long.txt");
    for (int i = 1; i <= 40; ++i) f << "line " << i << "\r\n";
  }
  Screen screen;
  int ch = user("ann", &screen, 20);  // 19 rows a page and the prompt
  bool shown = false, busy_at_end = true;
  probe_.input = [&] {
    shown = probe->hs->show_text_file("long.txt");
    return 1;
  };
  probe_.status = [&] { busy_at_end = probe->hs->text_file_busy(); };
  core_->line(ch, "show");
  ASSERT_TRUE(shown);
  std::string page = screen.take();
  EXPECT_NE(page.find("line 19\r\n-- More"), std::string::npos);
  EXPECT_EQ(page.find("line 20"), std::string::npos);
  EXPECT_EQ(settle(), 0);  // still showing: no status yet
  core_->line(ch, "");
  core_->line(ch, "");
  page = screen.take();
  EXPECT_NE(page.find("line 40\r\n"), std::string::npos);
  EXPECT_EQ(settle(), 1);
  EXPECT_FALSE(busy_at_end);

  // A typed line goes to the module, which stops the display.
  int lines = 0;
  // The same hook serves both lines. The first starts the display, and the second arrives while
  // the pager is waiting and is passed on to the module, which ends the display itself.
  probe_.input = [&] {
    if (++lines == 1) {
      probe->hs->show_text_file("long.txt");
    } else {
      probe->hs->stop_text_file();
    }
    return 1;
  };
  core_->line(ch, "show");
  core_->line(ch, "stop");
  EXPECT_EQ(lines, 2);
  EXPECT_FALSE(core_->paging(ch));

  // Nothing to show: outside the data folder, a folder, a missing file.
  std::filesystem::create_directories(dir_ / "FOLDER");
  // Lies beside the data folder and carries that folder's unique name, so test runs at the same
  // time do not touch each other's file.
  const std::string outside = dir_.filename().string() + "-outside";
  std::ofstream(dir_.parent_path() / outside) << "secret\n";
  for (const std::string& name : {"../" + outside, std::string("FOLDER"), std::string("missing")}) {
    probe_.input = [&] {
      shown = probe->hs->show_text_file(name.c_str());
      return 1;
    };
    core_->line(ch, "show");
    EXPECT_FALSE(shown) << name;
    EXPECT_FALSE(core_->paging(ch)) << name;
  }
  std::filesystem::remove(dir_.parent_path() / outside);
}

TEST_F(HostCoreTest, ShellPagesTextAndLearnsItsEnd) {
  start();
  Screen screen;
  accounts::AccountData data;
  data.id = "ann";
  data.screen_length = 16;  // 15 rows a page
  EXPECT_TRUE(core_->accounts().create(data, nullptr));
  int ch = core_->attach(&screen);
  // The channel is logged on but never enters the module, so the paging belongs to the shell and
  // its end is reported to the shell and not as a module status.
  ASSERT_TRUE(core_->log_on(ch, "ann"));
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "row " + std::to_string(i) + "\n";
  core_->page_text(ch, text);
  EXPECT_NE(screen.take().find("row 15\r\n-- More"), std::string::npos);
  core_->line(ch, "");
  EXPECT_NE(screen.take().find("row 30\r\n-- More"), std::string::npos);
  EXPECT_TRUE(shell_.paged.empty());
  core_->line(ch, "q");  // stops it; the line is not a shell command
  EXPECT_EQ(shell_.paged, std::vector<int>{ch});
  EXPECT_TRUE(shell_.lines.empty());
  EXPECT_FALSE(core_->paging(ch));
}

TEST_F(HostCoreTest, APageIsTheScreenLessTheMoreLine) {
  start();
  std::string text;
  for (int i = 1; i <= 300; ++i) text += "row " + std::to_string(i) + "\n";
  // Account byte 2 stands for 24 lines; the terminal's own size is clamped.
  const std::pair<int, int> cases[] = {{2, 23}, {16, 15}, {255, 254}};
  for (auto [length, rows] : cases) {
    Screen screen;
    accounts::AccountData data;
    data.id = "u" + std::to_string(length);
    data.screen_length = length;
    EXPECT_TRUE(core_->accounts().create(data, nullptr));
    int ch = core_->attach(&screen);
    ASSERT_TRUE(core_->log_on(ch, data.id));
    core_->page_text(ch, text);
    std::string page = screen.take();
    EXPECT_NE(page.find("row " + std::to_string(rows) + "\r\n-- More"), std::string::npos)
        << length;
    // The carriage return ends the number, so that a longer one such as "row 240" cannot pass for
    // "row 24".
    EXPECT_EQ(page.find("row " + std::to_string(rows + 1) + "\r"), std::string::npos) << length;
    // The Screen ends with this round, so the channel is freed before that happens.
    core_->hang_up(ch);
  }
  Screen screen;
  int ch = core_->attach(&screen);
  ASSERT_TRUE(core_->log_on(ch, "u16"));
  // Set for this log-on only, it takes the place of the 16 stored in the account. 300 is cut to
  // 255, which leaves 254 rows and the prompt.
  core_->set_screen_length(ch, 300);
  core_->page_text(ch, text);
  EXPECT_NE(screen.take().find("row 254\r\n-- More"), std::string::npos);
}

// On a narrow terminal a line wider than the screen takes the rows it
// wraps to, and the prompt, broken at blanks, the rows it needs: the page
// still fits the screen.
TEST_F(HostCoreTest, APageCountsTheRowsWrappedLinesTake) {
  start();
  std::string text;
  for (int i = 1; i <= 40; ++i)
    text += "row " + std::to_string(i) + " " + std::string(50, 'x') + "\n";
  // 16 lines a screen: at 80 columns 15 rows and the prompt; at 40, each
  // line takes two rows and the prompt two, so 7 lines a page.
  const std::pair<int, int> cases[] = {{80, 15}, {40, 7}};
  for (auto [columns, lines] : cases) {
    Screen screen;
    accounts::AccountData data;
    data.id = "w" + std::to_string(columns);
    data.screen_length = 16;
    EXPECT_TRUE(core_->accounts().create(data, nullptr));
    int ch = core_->attach(&screen);
    ASSERT_TRUE(core_->log_on(ch, data.id));
    core_->set_screen_width(ch, columns);
    core_->page_text(ch, text);
    std::string page = screen.take();
    std::string last = "row " + std::to_string(lines) + " ";
    EXPECT_NE(page.find(last), std::string::npos) << columns;
    EXPECT_EQ(page.find("row " + std::to_string(lines + 1) + " "), std::string::npos) << columns;
    std::string prompt = page.substr(page.find("-- More"));
    for (size_t from = 0, end; from < prompt.size(); from = end + 2) {
      end = std::min(prompt.find("\r\n", from), prompt.size());
      EXPECT_LT(static_cast<int>(end - from), columns) << prompt;
    }
    core_->hang_up(ch);
  }
}

TEST_F(HostCoreTest, TextStreamsWriteInsideTheDataFolder) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  probe_.input = [] {
    int32_t s = probe->hs->open_text("NOTES\\A.TXT", "wt");
    probe->hs->write_text(s, "one\n");
    probe->hs->write_text(s, "two\n");
    probe->hs->close_text(s);
    EXPECT_EQ(probe->hs->open_text("..\\escape.txt", "wt"), 0);
    EXPECT_EQ(probe->hs->open_text("missing.txt", "rt"), 0);
    return 1;
  };
  core_->line(ch, "write");
  EXPECT_EQ(core_->read_text_file("NOTES\\A.TXT"), "one\ntwo\n");
  EXPECT_EQ(core_->store().text_table().names(""), std::vector<std::string>{"NOTES/A.TXT"});
  EXPECT_FALSE(std::filesystem::exists(dir_.parent_path() / "escape.txt"));
}

// A file written over is written aside: until it is closed a reader (or a
// crash) finds the old text whole. Resuming cuts what lies past the place.
TEST_F(HostCoreTest, ReplacedFilesGoInPlaceOnCloseAndResumingCutsAtThePlace) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  std::filesystem::create_directories(dir_ / "NOTES");
  std::ofstream(dir_ / "NOTES" / "B.TXT") << "old\n";
  std::ofstream(dir_ / "NOTES" / "C.TXT") << "abcdef";
  auto text = [&](const char* name) {
    return core_->read_text_file(std::string("NOTES\\") + name).value_or("(none)");
  };
  std::string before_close;
  int64_t place = -2;
  int32_t too_far = -1;
  probe_.input = [&] {
    int32_t s = probe->hs->open_text("NOTES\\B.TXT", "wt");
    probe->hs->write_text(s, "new\n");
    before_close = text("B.TXT");
    probe->hs->close_text(s);
    int32_t r = probe->hs->resume_text("NOTES\\C.TXT", 3);
    place = probe->hs->text_place(r);
    probe->hs->write_text(r, "XY");
    probe->hs->close_text(r);
    too_far = probe->hs->resume_text("NOTES\\C.TXT", 10);
    return 1;
  };
  core_->line(ch, "write");
  EXPECT_EQ(before_close, "old\n");
  EXPECT_EQ(text("B.TXT"), "new\n");
  EXPECT_EQ(core_->store().text_table().names("NOTES/B.TXT"),
            std::vector<std::string>{"NOTES/B.TXT"});
  EXPECT_EQ(place, 3);
  EXPECT_EQ(text("C.TXT"), "abcXY");
  EXPECT_EQ(too_far, 0);
}

TEST_F(HostCoreTest, TextFilesAreNeverReachedThroughALink) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  const std::filesystem::path outside = dir_.parent_path() / (dir_.filename().string() + "-out");
  std::filesystem::create_directories(outside);
  std::ofstream(outside / "target.txt") << "outside\n";
  std::filesystem::create_symlink(outside / "target.txt", dir_ / "SHOP.SIF");
  std::filesystem::create_directory_symlink(outside, dir_ / "LINKED");
  // Opening a pipe that has no other end normally blocks. If the host opened it in the plain way
  // the test would hang here, so coming back at all is part of what is checked.
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.TXT").c_str(), 0600), 0);
  // A link as the file and a link as a folder on the way; a pipe neither
  // opens for reading nor hangs the loop.
  for (const char* name : {"SHOP.SIF", "LINKED\\target.txt", "PIPE.TXT"}) {
    bool shown = true;
    int32_t read = -1, written = -1;
    probe_.input = [&] {
      shown = probe->hs->show_text_file(name);
      read = probe->hs->open_text(name, "rt");
      written = probe->hs->open_text(name, "wt");
      // Writes only if the open wrongly succeeded. The text would then end up in the file behind
      // the link, where the check after the loop finds it.
      if (written != 0) probe->hs->write_text(written, "overwritten\n");
      return 1;
    };
    core_->line(ch, "go");
    EXPECT_FALSE(shown) << name;
    EXPECT_EQ(read, 0) << name;
    EXPECT_EQ(written, 0) << name;
    EXPECT_EQ(core_->read_text_file(name), std::nullopt) << name;
  }
  std::ifstream in(outside / "target.txt");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "outside\n");
  std::filesystem::remove_all(outside);
}

// ---- the editor ----------------------------------------------------------------

char g_text[12];
// Room for four characters and the closing zero. Both buffers are global because the editor fills
// them during later calls, long after the hook that started it has returned.
char g_topic[5];
std::vector<int> g_done;
int editor_done(void* context, int result) {
  EXPECT_EQ(context, probe);
  g_done.push_back(result);
  return 1;
}

TEST_F(HostCoreTest, EditorSavesBoundedTextAndTopicOrAbandons) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  g_done.clear();
  std::memcpy(g_text, "old", 4);
  probe_.input = [] {
    probe->hs->start_editor(sizeof g_text, g_text, sizeof g_topic, g_topic, &editor_done, 12);
    return 1;
  };
  core_->line(ch, "edit");
  EXPECT_TRUE(core_->in_editor(ch));
  EXPECT_TRUE(core_->in_editor_with(ch, &editor_done));
  core_->line(ch, "a long topic");  // cut to 4 characters
  core_->line(ch, "12345");
  // The buffer of 12 holds 11 bytes and a closing zero. "12345" and its carriage return take 6 of
  // them, which leaves 5: four letters and a carriage return, hence "tool".
  core_->line(ch, "toolong");            // cut to what still fits: 11 bytes in all
  EXPECT_EQ(core_->input_limit(ch), 2);  // room for a command only
  core_->line(ch, "ab");                 // would pass the size: refused
  core_->line(ch, "/s");
  EXPECT_EQ(g_done, std::vector<int>{0});
  EXPECT_STREQ(g_text, "12345\rtool\r");
  EXPECT_STREQ(g_topic, "a lo");
  EXPECT_FALSE(core_->in_editor(ch));

  // Mode 0 starts from the text; abandoning leaves it as it was.
  probe_.input = [] {
    probe->hs->start_editor(sizeof g_text, g_text, 0, nullptr, &editor_done, 0);
    return 1;
  };
  core_->line(ch, "edit");
  std::string shown = screen.take();
  EXPECT_NE(shown.find("12345"), std::string::npos);
  EXPECT_NE(shown.find("tool"), std::string::npos);
  core_->line(ch, "more");
  // Commands work in either case: the save above was typed as "/s". Abandoning still calls the
  // completion function, with a result of its own, but does not touch the caller's buffer.
  core_->line(ch, "/A");
  EXPECT_EQ(g_done, (std::vector<int>{0, host::kEditorAbandoned}));
  EXPECT_STREQ(g_text, "12345\rtool\r");
}

// The editor wraps words to the channel's screen width, and follows a
// width told while it runs.
TEST_F(HostCoreTest, EditorWrapsWordsAtTheScreenWidth) {
  static char text[200];
  start();
  Screen screen;
  int ch = user("ann", &screen);
  g_done.clear();
  text[0] = '\0';
  core_->set_screen_width(ch, 31);
  probe_.input = [] {
    probe->hs->start_editor(sizeof text, text, 0, nullptr, &editor_done, 12);
    return 1;
  };
  core_->line(ch, "edit");
  core_->line(ch, "the quick brown fox jumps over the lazy dog");
  core_->set_screen_width(ch, 21);
  core_->line(ch, "pack my box with five dozen jugs");
  core_->line(ch, "/s");
  EXPECT_EQ(g_done, std::vector<int>{0});
  EXPECT_STREQ(text,
               "the quick brown fox jumps over\rthe lazy dog\r"
               "pack my box with\rfive dozen jugs\r");
}

TEST_F(HostCoreTest, OrderAttachmentsAreSealedAtRestAndMailIsFiled) {
  start();
  Screen screen;
  int ch = user("ann", &screen);
  probe_.input = [] {
    int32_t s = probe->hs->open_text("EMAIL\\ORD7.ATT", "wt");
    probe->hs->write_text(s, "Order form line 1\n");
    probe->hs->write_text(s, "Card 4111111111111111\n");
    probe->hs->close_text(s);

    host::MailCounters& counters = probe->hs->mail_counters();
    uint8_t area[sizeof(host::MailHeader)] = {};
    int32_t number = ++counters.last_number;
    std::memcpy(area, &number, sizeof number);
    std::memcpy(area + offsetof(host::MailHeader, sender), "ann", 3);
    std::memcpy(area + offsetof(host::MailHeader, attachment), "EMAIL\\ORD7.ATT", 14);
    std::memcpy(area + offsetof(host::MailHeader, body), "New order", 9);
    probe->hs->post_mail(area, "bob");
    probe->hs->mail_done();
    return 1;
  };
  core_->line(ch, "order");
  std::string bytes = core_->store().text_table().read("EMAIL/ORD7.ATT").value_or("");
  EXPECT_EQ(bytes.rfind("QAT1", 0), 0u);
  EXPECT_EQ(bytes.find("4111"), std::string::npos);
  EXPECT_EQ(core_->read_text_file("EMAIL\\ORD7.ATT"), "Order form line 1\nCard 4111111111111111\n");
  std::vector<mail::MailStore::Entry> mail = core_->mail().list("BOB");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].from, "ann");
  EXPECT_EQ(mail[0].body, "New order");
  EXPECT_EQ(mail[0].attachment, "EMAIL\\ORD7.ATT");

  // The counters last across a restart.
  core_.reset();
  start();
  EXPECT_EQ(core_->mail_counters().last_number, 1);
}

// ---- options, start-up -----------------------------------------------------

TEST_F(HostCoreTest, OptionsAreClampedAndReadAsYesOrNo) {
  start();
  host::ChannelServices& hs = *core_;
  // Takes the option's number and the lowest and highest value allowed: 12 is cut to 10. Text that
  // is no number and an option that is not set both give the lowest value.
  EXPECT_EQ(hs.number_option(1, 0, 10), 10);
  EXPECT_EQ(hs.number_option(2, 3, 10), 3);  // unreadable
  EXPECT_EQ(hs.number_option(3, -100, 100), -40);
  EXPECT_EQ(hs.number_option(6, -32767, 32767), 32767);
  EXPECT_EQ(hs.number_option(9, 5, 10), 5);  // unset
  EXPECT_TRUE(hs.yes_no_option(4));
  EXPECT_FALSE(hs.yes_no_option(5));
  EXPECT_FALSE(hs.yes_no_option(9));
  EXPECT_EQ(hs.string_option(2), "abc");
}

TEST_F(HostCoreTest, DateAndTimeArePackedFromTheClock) {
  start();
  std::tm tm{};
  tm.tm_year = 2026 - 1900;
  tm.tm_mon = 2;  // March
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 37;
  tm.tm_sec = 9;
  // Lets mktime() work out whether summer time applies, so the hour stays 14 in any time zone.
  // Months count from 0 and years from 1900 in this structure.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  core_->set_clock([t] { return t; });
  // The year since 1980, the month and the day are packed into one number: 46 * 512 + 3 * 32 + 5 =
  // 23653. The time is packed likewise with the seconds halved, so 9 seconds are stored as 4.
  EXPECT_EQ(core_->today(), (2026 - 1980) * 512 + 3 * 32 + 5);
  EXPECT_EQ(core_->time_now(), 14 * 2048 + 37 * 32 + 4);
  // The line break becomes a blank, so one entry stays one line in the file and text that is
  // logged cannot start an entry of its own.
  core_->log_line("stamp\nsecond line");
  EXPECT_EQ(core_->log_lines().back(), "stamp second line");
  std::ifstream log(dir_ / "audit.log");
  std::string all((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(all.find("2026-03-05 14:37:09 stamp second line\n"), std::string::npos);
}

TEST_F(HostCoreTest, StartUpStopsOnAMessageFileThatDoesNotFit) {
  {
    std::ofstream f(dir_ / "test.mcv");
    f << "1 \"number %s\"\n2 \"text %s\"\n";  // 1 wants a number; 3 missing
  }
  HostSettings s = settings();
  // Needed for the file to be read at all, since the fixture otherwise runs on generated texts.
  s.test_messages = false;
  std::string error;
  // One failed start names both faults, the wrong argument kind of message 1 and the missing
  // message 3. TearDown() still compares the counts, so a start that fails must also release a
  // context it had made.
  EXPECT_FALSE(HostCore::start(s, &error));
  EXPECT_NE(error.find("1"), std::string::npos) << error;
  EXPECT_NE(error.find("3"), std::string::npos) << error;
}

// A host keeps the parse of the message file it read last, for the next
// start in the process: a file mended or broken again since is read anew.
TEST_F(HostCoreTest, EachStartReadsTheMessageFileAsItIsThen) {
  HostSettings s = settings();
  s.test_messages = false;
  auto write = [&](const char* text) { std::ofstream(dir_ / "test.mcv") << text; };
  const char* fits = "1 \"n %d\"\n2 \"t %s\"\n3 \"three\"\n";
  const char* broken = "1 \"n %s\"\n2 \"t %s\"\n";
  for (const char* text : {broken, fits, fits, broken, fits}) {
    write(text);
    std::string error;
    std::unique_ptr<HostCore> core = HostCore::start(s, &error);
    EXPECT_EQ(core != nullptr, text == fits) << error;
  }
}

// ---- accounts ----------------------------------------------------------------

TEST_F(HostCoreTest, AccountsAreFoundWithoutRegardToCase) {
  start();
  accounts::Accounts& acc = core_->accounts();
  for (const char* id : {"Alice", "Alfred", "Bob"}) {
    ASSERT_TRUE(acc.create({.id = id}, nullptr)) << id;
  }
  std::string error;
  EXPECT_FALSE(acc.create({.id = "ALICE"}, &error));
  EXPECT_FALSE(acc.create({.id = "has blank"}, &error));
  EXPECT_FALSE(acc.create({.id = std::string(30, 'x')}, &error));
  EXPECT_TRUE(acc.exists("alice"));

  Screen screen;
  int ch = user("Carol", &screen);
  struct Case {
    const char* text;
    int want;
    const char* found;
  };
  // "%" and "_" are letters of an id, never wildcards.
  const Case cases[] = {{"bob", 1, "Bob"}, {"alice", 1, "Alice"}, {"alf", 1, "Alfred"},
                        {"al", -2, ""},    {"zed", -1, ""},       {"", -1, ""},
                        {"%", -1, ""},     {"a_", -1, ""}};
  // An exact id wins, then a beginning that fits one account only: "alf" finds Alfred. "al" fits
  // Alfred and Alice, so the answer is -2 and both are listed. No match and an empty text give -1.
  for (const Case& c : cases) {
    int got = 0;
    std::string found;
    probe_.input = [&] {
      got = probe->hs->find_account(c.text);
      // Read only after a single match, as the other answers name no account.
      found = got == 1 ? probe->hs->found_account() : "";
      return 1;
    };
    core_->line(ch, "find");
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_EQ(found, c.found) << c.text;
    std::string shown = screen.take();
    if (c.want == -2) {
      EXPECT_NE(shown.find("Alfred"), std::string::npos);
      EXPECT_NE(shown.find("Alice"), std::string::npos);
      // The caller prompts no more after the list: the list ends in a prompt.
      EXPECT_FALSE(shown.empty() || shown.back() == '\n' || shown.back() == '\r') << shown;
    }
  }

  // The module reads the same account through the account file.
  bool read = false;
  probe_.input = [&] {
    // The array is longer than the id and filled with zeros behind it. The capitals find the
    // account stored as "Bob", so the file's key disregards case as the other lookups do.
    char key[30] = "BOB";
    probe->rf->select_file(probe->hs->account_file());
    read = probe->rf->acquire(nullptr, key, 0, host::kEqual);
    return 1;
  };
  core_->line(ch, "read");
  EXPECT_TRUE(read);
}

TEST_F(HostCoreTest, PasswordsAreHashedAndKeysChecked) {
  start();
  accounts::Accounts& acc = core_->accounts();
  ASSERT_TRUE(acc.create({.id = "ann"}, nullptr));
  // An account without a password accepts none, so it cannot be used for a password log-on until
  // one is set. Below, the id is matched without regard to case but the password is not.
  EXPECT_FALSE(acc.verify_password("ann", "secret"));  // none set yet
  ASSERT_TRUE(acc.set_password("ann", "correct horse"));
  EXPECT_TRUE(acc.verify_password("ANN", "correct horse"));
  EXPECT_FALSE(acc.verify_password("ann", "correct horsE"));
  EXPECT_FALSE(acc.set_password("nobody", "x"));

  ASSERT_TRUE(acc.grant_key("ann", "MallMgr"));
  Screen screen;
  // The first terminal gets the lowest free channel, which is why the calls below can say 0.
  core_->attach(&screen);
  bool has = false, other = true;
  probe_.input = [&] {
    has = probe->hs->has_key("MALLMGR");
    other = probe->hs->has_key("OTHER");
    return 1;
  };
  ASSERT_TRUE(core_->log_on(0, "ann"));
  // No line is sent: the input call made on entry is enough to run the hook.
  core_->enter_module(0);
  EXPECT_TRUE(has);
  EXPECT_FALSE(other);

  // Nothing of the password is kept in the clear.
  core_.reset();
  std::ifstream db(dir_ / "quindora.db", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(db)), {});
  EXPECT_EQ(bytes.find("correct horse"), std::string::npos);
}

TEST_F(HostCoreTest, CleanTextKeepsLineBreaksOnly) {
  start();
  char text[] = "a\tb\x1b[31mc\rd\ne\x7f";
  // Works in place. Only the escape byte itself is a control character, so the "[31m" behind it
  // stays as harmless-looking text, while the tab and the delete character go.
  core_->clean_text(text);
  EXPECT_STREQ(text, "ab[31mc\rd\ne");
}

TEST(ScreenLengthTest, ClampedToWhatPagesNeed) {
  // 2 is kept as it is because it stands for 24 lines. Everything else is brought into the range
  // from 16 to 255.
  const std::pair<int, int> cases[] = {{2, 2}, {0, 16}, {10, 16}, {16, 16}, {40, 40}, {300, 255}};
  for (auto [in, want] : cases) EXPECT_EQ(accounts::clamp_screen_length(in), want) << in;
}

// ---- hang-up and account deletion ------------------------------------------

TEST_F(HostCoreTest, HangUpRunsTheHandlerAndFreesTheLowestChannel) {
  start();
  Screen a, b, c;
  int cha = user("ann", &a);
  int chb = user("bob", &b);
  std::string hung;
  probe_.hangup = [&] {
    hung = probe->hs->account() ? reinterpret_cast<const char*>(probe->hs->account()) : "";
  };
  EXPECT_EQ(core_->channel_of("ANN"), cha);
  EXPECT_EQ(core_->channel_of("Bob"), chb);
  core_->hang_up(cha);
  EXPECT_EQ(hung, "ann");
  EXPECT_EQ(core_->channel_of("ann"), -1);
  EXPECT_EQ(core_->channel_of("bob"), chb);
  EXPECT_EQ(user("cy", &c), cha);
  EXPECT_EQ(core_->channel_of("CY"), cha);
  EXPECT_EQ(core_->channel_of("ann"), -1);
  core_->hang_up(cha);
  EXPECT_EQ(core_->channel_of("cy"), -1);
  EXPECT_EQ(core_->attach(&c), cha);

  EXPECT_FALSE(core_->delete_account("bob"));  // on line
  core_->hang_up(chb);
  EXPECT_TRUE(core_->delete_account("BOB"));
  EXPECT_EQ(probe_.deleted, std::vector<std::string>{"bob"});
  EXPECT_FALSE(core_->accounts().exists("bob"));
  EXPECT_FALSE(core_->delete_account("bob"));

  // A deletion that cannot commit keeps the account and says so.
  arm_commit_failure(store::native_handle(core_->store()));
  probe_.on_deleted = spoil_commit;
  EXPECT_FALSE(core_->delete_account("ann"));
  EXPECT_TRUE(core_->accounts().exists("ann"));
}

}  // namespace
}  // namespace quindora::core
