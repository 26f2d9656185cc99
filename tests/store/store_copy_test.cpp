// A SQLite database copied into PostgreSQL: read back through the
// PostgreSQL store as the SQLite store read it, positions and all; a
// target with anything in it refused; a copy that fails or reads back
// differently leaving the target empty; a copy back giving every row
// again; connection strings in messages.
#include "store/store_copy.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/text_file.h"
#include "store/conninfo.h"
#include "store/key_encoding.h"
#include "store/pg/pg_store.h"
#include "store/store.h"
#include "store/text_table.h"
#include "support/pg_cluster.h"

namespace quindora::store {
namespace {

namespace fs = std::filesystem;
using host::FileDefinition;
using host::KeyDefinition;

// 12-byte records: a name (text 8, the unique key) and a number (binary 4,
// a key with duplicates).
FileDefinition people() {
  return {"people.dat", 12, {KeyDefinition{{{0, 8, true}}, true}, KeyDefinition{{{8, 4, false}}}}};
}

std::vector<uint8_t> person(const char* name, uint8_t number) {
  std::vector<uint8_t> r(12, 0);
  std::memcpy(r.data(), name, std::min<size_t>(std::strlen(name), 8));
  r[11] = number;
  return r;
}

class StoreCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("store_copy_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto& cluster = testing::PgCluster::shared();
    target_ = cluster.new_database("copy");
    ASSERT_FALSE(target_.empty()) << cluster.error();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path db() const { return dir_ / "q.db"; }

  // people.dat with ann, bob, cy and dee, the last two deleted again (dee
  // had the highest position), and a row in each host table.
  void fill_sqlite() {
    std::string error;
    std::unique_ptr<Store> s = open_store_of(Dialect::kSqlite, db(), &error);
    ASSERT_TRUE(s) << error;
    ASSERT_TRUE(s->begin());
    host::FileHandle h = s->open_file(people());
    ASSERT_NE(h, host::kNoFile);
    s->select_file(h);
    for (auto [name, number] : {std::pair{"Ann", 7}, {"bob", 7}, {"cy", 1}, {"dee", 2}}) {
      std::vector<uint8_t> r = person(name, static_cast<uint8_t>(number));
      ASSERT_TRUE(s->insert(r.data()));
      positions_.push_back(s->position());
    }
    for (int gone : {3, 2}) {
      ASSERT_TRUE(s->get_at(nullptr, positions_[static_cast<size_t>(gone)], 0));
      ASSERT_TRUE(s->delete_current());
    }
    AccountTable& a = s->account_table();
    const uint8_t record[] = {1, 0, 0xff, 2};
    ASSERT_TRUE(a.insert("Ann", record));
    ASSERT_TRUE(a.set_password_hash("Ann", "$argon2id$hash"));
    ASSERT_TRUE(a.grant_key("Ann", "MallMgr"));
    ASSERT_TRUE(a.set_colour("Ann", true));
    ASSERT_TRUE(a.add_ssh_key("Ann", {"ssh-ed25519", "BBB", "second"}));
    ASSERT_TRUE(a.add_ssh_key("Ann", {"ssh-ed25519", "AAA", "first"}));
    MailRow m;
    m.from = "bob";
    m.to = "Ann";
    m.topic = "Order";
    m.body = std::string("caf\xe9\0end", 8);
    m.attachment = "forms/000001.frm";
    m.flags = 3;
    m.date = 900;
    m.time = 1200;
    m.number = 5;
    std::optional<int64_t> id = s->mail_table().insert(m);
    ASSERT_TRUE(id);
    mail_id_ = *id;
    ASSERT_TRUE(s->mail_table().set_counters({41, 3}));
    ASSERT_TRUE(s->presence_table().logged_on({"Ann", 2, "10.0.0.1", 1700000000}));
    ASSERT_TRUE(s->presence_table().post_broadcast("closing soon"));
    ASSERT_TRUE(s->text_table().write("EMAIL/000001.frm", std::string("form\0\xff", 6)));
    ASSERT_TRUE(s->commit());
  }

  // Runs SQL on the SQLite database directly, as damage would.
  void damage(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    char* error = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    std::string why = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << why;
  }

  // The relations of every schema of the target that is not the system's.
  std::vector<std::string> target_relations() {
    PGconn* c = PQconnectdb(target_.c_str());
    std::vector<std::string> out;
    PGresult* r = PQexec(c,
                         "SELECT n.nspname || '.' || c.relname FROM pg_class c JOIN pg_namespace n"
                         " ON n.oid = c.relnamespace WHERE n.nspname NOT IN"
                         " ('pg_catalog', 'information_schema') AND n.nspname NOT LIKE 'pg_toast%'"
                         " AND c.relkind IN ('r', 'v', 'S') ORDER BY 1");
    for (int i = 0; i < PQntuples(r); ++i) out.push_back(PQgetvalue(r, i, 0));
    PQclear(r);
    PQfinish(c);
    return out;
  }

  fs::path dir_;
  std::string target_;
  std::vector<int32_t> positions_;
  int64_t mail_id_ = 0;
};

TEST_F(StoreCopy, ThePostgresqlStoreReadsTheCopyAsTheSqliteStoreReadTheOriginal) {
  fill_sqlite();
  CopyResult r = copy_to_postgresql(db(), target_);
  ASSERT_TRUE(r.copied) << r.error << (r.mismatches.empty() ? "" : r.mismatches[0]);
  ASSERT_FALSE(r.tables.empty());
  EXPECT_EQ(r.tables[0].name, "people.dat");
  EXPECT_TRUE(r.tables[0].record_file);
  EXPECT_EQ(r.tables[0].rows, 2);
  auto rows_of = [&](const std::string& name) {
    for (const CopiedTable& t : r.tables) {
      if (t.name == name) return t.rows;
    }
    return int64_t{-1};
  };
  EXPECT_EQ(rows_of("host_ssh_keys"), 2);
  EXPECT_EQ(rows_of("mail_counters"), 1);
  EXPECT_EQ(rows_of("mail"), 1);
  EXPECT_EQ(rows_of("text_files"), 1);

  std::string error;
  std::unique_ptr<Store> pg = open_pg_store(target_, &error);
  ASSERT_TRUE(pg) << error;
  host::FileHandle h = pg->open_file(people());
  ASSERT_NE(h, host::kNoFile);
  pg->select_file(h);
  // Each record at its old position, found by either key.
  std::vector<uint8_t> got(12);
  ASSERT_TRUE(pg->get_at(got.data(), positions_[1], 0));
  EXPECT_EQ(got, person("bob", 7));
  std::vector<uint8_t> key(8, 0);
  std::memcpy(key.data(), "ANN", 3);
  ASSERT_TRUE(pg->acquire(got.data(), key.data(), 0, host::kEqual));
  EXPECT_EQ(pg->position(), positions_[0]);
  const uint8_t seven[4] = {0, 0, 0, 7};
  ASSERT_TRUE(pg->acquire(got.data(), seven, 1, host::kEqual));
  EXPECT_EQ(got, person("Ann", 7));  // equal keys in insertion order
  ASSERT_TRUE(pg->step(got.data(), host::kStepNext));
  EXPECT_EQ(got, person("bob", 7));
  EXPECT_FALSE(pg->get_at(got.data(), positions_[2], 0));
  // A new record comes after every position SQLite ever gave, dee's too.
  std::vector<uint8_t> eve = person("eve", 9);
  ASSERT_TRUE(pg->insert(eve.data()));
  EXPECT_GT(pg->position(), positions_[3]);

  AccountTable& a = pg->account_table();
  EXPECT_EQ(a.record("ann"), (std::vector<uint8_t>{1, 0, 0xff, 2}));
  EXPECT_EQ(a.ids("", 10), std::vector<std::string>{"Ann"});
  EXPECT_EQ(a.password_hash("ANN"), "$argon2id$hash");
  EXPECT_TRUE(a.has_key("ann", "MALLMGR"));
  EXPECT_EQ(a.colour("ann"), true);
  std::vector<AccountTable::SshKeyRow> ssh = a.ssh_keys("ann");
  ASSERT_EQ(ssh.size(), 2u);
  EXPECT_EQ(ssh[0].comment, "second");  // still in the order added
  EXPECT_TRUE(a.has_ssh_key("ann", "ssh-ed25519", "AAA"));
  std::vector<MailRow> mail = pg->mail_table().for_recipient("ANN");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].id, mail_id_);
  EXPECT_EQ(mail[0].body, std::string("caf\xe9\0end", 8));
  EXPECT_EQ(mail[0].attachment, "forms/000001.frm");
  EXPECT_EQ(mail[0].to, "Ann");
  EXPECT_EQ(mail[0].flags, 3);
  EXPECT_EQ(mail[0].number, 5);
  EXPECT_EQ(pg->mail_table().unread("ann"), 1);
  std::optional<MailCounterRow> counters = pg->mail_table().counters();
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->last_number, 41);
  EXPECT_EQ(counters->count, 3);
  MailRow next;
  next.to = "ann";
  std::optional<int64_t> id = pg->mail_table().insert(next);
  ASSERT_TRUE(id);
  EXPECT_GT(*id, mail_id_);
  EXPECT_EQ(pg->presence_table().last_logon("ANN"), 1700000000);
  EXPECT_EQ(pg->presence_table().take_broadcasts(), std::vector<std::string>{"closing soon"});
  EXPECT_EQ(pg->text_table().read("EMAIL/000001.frm", 100), std::string("form\0\xff", 6));
}

