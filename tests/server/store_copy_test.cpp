// `quindora store copy`: the demo mall with an order moves from its
// folder's SQLite database to PostgreSQL (the old file set aside) and goes
// on taking orders there, then back into the folder and on again;
// refused while served and into a database with something in it, and the
// target's password never shown.
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "server/e2e_fixture.h"
#include "support/pg_cluster.h"

namespace quindora::testing {
namespace {

class StoreCopyCommand : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_TRUE(PgCluster::shared().ok()) << PgCluster::shared().error();
    target_ = PgCluster::shared().new_database("store_copy");
    ASSERT_FALSE(target_.empty()) << PgCluster::shared().error();
    RunResult demo = cli({"demo"});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
    RunResult r = cli({"user", "passwd", "shopper", "--password-stdin"}, "shopper-pass\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  void serve_from_target() {
    std::ifstream in(data_ / "quindora.toml");
    std::stringstream text;
    text << in.rdbuf();
    std::string settings = text.str();
    std::string line = "postgresql = \"" + target_ + "\"\n";
    size_t at = settings.find("\n[store]\n");
    settings =
        at != std::string::npos ? settings.insert(at + 9, line) : settings + "\n[store]\n" + line;
    std::ofstream(data_ / "quindora.toml") << settings;
  }

  // Takes the one order form out of the folder's database and leaves it as
  // a file, as forms were kept before the database held them; its name.
  std::string form_to_file() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((data_ / "quindora.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(db, "SELECT name, content FROM text_files WHERE name LIKE 'EMAIL/%'", -1,
                           &st, nullptr),
        SQLITE_OK);
    std::vector<std::string> names;
    while (sqlite3_step(st) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      auto* bytes = static_cast<const char*>(sqlite3_column_blob(st, 1));
      std::filesystem::create_directories((data_ / names.back()).parent_path());
      std::ofstream(data_ / names.back(), std::ios::binary)
          .write(bytes, sqlite3_column_bytes(st, 1));
    }
    sqlite3_finalize(st);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM text_files WHERE name LIKE 'EMAIL/%'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : names[0];
  }

  std::string target_;
};