TEST_F(StoreCopy, ATargetHoldingAnythingIsRefusedAndLeftAsItWas) {
  fill_sqlite();
  PGconn* c = PQconnectdb(target_.c_str());
  PQclear(PQexec(c, "CREATE SCHEMA other; CREATE TABLE other.notes (x int)"));
  PQfinish(c);
  CopyResult r = copy_to_postgresql(db(), target_);
  EXPECT_FALSE(r.copied);
  EXPECT_NE(r.error.find("not empty (it holds other.notes)"), std::string::npos) << r.error;
  EXPECT_EQ(target_relations(), std::vector<std::string>{"other.notes"});
}

TEST_F(StoreCopy, ACopyThatFailsOrReadsBackDifferentlyLeavesTheTargetEmpty) {
  fill_sqlite();
  // bob's record made ann's behind SQLite's back: its key columns still say
  // bob, so only the copy, which computes them, meets the unique key twice.
  damage("UPDATE \"people.dat\" SET rec = (SELECT rec FROM \"people.dat\" WHERE pos = " +
         std::to_string(positions_[0]) + ") WHERE pos = " + std::to_string(positions_[1]));
  CopyResult failed = copy_to_postgresql(db(), target_);
  EXPECT_FALSE(failed.copied);
  EXPECT_NE(failed.error.find("position " + std::to_string(positions_[1]) + " of people.dat"),
            std::string::npos)
      << failed.error;
  EXPECT_TRUE(target_relations().empty());

  // bob's record back, but a key column of it damaged: the copy's own key
  // differs from the one SQLite holds.
  damage(
      "UPDATE \"people.dat\" SET rec = X'626f62000000000000000007', k1 = X'00000008' WHERE pos = " +
      std::to_string(positions_[1]));
  CopyResult differs = copy_to_postgresql(db(), target_);
  EXPECT_FALSE(differs.copied);
  EXPECT_EQ(differs.error, "");
  EXPECT_EQ(differs.mismatch_count, 1);
  ASSERT_EQ(differs.mismatches.size(), 1u);
  EXPECT_EQ(differs.mismatches[0], "people.dat: the record at position " +
                                       std::to_string(positions_[1]) + " differs in its key 1");
  EXPECT_TRUE(target_relations().empty());

  damage("UPDATE \"people.dat\" SET k1 = X'00000007' WHERE pos = " + std::to_string(positions_[1]));
  CopyResult whole = copy_to_postgresql(db(), target_);
  EXPECT_TRUE(whole.copied) << whole.error;
}

// Forms and descriptions a folder still keeps as files: those the table has
// no row for go over with their bytes as on disk (a row of the same name is
// what the host reads, so it goes instead), and what is not a plain file
// reached without links stays behind, reported.
TEST_F(StoreCopy, TheFolderTextFilesTheTableLacksGoOverAsOnDisk) {
  fill_sqlite();
  auto put = [&](const fs::path& name, const std::string& bytes) {
    fs::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  };
  const std::string form("QATT\0\x01\xfe", 7);
  put("EMAIL/7.ATT", form);
  put("EMAIL/000001.frm", "stale");
  put("kov00003.sif", "A shop of old.\r\n");
  put("notes.txt", "not the mall's");
  put("EMAIL/a\\b.ATT", "x");
  fs::create_directories(dir_ / "EMAIL/old");
  fs::create_symlink(dir_ / "EMAIL/7.ATT", dir_ / "EMAIL/8.ATT");
  fs::create_symlink("/etc/passwd", dir_ / "KOV00004.SIF");
  ASSERT_EQ(mkfifo((dir_ / "EMAIL/9.ATT").c_str(), 0600), 0);

  core::FolderTextFiles found = core::mall_text_files_in(dir_, kMaxTextFileBytes);
  EXPECT_EQ(found.names,
            (std::vector<std::string>{"EMAIL/000001.frm", "EMAIL/7.ATT", "kov00003.sif"}));
  EXPECT_EQ(found.skipped, (std::vector<std::string>{
                               "EMAIL/8.ATT: a symbolic link", "EMAIL/9.ATT: not a regular file",
                               "EMAIL/a\\b.ATT: a name the mall never reads", "EMAIL/old: a folder",
                               "KOV00004.SIF: a symbolic link"}));
  FolderFiles files{found.names, [&](const std::string& name) {
                      return core::read_text_beneath(dir_, name, SIZE_MAX);
                    }};
  CopyResult r = copy_to_postgresql(db(), target_, files);
  ASSERT_TRUE(r.copied) << r.error << (r.mismatches.empty() ? "" : r.mismatches[0]);
  EXPECT_EQ(r.folder_files, 2);

  std::string error;
  std::unique_ptr<Store> pg = open_pg_store(target_, &error);
  ASSERT_TRUE(pg) << error;
  TextTable& t = pg->text_table();
  EXPECT_EQ(t.names(""),
            (std::vector<std::string>{"EMAIL/000001.frm", "EMAIL/7.ATT", "kov00003.sif"}));
  EXPECT_EQ(t.read("EMAIL/7.ATT", SIZE_MAX), form);
  EXPECT_EQ(t.read("EMAIL/000001.frm", SIZE_MAX), std::string("form\0\xff", 6));
  EXPECT_EQ(t.read("kov00003.sif", SIZE_MAX), "A shop of old.\r\n");
}