TEST_F(StoreCopyCommand, TheDemoMallMovesToPostgresqlAndGoesOnTakingOrdersThere) {
  start_server();
  order_trail_gear(login("shopper", "shopper-pass"), true);
  EXPECT_EQ(server_->stop(SIGTERM), 0);
  clients_.clear();
  std::string before = cli({"orders", "list", "--shop", "trail"}).out;
  ASSERT_NE(before.find("\tshopper\t1 line\t"), std::string::npos) << before;
  std::string accounts = cli({"user", "list"}).out;
  // The order's form as a file of the folder, from before the database kept
  // forms, and a link where a shop description would be.
  std::string form = cli({"mail", "show", "trail", "1"}).out;
  ASSERT_NE(form.find("ORDER FORM"), std::string::npos) << form;
  std::string form_file = form_to_file();
  ASSERT_FALSE(form_file.empty());
  EXPECT_EQ(cli({"mail", "show", "trail", "1"}).out, form);
  std::filesystem::create_symlink(data_ / "quindora.toml", data_ / "KOV09999.SIF");

  RunResult copy = cli({"store", "copy", "--to", target_});
  ASSERT_EQ(copy.exit_code, 0) << copy.err;
  EXPECT_EQ(copy.err, "");
  EXPECT_NE(copy.out.find("every record and row read back the same"), std::string::npos)
      << copy.out;
  EXPECT_NE(copy.out.find("  table mail_counters: 1 row\n"), std::string::npos) << copy.out;
  EXPECT_NE(copy.out.find("  record file "), std::string::npos) << copy.out;
  EXPECT_NE(copy.out.find("  table text_files: "), std::string::npos) << copy.out;
  EXPECT_NE(copy.out.find("  text files from the folder: 1 file\n"), std::string::npos) << copy.out;
  EXPECT_NE(copy.out.find("  not copied: KOV09999.SIF: a symbolic link\n"), std::string::npos)
      << copy.out;
  // The old database is set aside, saying so.
  EXPECT_NE(copy.out.find("renamed " + (data_ / "quindora.db").string() + " to " +
                          (data_ / "quindora.db.copied-to-postgresql").string() + ": "),
            std::string::npos)
      << copy.out;
  EXPECT_FALSE(std::filesystem::exists(data_ / "quindora.db"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "quindora.db.copied-to-postgresql"));

  serve_from_target();
  // Read from the copy, as another host's folder without the file would.
  std::filesystem::remove(data_ / form_file);
  EXPECT_EQ(cli({"mail", "show", "trail", "1"}).out, form);
  EXPECT_EQ(cli({"orders", "list", "--shop", "trail"}).out, before);
  EXPECT_EQ(cli({"user", "list"}).out, accounts);
  start_server();
  order_trail_gear(login("shopper", "shopper-pass"), false);
  std::string after = cli({"orders", "list", "--shop", "trail"}).out;
  // The second order takes the next number, after the first one's line.
  ASSERT_EQ(after.rfind(before, 0), 0u) << after;
  std::string added = after.substr(before.size());
  EXPECT_NE(added.find("\tshopper\t1 line\t"), std::string::npos) << after;
  EXPECT_NE(added.substr(0, added.find('\t')), before.substr(0, before.find('\t'))) << after;

  // And back down into the folder's own database, with both orders.
  EXPECT_EQ(server_->stop(SIGTERM), 0);
  clients_.clear();
  RunResult back = cli({"store", "copy", "--from", target_});
  ASSERT_EQ(back.exit_code, 0) << back.err;
  EXPECT_NE(back.out.find("every record and row read back the same"), std::string::npos)
      << back.out;
  EXPECT_NE(back.out.find("remove postgresql from the [store] section"), std::string::npos)
      << back.out;
  std::ifstream in(data_ / "quindora.toml");
  std::stringstream text;
  text << in.rdbuf();
  std::string settings = text.str();
  size_t at = settings.find("postgresql = \"");
  ASSERT_NE(at, std::string::npos);
  settings.erase(at, settings.find('\n', at) + 1 - at);
  std::ofstream(data_ / "quindora.toml", std::ios::trunc) << settings;
  EXPECT_EQ(cli({"orders", "list", "--shop", "trail"}).out, after);
  EXPECT_EQ(cli({"user", "list"}).out, accounts);
  EXPECT_EQ(cli({"mail", "show", "trail", "1"}).out, form);
  RunResult twice = cli({"store", "copy", "--from", target_});
  EXPECT_NE(twice.exit_code, 0);
  EXPECT_NE(twice.err.find("has a database already"), std::string::npos) << twice.err;
  // A third order, on SQLite again, takes a number after both.
  start_server();
  order_trail_gear(login("shopper", "shopper-pass"), false);
  std::string third = cli({"orders", "list", "--shop", "trail"}).out;
  ASSERT_EQ(third.rfind(after, 0), 0u) << third;
  EXPECT_NE(third.substr(after.size()).find("\tshopper\t1 line\t"), std::string::npos) << third;
}

TEST_F(StoreCopyCommand, RefusedWhileServedAndIntoADatabaseWithSomethingInIt) {
  start_server();
  RunResult served = cli({"store", "copy", "--to", target_});
  EXPECT_NE(served.exit_code, 0);
  EXPECT_NE(served.err.find("another server is serving"), std::string::npos) << served.err;
  EXPECT_EQ(server_->stop(SIGTERM), 0);

  ASSERT_EQ(cli({"store", "copy", "--to", target_}).exit_code, 0);
  std::filesystem::rename(data_ / "quindora.db.copied-to-postgresql", data_ / "quindora.db");
  // Again into the copy, with a password the message must not show.
  RunResult again = cli({"store", "copy", "--to", target_ + " password=sekrit-word"});
  EXPECT_NE(again.exit_code, 0);
  EXPECT_NE(again.err.find("the target database is not empty"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("password=***"), std::string::npos) << again.err;
  EXPECT_EQ(again.err.find("sekrit"), std::string::npos) << again.err;
  EXPECT_EQ(again.out, "");
}

}  // namespace
}  // namespace quindora::testing