// A folder file read back differently, or not at all, undoes the copy.
TEST_F(StoreCopy, AFolderTextFileThatChangesOrCannotBeReadLeavesTheTargetEmpty) {
  fill_sqlite();
  struct Case {
    std::vector<std::optional<std::string>> reads;  // what each read gives
    const char* error;
    const char* mismatch;
  };
  for (const Case& c : {
           Case{{"one", "two"},
                "",
                "the text file EMAIL/7.ATT of the data folder differs in the copy"},
           Case{
               {std::nullopt}, "cannot read the text file EMAIL/7.ATT of the data folder", nullptr},
           Case{{"one", std::nullopt},
                "cannot read the text file EMAIL/7.ATT of the data folder",
                nullptr},
       }) {
    SCOPED_TRACE(c.error);
    size_t read = 0;
    FolderFiles files{{"EMAIL/7.ATT"}, [&](const std::string&) {
                        return read < c.reads.size() ? c.reads[read++] : std::nullopt;
                      }};
    CopyResult r = copy_to_postgresql(db(), target_, files);
    EXPECT_FALSE(r.copied);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.mismatches,
              c.mismatch ? std::vector<std::string>{c.mismatch} : std::vector<std::string>{});
    EXPECT_TRUE(target_relations().empty());
  }
}

// The wait limits are the session's defaults: what the string sets wins,
// its own server options come after ours, and a URI keeps its meaning.
TEST(Conninfo, WaitLimitsAreDefaultsTheStringMayOverride) {
  WaitLimits limits{3, 20, 4, 6};
  auto value = [](const std::string& conninfo, const char* key) -> std::string {
    char* error = nullptr;
    PQconninfoOption* list = PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) PQfreemem(error);
    std::string out = "(unparsed)";
    for (PQconninfoOption* o = list; o != nullptr && o->keyword != nullptr; ++o) {
      if (std::string(o->keyword) == key) out = o->val != nullptr ? o->val : "(none)";
    }
    if (list != nullptr) PQconninfoFree(list);
    return out;
  };
  std::string plain = bounded_conninfo("host=/tmp/s dbname=mall", limits);
  EXPECT_EQ(value(plain, "dbname"), "mall");
  EXPECT_EQ(value(plain, "tcp_user_timeout"), "6000");
  EXPECT_EQ(value(plain, "keepalives"), "1");
  EXPECT_EQ(value(plain, "options"),
            "-c lock_timeout=3000 -c statement_timeout=20000"
            " -c idle_in_transaction_session_timeout=4000 -c tcp_keepalives_idle=3"
            " -c tcp_keepalives_interval=1 -c tcp_keepalives_count=3 -c tcp_user_timeout=6000");

  std::string own = bounded_conninfo(
      "postgresql://owner:se%20cret@db.example/mall?tcp_user_timeout=900"
      "&options=-c%20lock_timeout%3D0",
      limits);
  EXPECT_EQ(value(own, "password"), "se cret");
  EXPECT_EQ(value(own, "host"), "db.example");
  EXPECT_EQ(value(own, "tcp_user_timeout"), "900");
  std::string options = value(own, "options");
  EXPECT_EQ(options.substr(options.size() - 17), "-c lock_timeout=0") << options;

  // Without a network bound nothing of TCP is set.
  std::string local = bounded_conninfo("host=/tmp/s", {2, 0, 0, 0});
  EXPECT_EQ(value(local, "keepalives"), "(none)");
  EXPECT_EQ(value(local, "options"),
            "-c lock_timeout=2000 -c statement_timeout=0 -c idle_in_transaction_session_timeout=0");
  EXPECT_EQ(bounded_conninfo("host=/tmp/s sekrit", limits), "host=/tmp/s sekrit");
}

// Every table of a SQLite database, row by row in row-id order, each
// value with its SQLite type: what a copy back must give again.
std::vector<std::string> every_row(const fs::path& path) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  std::vector<std::string> tables, out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", -1,
                     &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  for (const std::string& t : tables) {
    std::string sql = "SELECT * FROM \"" + t + "\"" +
                      (t == "sqlite_sequence" ? " ORDER BY name" : " ORDER BY rowid");
    if (t != "sqlite_sequence") sql.insert(7, "rowid, ");
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row = t + ":";
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        int type = sqlite3_column_type(st, c);
        auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, c));
        row += " " + std::to_string(type) + "=" +
               (bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(st, c))) : "");
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(raw);
  return out;
}

TEST_F(StoreCopy, ACopyBackFromPostgresqlGivesEveryRecordAndRowAgain) {
  fill_sqlite();
  CopyResult to = copy_to_postgresql(db(), target_);
  ASSERT_TRUE(to.copied) << to.error;
  fs::path back = dir_ / "back.db";
  CopyResult r = copy_from_postgresql(target_, back);
  ASSERT_TRUE(r.copied) << r.error << (r.mismatches.empty() ? "" : r.mismatches[0]);
  ASSERT_FALSE(r.tables.empty());
  EXPECT_EQ(r.tables[0].name, "people.dat");
  EXPECT_EQ(r.tables[0].rows, 2);
  std::vector<std::string> before = every_row(db()), after = every_row(back);
  EXPECT_EQ(after, before);
  EXPECT_GT(before.size(), 10u);

  // The SQLite store goes on where PostgreSQL's left off, past dee's place.
  std::string error;
  std::unique_ptr<Store> s = open_store_of(Dialect::kSqlite, back, &error);
  ASSERT_TRUE(s) << error;
  ASSERT_TRUE(s->begin());
  host::FileHandle h = s->open_file(people());
  ASSERT_NE(h, host::kNoFile);
  s->select_file(h);
  std::vector<uint8_t> eve = person("eve", 9);
  ASSERT_TRUE(s->insert(eve.data()));
  EXPECT_GT(s->position(), positions_[3]);
  EXPECT_EQ(s->account_table().password_hash("ANN"), "$argon2id$hash");
  ASSERT_TRUE(s->commit());
  s.reset();

  // Never over a database, and a source with no mall leaves no file.
  CopyResult again = copy_from_postgresql(target_, back);
  EXPECT_FALSE(again.copied);
  EXPECT_NE(again.error.find("exists already"), std::string::npos) << again.error;
  std::string empty = testing::PgCluster::shared().new_database("empty");
  CopyResult none = copy_from_postgresql(empty, dir_ / "none.db");
  EXPECT_FALSE(none.copied);
  EXPECT_EQ(none.error, "the PostgreSQL database holds no mall");
  EXPECT_FALSE(fs::exists(dir_ / "none.db"));
}

TEST(Conninfo, PasswordsNeverShow) {
  struct Case {
    const char* given;
    const char* shown;
  };
  for (const Case& c : {
           Case{"host=/tmp/s dbname=mall", "dbname=mall host=/tmp/s"},
           Case{"host=/tmp/s password=sekrit dbname=mall", "password=*** dbname=mall host=/tmp/s"},
           Case{"password = 'se cret' user=o\\'k", "user='o\\'k' password=***"},
           Case{"postgresql://owner:sekrit@db.example/mall?sslpassword=sekrit",
                "user=owner password=*** dbname=mall host=db.example sslpassword=***"},
           Case{"host=/tmp/s sekrit", "(a connection string that does not parse)"},
           Case{"postgresql://owner:se%zzkrit@db/mall",
                "(a connection string that does not parse)"},
       }) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(redact_conninfo(c.given), c.shown);
  }
  // Where a store is, as serve names it: nothing of a user or a password.
  for (const Case& c : {
           Case{"dbname=mall password=sekrit host=/tmp/s user=o", "host=/tmp/s dbname=mall"},
           Case{"postgresql://owner:sekrit@db.example:5433/mall?sslpassword=sekrit",
                "host=db.example port=5433 dbname=mall"},
           Case{"password=sekrit", "(the defaults)"},
           Case{"host=/tmp/s sekrit", "(a connection string that does not parse)"},
       }) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(conninfo_place(c.given), c.shown);
  }
  // Nor in what a failed connection says.
  CopyResult r = copy_to_postgresql("/nonexistent.db", "host=/tmp/s sekrit");
  EXPECT_EQ(r.error.find("sekrit"), std::string::npos) << r.error;
  std::string error;
  EXPECT_EQ(open_pg_store("postgresql://o:se%zzkrit@db/mall", &error), nullptr);
  EXPECT_EQ(error.find("krit"), std::string::npos) << error;
}

TEST(KeyEncoding, StoredDefinitionsReadBackOnlyWhenCanonical) {
  FileDefinition def = people();
  std::optional<FileDefinition> back = parse_file_definition(def.name, 12, describe_keys(def));
  ASSERT_TRUE(back);
  EXPECT_EQ(describe_keys(*back), describe_keys(def));
  EXPECT_TRUE(back->keys[0].unique);
  EXPECT_FALSE(back->keys[1].segments[0].text);
  EXPECT_TRUE(parse_file_definition("none.dat", 4, ""));  // a file without keys
  for (const char* bad : {"u0:8t,", "u0:8t;x", "u00:8t,;", "u0:8x,;", "u0:99999t,;", "u8:8t,;",
                          "u0:8t,d", "q0:8t,;", "u0:8t,;;", "u0:123456t,;"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_file_definition("a.dat", 12, bad));
  }
  EXPECT_FALSE(parse_file_definition("a.dat", 0, ""));
  EXPECT_FALSE(parse_file_definition("a b", 12, ""));
}

}  // namespace
}  // namespace quindora::store
