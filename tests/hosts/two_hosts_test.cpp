// Two servers, each with its own data folder, on one PostgreSQL database:
// what one host does, the other sees, notices cross between them, and
// orders taken on both at once keep each shop's numbers whole.
#include <libpq-fe.h>

#include <barrier>
#include <cstddef>
#include <functional>
#include <future>
#include <iostream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "records/session.h"
#include "server/e2e_fixture.h"
#include "support/pg_cluster.h"

namespace quindora::testing {
namespace {

class TwoHosts : public E2E {
 protected:
  void SetUp() override {
    E2E::SetUp();
    ASSERT_TRUE(PgCluster::shared().ok()) << PgCluster::shared().error();
    conninfo_ = PgCluster::shared().new_database("two_hosts");
    ASSERT_FALSE(conninfo_.empty()) << PgCluster::shared().error();
    data_b_ = root_ / "data-b";
    // The sample's settings, with the attachment key shared through them
    // (one file for both) and the database named.
    std::ifstream sample(std::filesystem::path(QUINDORA_SOURCE_DIR) / "share" / "quindora.toml");
    std::stringstream text;
    text << sample.rdbuf();
    std::string settings = text.str();
    const std::string key_line = "attachment_key = \"attachment.key\"";
    size_t key_at = settings.find(key_line);
    ASSERT_NE(key_at, std::string::npos);
    settings.replace(key_at, key_line.size(),
                     "attachment_key = \"" + (root_ / "attachment.key").string() + "\"");
    // Every test client comes from the loopback address.
    const std::string cap_line = "per_address = 8";
    size_t cap_at = settings.find(cap_line);
    ASSERT_NE(cap_at, std::string::npos);
    settings.replace(cap_at, cap_line.size(), "per_address = 64");
    settings_ = settings;
    write_settings({});
  }
  // Both folders' settings: the sample's, the database, and the [store]
  // settings `changed` gives as name and value.
  void write_settings(const std::vector<std::pair<std::string, std::string>>& changed) {
    std::string settings = settings_;
    for (const auto& [name, value] : changed) {
      size_t at = settings.find("\n" + name + " = ");
      ASSERT_NE(at, std::string::npos) << name;
      size_t end = settings.find('\n', at + 1);
      settings.replace(at + 1, end - at - 1, name + " = " + value);
    }
    std::string store_line = "postgresql = \"" + conninfo_ + "\"\n";
    size_t store_at = settings.find("\n[store]\n");
    settings = store_at != std::string::npos ? settings.insert(store_at + 9, store_line)
                                             : settings + "\n[store]\n" + store_line;
    for (const auto& dir : {data_, data_b_}) {
      std::filesystem::create_directories(dir);
      std::ofstream(dir / "quindora.toml") << settings;
    }
  }
  void TearDown() override {
    if (server_b_ && server_b_->running()) {
      EXPECT_EQ(server_b_->stop(SIGTERM), 0);
    }
    E2E::TearDown();
  }
  void start_both() {
    start_server();
    server_b_ = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server_b_->start(QUINDORA_BINARY, data_b_)) << server_b_->error();
  }
  // A client logged on at host A (true) or B, at the host menu.
  TelnetClient& login_at(bool a, const std::string& id, const std::string& password) {
    return login_on(a ? server_->port() : server_b_->port(), id, password);
  }
  TelnetClient& login_on(int port, const std::string& id, const std::string& password) {
    clients_.push_back(std::make_unique<TelnetClient>());
    TelnetClient& c = *clients_.back();
    c.set_window(80, 24);
    EXPECT_TRUE(c.connect(port, Ms(20000)));
    expect(c, "User id (or NEW to sign up): ");
    c.send_line(id);
    expect(c, "Password: ");
    c.send_line(password);
    expect(c, "Your choice: ");
    return c;
  }
  // The manager opens owen's shop "Owen's Books" with a payment and a
  // shipping option and lists it in the mall department BOOKS.
  void open_shop(TelnetClient& boss) {
    say(boss, "M", "Your choice: ");
    say(boss, "O", "MALL MANAGER'S MENU");
    expect(boss, "Your choice: ");
    say(boss, "M", "User id of the shop owner");
    say(boss, "owen", "Create one (");
    say(boss, "Y", "SHOP WORKSHOP");
    expect(boss, "Your choice: ");
    walk(boss, {"A", "1", "Owen's Books", "X", "P", "1", "1", "N", "2", "Purchase Order", "N", "X",
                "S", "1", "Ground", "5", "X"});
    say(boss, "X", "Your choice: ");
    say(boss, "O", "Your choice: ");
    say(boss, "C", "Mall department code");
    say(boss, "BOOKS", "Create it (");
    say(boss, "Y", "Name of the new mall department: ");
    say(boss, "Books and Maps", "Mall department code");
    say(boss, "X", "Manager's menu");
    walk(boss, {"L", "BOOKS"});
    say(boss, "owen", "Add it (");
    std::string added = say(boss, "Y", "User id of the shop");
    EXPECT_NE(added.find("The shop has been added"), std::string::npos) << added;
  }
  // The owner adds item B300, with `stock` on hand when it is 0 or more,
  // and goes back to the host menu.
  void add_item(TelnetClient& owen, int stock = -1) {
    say(owen, "M", "Your choice: ");
    say(owen, "O", "SHOP WORKSHOP");
    expect(owen, "Your choice: ");
    say(owen, "I", "Item code");
    say(owen, "B300", "Add it (");
    walk(owen, {"Y", "1", "Atlas of the Sea", "2", "2,8", "6", "19.95"});
    if (stock >= 0) {
      say(owen, "8", "On hand");
      say(owen, std::to_string(stock), "Stock         : " + std::to_string(stock));
    }
    say(owen, "N", "Item code");
    say(owen, "X", "workshop");
    say(owen, "X", "Your choice: ");
    say(owen, "X", "Host menu");
    expect(owen, "Your choice: ");
  }
  // The shopper, at the host menu, puts two of the item in the cart and
  // stands at the cart's menu.
  void fill_cart(TelnetClient& c) {
    say(c, "M", "Your choice: ");
    say(c, "L", "department number");
    say(c, "1", "shop number");
    say(c, "1", "Your choice: ");
    say(c, "B", "item number");
    say(c, "1", "Put this item in your cart (");
    say(c, "Y", "How many of Atlas of the Sea");
    say(c, "2", "Put this in your cart (");
    say(c, "Y", "Added to your cart.");
    say(c, "X", "(B,G,F,?,X): ");
    say(c, "X", "YOUR CART");
    expect(c, "Your choice: ");
  }
  // From the cart's menu, pays by card and orders; the text after the
  // order. The shopper is back at the host menu.
  std::string check_out(TelnetClient& c, const std::string& name,
                        const std::function<void()>& before_placing = {}) {
    std::string placed = to_the_till(c, name, before_placing);
    EXPECT_NE(placed.find("Thank you!"), std::string::npos) << placed;
    EXPECT_NE(placed.find("Your choice: "), std::string::npos) << placed;
    say(c, "X", "Your choice: ");
    say(c, "X", "Host menu");
    expect(c, "Your choice: ");
    return placed;
  }
  // The same up to the answer to placing the order, whatever it is: all
  // that came up to the next prompt.
  std::string to_the_till(TelnetClient& c, const std::string& name,
                          const std::function<void()>& before_placing = {}) {
    std::string totals = to_placing(c, name);
    EXPECT_NE(totals.find("44.90"), std::string::npos) << totals;
    if (before_placing) before_placing();
    say(c, "Y", "Watch the order form");
    c.send_line("N");
    std::string placed = c.expect_prompt();
    EXPECT_FALSE(c.timed_out()) << placed;
    return placed;
  }
  // From the cart to the question whether to place the order; the totals
  // shown before it.
  std::string to_placing(TelnetClient& c, const std::string& name) {
    say(c, "T", "Billing name: ");
    walk(c, {name, "2 Elm St", "Springfield", "IL", "62701"});
    say(c, "", "Is this correct (");
    say(c, "Y", "Ship to this address (");
    say(c, "Y", "Payment option number");
    say(c, "1", "VISA number: ");
    say(c, "4111 1111 1111 1111", "Expiry date");
    say(c, "12/39", "Name on the card");
    say(c, "", "Is that right (");
    say(c, "Y", "Shipping option number");
    return say(c, "1", "place the order (");
  }
  // Waits until the query on the shared database returns a row (the other
  // hosts are told of sessions without the host waiting for it).
  bool until_row(const std::string& sql) {
    PGconn* db = PQconnectdb(conninfo_.c_str());
    bool found = false;
    for (int tries = 0; tries < 100000 && !found && PQstatus(db) == CONNECTION_OK; ++tries) {
      PGresult* res = PQexec(db, sql.c_str());
      found = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0;
      PQclear(res);
    }
    PQfinish(db);
    return found;
  }
  // Runs `sql` on the test's own session on the shared database (opened
  // at its first use), which must take it; its first value, else "".
  std::string exec(const std::string& sql) {
    if (!db_) db_.reset(PQconnectdb(conninfo_.c_str()));
    EXPECT_EQ(PQstatus(db_.get()), CONNECTION_OK) << PQerrorMessage(db_.get());
    PGresult* res = PQexec(db_.get(), sql.c_str());
    ExecStatusType st = PQresultStatus(res);
    std::string value = st == PGRES_TUPLES_OK && PQntuples(res) > 0 ? PQgetvalue(res, 0, 0) : "";
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK)
        << sql << PQerrorMessage(db_.get());
    PQclear(res);
    return value;
  }
  // From now on the commit of a transaction that made `event` (INSERT,
  // DELETE) on record file `table` waits, a deferred trigger taking the
  // advisory lock (7, 7) at COMMIT, while the test holds that lock.
  void hold_commits(const char* event, const char* table) {
    exec(
        "CREATE FUNCTION held_commit() RETURNS trigger LANGUAGE plpgsql AS"
        " $$ BEGIN PERFORM pg_advisory_xact_lock_shared(7, 7); RETURN NULL; END $$");
    exec(std::string("CREATE CONSTRAINT TRIGGER held_commit AFTER ") + event + " ON \"" + table +
         "\" DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held_commit()");
  }
  std::unique_ptr<PGconn, void (*)(PGconn*)> db_{nullptr, PQfinish};
  std::string conninfo_;
  std::string settings_;
  std::filesystem::path data_b_;
  std::unique_ptr<ServerProcess> server_b_;
};

// A call waiting on the database holds up neither the host's loop nor
// anyone else's typing, and its answer goes out only once it committed.
TEST_F(TwoHosts, ACallWaitingOnTheDatabaseLeavesTheLoopFreeAndAnswersAfterItsCommit) {
  // The test holds the lock as long as it needs.
  write_settings({{"lock_timeout_seconds", "0"}, {"statement_timeout_seconds", "0"}});
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  start_server();
  clients_.push_back(std::make_unique<TelnetClient>());
  TelnetClient& other = *clients_.back();
  ASSERT_TRUE(other.connect(server_->port(), Ms(20000)));
  expect(other, "User id (or NEW to sign up): ");
  TelnetClient& boss = login_at(true, "boss", "boss-password");
  say(boss, "M", "Your choice: ");
  say(boss, "O", "MALL MANAGER'S MENU");
  expect(boss, "Your choice: ");
  say(boss, "C", "Mall department code");
  say(boss, "TOYS", "Create it (");
  say(boss, "Y", "Name of the new mall department: ");

  // The new department's commit waits for a lock the test holds: a
  // deferred trigger takes it at COMMIT.
  hold_commits("INSERT", "kovdep.dat");
  const char* departments = "SELECT count(*) FROM \"kovdep.dat\"";
  std::string before = exec(departments);
  exec("SELECT pg_advisory_lock(7, 7)");
  boss.send_line("Toys and Games");
  ASSERT_TRUE(
      until_row("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                " AND classid = 7 AND objid = 7"));

  // Meanwhile the host echoes another user's typing and answers telnet.
  other.send_raw("ab");
  expect(other, "ab");
  ASSERT_TRUE(other.sync());
  boss.drain();
  EXPECT_EQ(boss.pending().find("Mall department code"), std::string::npos) << boss.pending();
  EXPECT_EQ(exec(departments), before);

  exec("SELECT pg_advisory_unlock(7, 7)");
  expect(boss, "Mall department code");
  EXPECT_EQ(exec(departments), std::to_string(std::stoi(before) + 1));
  // The line typed while the call waited is taken in its turn.
  other.send_line("");
  expect(other, "Password: ");
}

// The database ends the host's sessions while an order's COMMIT waits: the
// host reconnects, runs the call again, and the order is filed once, its
// shopper still on line and told nothing of it.
TEST_F(TwoHosts, ASessionLostMidOrderIsResumedAndTheOrderFiledOnce) {
  write_settings({{"lock_timeout_seconds", "0"}, {"statement_timeout_seconds", "0"}});
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  add_user("sue", "sue-password");
  start_server();
  open_shop(login_at(true, "boss", "boss-password"));
  add_item(login_at(true, "owen", "owen-password"));
  TelnetClient& sue = login_at(true, "sue", "sue-password");
  fill_cart(sue);

  hold_commits("INSERT", "kovpnd.dat");
  // The form's commit waits for the lock; meanwhile its session ends.
  std::thread cutter;
  bool cut = false;
  std::string placed = check_out(sue, "Sue Shopper", [&] {
    std::promise<void> locked;
    cutter = std::thread([&] {
      std::unique_ptr<PGconn, void (*)(PGconn*)> own(PQconnectdb(conninfo_.c_str()), PQfinish);
      auto value = [&](const char* sql) {
        PGresult* res = PQexec(own.get(), sql);
        std::string v = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0
                            ? PQgetvalue(res, 0, 0)
                            : "";
        PQclear(res);
        return v;
      };
      (void)value("SELECT pg_advisory_lock(7, 7)");
      locked.set_value();
      if (!until_row("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                     " AND classid = 7 AND objid = 7")) {
        return;
      }
      // The store's, its sync's and the link's.
      cut = value(
                "SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
                " WHERE application_name LIKE 'quindora %'"
                " AND datname = current_database()") == "3";
      (void)value("SELECT pg_advisory_unlock(7, 7)");
    });
    locked.get_future().wait();
  });
  cutter.join();
  EXPECT_TRUE(cut);
  EXPECT_NE(placed.find("Your order number is 1."), std::string::npos) << placed;
  EXPECT_EQ(placed.find("try again"), std::string::npos) << placed;
  EXPECT_EQ(exec("SELECT count(*) FROM \"kovpnd.dat\""), "0");
  EXPECT_EQ(exec("SELECT count(*) FROM \"kovodr.dat\""), "0");
  RunResult list = cli({"mail", "list", "owen"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("Order 1 from Owen's Books"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Order 2 "), std::string::npos) << list.out;
  // The link is back, sue on line there still, and her session goes on.
  EXPECT_TRUE(
      until_row("SELECT 1 FROM pg_stat_activity WHERE application_name = 'quindora link'"
                " AND datname = current_database()"));
  EXPECT_EQ(exec("SELECT count(*) FROM link_users WHERE user_key = 'sue'"), "1");
  say(sue, "M", "Your choice: ");
  EXPECT_TRUE(server_->running());
}

TEST_F(TwoHosts, ShopMadeOnOneStockedOnTheOtherOrderedAndTheOwnerToldAcross) {
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  add_user("sue", "sue-password");
  start_both();

  TelnetClient& boss = login_at(true, "boss", "boss-password");
  open_shop(boss);
  TelnetClient& owen = login_at(false, "owen", "owen-password");
  add_item(owen);
  // One user, one host at a time: owen is on line at B.
  {
    clients_.push_back(std::make_unique<TelnetClient>());
    TelnetClient& again = *clients_.back();
    ASSERT_TRUE(again.connect(server_->port(), Ms(20000)));
    expect(again, "User id (or NEW to sign up): ");
    again.send_line("owen");
    expect(again, "Password: ");
    again.send_line("owen-password");
    expect(again, "That user is already on line.");
  }

  TelnetClient& sue = login_at(true, "sue", "sue-password");
  fill_cart(sue);
  // B starts again meanwhile: A is live, so B's start-up must leave sue's
  // cart alone.
  ASSERT_EQ(server_b_->stop(SIGTERM), 0);
  server_b_ = std::make_unique<ServerProcess>();
  ASSERT_TRUE(server_b_->start(QUINDORA_BINARY, data_b_)) << server_b_->error();
  TelnetClient& owen_again = login_at(false, "owen", "owen-password");
  std::string placed = check_out(sue, "Sue Shopper");
  EXPECT_NE(placed.find("Your order number is 1."), std::string::npos) << placed;
  // The owner, on line at the other host, is told between lines ...
  expect(owen_again, "A new order for your shop has arrived by e-mail.");
  // ... and has the mail there, with the form that host A wrote: read at
  // either host with the shared key.
  std::string list = say(owen_again, "E", "Number to read");
  say(owen_again, "X", "Your choice: ");
  EXPECT_NE(list.find("from sue          Order 1 from Owen's Books"), std::string::npos) << list;
  for (const auto& dir : {data_b_, data_}) {
    RunResult show =
        run_program({QUINDORA_BINARY, "mail", "show", "owen", "1", "--data", dir.string()});
    ASSERT_EQ(show.exit_code, 0) << show.err;
    for (const char* part : {"From:    sue", "ORDER FORM", "Atlas of the Sea", "ORDER TOTAL"}) {
      EXPECT_NE(show.out.find(part), std::string::npos) << part << "\n" << show.out;
    }
  }
  // Neither folder holds it as a file.
  for (const auto& dir : {data_, data_b_}) EXPECT_FALSE(std::filesystem::exists(dir / "EMAIL"));
}

// While the shopper stands at the last step of checkout with her card
// typed, no value of any table of the shared database holds the card's
// number or expiry, as text or as bytes: the other hosts are shown where
// she is, not her session. Every step after the card was typed changed her
// session and the host sends one statement at a time, so what the card's
// step sent is in by then.
TEST_F(TwoHosts, NoTableHoldsATypedCardDuringCheckout) {
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  add_user("sue", "sue-password");
  start_both();
  open_shop(login_at(true, "boss", "boss-password"));
  add_item(login_at(true, "owen", "owen-password"));
  TelnetClient& sue = login_at(true, "sue", "sue-password");
  fill_cart(sue);
  std::vector<std::string> found;
  check_out(sue, "Sue Shopper", [&] {
    ASSERT_TRUE(until_row("SELECT 1 FROM link_sessions WHERE user_id = 'sue' AND in_module"));
    PGconn* db = PQconnectdb(conninfo_.c_str());
    ASSERT_EQ(PQstatus(db), CONNECTION_OK) << PQerrorMessage(db);
    PGresult* tables = PQexec(db,
                              "SELECT quote_ident(table_schema) || '.' || quote_ident(table_name)"
                              " FROM information_schema.tables WHERE table_type = 'BASE TABLE'"
                              " AND table_schema NOT IN ('pg_catalog', 'information_schema')");
    ASSERT_EQ(PQresultStatus(tables), PGRES_TUPLES_OK) << PQerrorMessage(db);
    EXPECT_GT(PQntuples(tables), 3);
    // A row as text shows its bytea values in hex.
    const char* const secrets[] = {"4111111111111111", "34313131313131313131313131313131", "12/39",
                                   "31322f3339"};
    for (int i = 0; i < PQntuples(tables); ++i) {
      std::string table = PQgetvalue(tables, i, 0);
      for (const char* secret : secrets) {
        const char* params[] = {secret};
        std::string sql = "SELECT count(*) FROM " + table + " r WHERE strpos(r::text, $1) > 0";
        PGresult* hits = PQexecParams(db, sql.c_str(), 1, nullptr, params, nullptr, nullptr, 0);
        EXPECT_EQ(PQresultStatus(hits), PGRES_TUPLES_OK) << table << PQerrorMessage(db);
        if (PQresultStatus(hits) == PGRES_TUPLES_OK && std::string(PQgetvalue(hits, 0, 0)) != "0")
          found.push_back(table + " holds " + secret);
        PQclear(hits);
      }
    }
    PQclear(tables);
    PQfinish(db);
  });
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

TEST_F(TwoHosts, OrdersOnBothHostsAtOnceAreNumberedWithoutGapsOrRepeats) {
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  constexpr int kShoppers = 16;
  for (int i = 0; i < kShoppers; ++i)
    add_user("s" + std::to_string(i), "password-" + std::to_string(i));
  start_both();
  open_shop(login_at(true, "boss", "boss-password"));
  add_item(login_at(false, "owen", "owen-password"));

  // Each shopper on a thread of its own, half on each host, all at once.
  std::vector<TelnetClient*> shoppers;
  for (int i = 0; i < kShoppers; ++i) {
    shoppers.push_back(
        &login_at(i % 2 == 0, "s" + std::to_string(i), "password-" + std::to_string(i)));
  }
  std::vector<std::string> placed(kShoppers);
  std::vector<std::thread> threads;
  // Every shopper says yes to placing the order at once, so that both
  // hosts take orders for the one shop side by side.
  std::barrier all_at_the_till(kShoppers);
  for (int i = 0; i < kShoppers; ++i) {
    threads.emplace_back([&, i] {
      TelnetClient& c = *shoppers[static_cast<size_t>(i)];
      fill_cart(c);
      placed[static_cast<size_t>(i)] =
          check_out(c, "S" + std::to_string(i), [&] { all_at_the_till.arrive_and_wait(); });
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<int> numbers;
  for (const std::string& text : placed) {
    size_t at = text.find("Your order number is ");
    ASSERT_NE(at, std::string::npos) << text;
    numbers.insert(std::atoi(text.c_str() + at + 21));
    EXPECT_EQ(text.find("try again"), std::string::npos) << "a retry showed:\n" << text;
  }
  std::set<int> want;
  for (int n = 1; n <= kShoppers; ++n) want.insert(n);
  EXPECT_EQ(numbers, want);
  // Calls that met the other host's and ran again are no failures.
  for (const auto& dir : {data_, data_b_}) {
    std::ifstream log(dir / "audit.log");
    for (std::string line; std::getline(log, line);) {
      for (const char* failure : {"could not", "did not commit"}) {
        EXPECT_EQ(line.find(failure), std::string::npos) << line;
      }
    }
  }
  // The owner has one mail per order, each naming its own number, and its
  // form whole, the same at both hosts whichever took it.
  RunResult list = cli({"mail", "list", "owen"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  for (int n = 1; n <= kShoppers; ++n) {
    std::string topic = "Order " + std::to_string(n) + " from Owen's Books";
    EXPECT_NE(list.out.find(topic), std::string::npos) << topic << "\n" << list.out;
  }
  std::set<std::string> billed;
  for (int m = 1; m <= kShoppers; ++m) {
    std::string shown[2];
    for (int host = 0; host < 2; ++host) {
      RunResult show = run_program({QUINDORA_BINARY, "mail", "show", "owen", std::to_string(m),
                                    "--data", (host == 0 ? data_ : data_b_).string()});
      ASSERT_EQ(show.exit_code, 0) << show.err;
      shown[host] = show.out;
    }
    EXPECT_EQ(shown[0], shown[1]) << "mail " << m;
    EXPECT_NE(shown[0].find("ORDER TOTAL"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("Atlas of the Sea"), std::string::npos) << shown[0];
    size_t to = shown[0].find("BILL TO");
    ASSERT_NE(to, std::string::npos) << shown[0];
    billed.insert(shown[0].substr(shown[0].find('\n', to) + 1, 3));
  }
  EXPECT_EQ(billed.size(), static_cast<size_t>(kShoppers)) << "every form its own shopper's";
}

// The last two of an item in two carts at two hosts, ordered at once: one
// order takes them, the other shopper is told they ran out and has no
// order filed; the stock is what the one order left.
TEST_F(TwoHosts, TheLastOnesOrderedOnBothHostsAtOnceMakeOneOrder) {
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  add_user("sue", "sue-password");
  add_user("tom", "tom-password");
  start_both();
  open_shop(login_at(true, "boss", "boss-password"));
  add_item(login_at(false, "owen", "owen-password"), 2);
  TelnetClient* shoppers[] = {&login_at(true, "sue", "sue-password"),
                              &login_at(false, "tom", "tom-password")};
  std::string answers[2];
  std::barrier both_at_the_till(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      TelnetClient& c = *shoppers[i];
      fill_cart(c);  // two each: both fit while nothing is ordered
      answers[i] =
          to_the_till(c, i == 0 ? "Sue" : "Tom", [&] { both_at_the_till.arrive_and_wait(); });
    });
  }
  for (std::thread& t : threads) t.join();
  int placed = 0, refused = 0;
  for (const std::string& a : answers) {
    if (a.find("Your order number is 1.") != std::string::npos) ++placed;
    if (a.find("Sorry, Atlas of the Sea has run out: 0 left.") != std::string::npos &&
        a.find("Thank you!") == std::string::npos)
      ++refused;
  }
  EXPECT_EQ(placed, 1) << answers[0] << "\n----\n" << answers[1];
  EXPECT_EQ(refused, 1) << answers[0] << "\n----\n" << answers[1];
  RunResult list = cli({"mail", "list", "owen"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("Order 1 from Owen's Books"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Order 2 from"), std::string::npos) << list.out;
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo_.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(db.get()), CONNECTION_OK);
  PGresult* res = PQexec(db.get(),
                         "SELECT get_byte(rec, 74) + 256 * get_byte(rec, 75),"
                         " get_byte(rec, 78) + 256 * get_byte(rec, 79) FROM \"kovstk.dat\"");
  ASSERT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(db.get());
  ASSERT_EQ(PQntuples(res), 1);
  EXPECT_STREQ(PQgetvalue(res, 0, 0), "0") << "on hand";
  EXPECT_STREQ(PQgetvalue(res, 0, 1), "2") << "taken";
  PQclear(res);
}

TEST_F(TwoHosts, DeletingADepartmentInUseAtTheOtherHostWarns) {
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  add_user("sue", "sue-password");
  start_both();
  open_shop(login_at(true, "boss", "boss-password"));
  TelnetClient& owen = login_at(true, "owen", "owen-password");
  say(owen, "M", "Your choice: ");
  say(owen, "O", "SHOP WORKSHOP");
  expect(owen, "Your choice: ");
  say(owen, "D", "department to add or delete");
  auto add_toys = [&] {
    say(owen, "TOYS", "Add it (");
    say(owen, "Y", "Name of the new department: ");
    say(owen, "Toys", "department to add or delete");
  };
  add_toys();
  // The shopper, at the other host, chooses the shop's second department.
  TelnetClient& sue = login_at(false, "sue", "sue-password");
  say(sue, "M", "Your choice: ");
  say(sue, "L", "department number");
  say(sue, "1", "shop number");
  say(sue, "1", "department number");
  say(sue, "2", "Your choice: ");
  // Her session's department code is TOYS for the other hosts.
  ASSERT_TRUE(
      until_row("SELECT 1 FROM link_sessions WHERE user_id = 'sue' AND in_module"
                " AND substring(session FROM " +
                std::to_string(offsetof(records::Session, department_code) -
                               offsetof(records::Session, shop_key) + 1) +
                " FOR 5) = 'TOYS\\000'::bytea"));
  say(owen, "TOYS", "Delete this department (");
  std::string warned = say(owen, "Y", "department to add or delete");
  EXPECT_NE(warned.find("department Toys is in use by sue."), std::string::npos) << warned;
  // Once she has left the mall, nobody is in it.
  add_toys();
  say(sue, "X", "Your choice: ");
  say(sue, "X", "Host menu");
  expect(sue, "Your choice: ");
  ASSERT_TRUE(
      until_row("SELECT 1 WHERE NOT EXISTS (SELECT 1 FROM link_sessions WHERE user_id = 'sue')"));
  say(owen, "TOYS", "Delete this department (");
  std::string deleted = say(owen, "Y", "department to add or delete");
  EXPECT_NE(deleted.find("Department deleted."), std::string::npos) << deleted;
  EXPECT_EQ(deleted.find("in use"), std::string::npos) << deleted;
}

TEST_F(TwoHosts, WhoAndBroadcastSpanTheHostsAndAKilledHostsUsersGo) {
  add_user("alice", "alice-password");
  add_user("bob", "bob-password");
  start_both();
  TelnetClient& alice = login_at(true, "alice", "alice-password");
  TelnetClient& bob = login_at(false, "bob", "bob-password");
  RunResult who = cli({"who"});
  EXPECT_NE(who.out.find("alice\tchannel 0\tfrom 127.0.0.1"), std::string::npos) << who.out;
  EXPECT_NE(who.out.find("bob\tchannel 0\tfrom 127.0.0.1"), std::string::npos) << who.out;
  std::string menu = say(alice, "W", "Your choice: ");
  EXPECT_NE(menu.find("bob"), std::string::npos) << menu;

  RunResult sent = cli({"broadcast", "Closing at five"});
  EXPECT_EQ(sent.out, "sent to 2 users on line\n") << sent.err;
  expect(alice, "From the sysop: Closing at five");
  expect(bob, "From the sysop: Closing at five");

  // B dies without a word: once its lease is gone, bob is on line nowhere.
  server_b_->stop(SIGKILL);
  bool gone = false;
  for (int tries = 0; tries < 1000 && !gone; ++tries) {
    gone = cli({"who"}).out.find("bob") == std::string::npos;
  }
  EXPECT_TRUE(gone) << cli({"who"}).out;
  login_at(true, "bob", "bob-password");
  EXPECT_NE(cli({"who"}).out.find("bob\tchannel 1"), std::string::npos);
}

// A host killed while a shopper's order form is half written and another's
// cart is full: the live host, going by its own clock, finishes the form
// and empties the carts once the dead one has stayed gone past the grace,
// and its users may log on again with nothing of it waiting.
TEST_F(TwoHosts, AKilledHostsFormIsFinishedAndItsCartsEmptiedByTheOther) {
  // The held commit below must wait as long as it takes.
  write_settings({{"lock_timeout_seconds", "0"}, {"statement_timeout_seconds", "0"}});
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password");
  add_user("sue", "sue-password");
  add_user("dave", "dave-password");
  start_server();
  InProcessServer b;
  std::string error;
  ASSERT_TRUE(b.start(data_b_, &error, true)) << error;
  open_shop(login_at(true, "boss", "boss-password"));
  add_item(login_at(true, "owen", "owen-password"));
  TelnetClient& dave = login_at(true, "dave", "dave-password");
  fill_cart(dave);
  TelnetClient& sue = login_at(true, "sue", "sue-password");
  fill_cart(sue);

  // The call that closes the form (and deletes its pending record) waits
  // at its commit, every line before it committed.
  hold_commits("DELETE", "kovpnd.dat");
  exec("SELECT pg_advisory_lock(7, 7)");
  to_placing(sue, "Sue Shopper");
  say(sue, "Y", "Watch the order form");
  sue.send_line("N");
  ASSERT_TRUE(
      until_row("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
                " AND classid = 7 AND objid = 7"));
  EXPECT_EQ(exec("SELECT count(*) FROM \"kovpnd.dat\""), "1");
  EXPECT_NE(exec("SELECT count(*) FROM \"kovodr.dat\""), "0");

  server_->stop(SIGKILL);
  // The waiting backend would commit once let go, not knowing its host is
  // gone; keepalives end it in production.
  exec(
      "SELECT pg_terminate_backend(pid, 10000) FROM pg_locks WHERE locktype = 'advisory'"
      " AND NOT granted AND classid = 7 AND objid = 7");
  exec("DROP TRIGGER held_commit ON \"kovpnd.dat\"");
  exec("SELECT pg_advisory_unlock(7, 7)");
  // A's link is gone once only B's is left.
  ASSERT_TRUE(
      until_row("SELECT 1 WHERE (SELECT count(*) FROM pg_stat_activity WHERE"
                " application_name = 'quindora link' AND datname = current_database()) = 1"));
  EXPECT_EQ(exec("SELECT count(*) FROM link_users"), "4");
  // dave logs on at B before the grace is out: his cart from A goes then.
  const std::string dave_lines =
      "SELECT count(*) FROM \"kovodr.dat\" WHERE encode(substring(rec from 1 for 5), 'escape')"
      " = 'dave\\000'";
  EXPECT_EQ(exec(dave_lines), "1");
  login_on(b.port(), "dave", "dave-password");
  EXPECT_EQ(exec(dave_lines), "0");

  // B's clock, a second at a time: nothing before the grace, all by 10 s.
  int seconds = 0;
  auto left = [&] {
    return exec(
        "SELECT (SELECT count(*) FROM \"kovpnd.dat\") + (SELECT count(*) FROM"
        " \"kovodr.dat\") + (SELECT count(*) FROM link_users WHERE user_key <> 'dave')");
  };
  for (; seconds < 30 && left() != "0"; ++seconds) {
    if (seconds < 3) {
      EXPECT_EQ(exec("SELECT count(*) FROM \"kovpnd.dat\""), "1") << seconds;
    }
    b.advance(Ms(1000));
  }
  EXPECT_LE(seconds, 10);
  std::cout << "finished by host B " << seconds << " s after the kill, by its clock\n";
  EXPECT_EQ(left(), "0");
  EXPECT_EQ(exec("SELECT string_agg(convert_from(user_id, 'UTF8'), ',') FROM on_line"), "dave");
  RunResult list = cli({"mail", "list", "owen"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_NE(list.out.find("Order 1 from Owen's Books"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Order 2 "), std::string::npos) << list.out;
  // Whole: closed with its totals.
  RunResult orders = cli({"orders", "export", "--shop", "owen", "--format", "json"});
  EXPECT_NE(orders.out.find("\"shopper\": \"sue\""), std::string::npos) << orders.out;
  EXPECT_NE(orders.out.find("\"total\": 44.90,"), std::string::npos) << orders.out;

  // sue logs on at B: no cart of hers waits there.
  login_on(b.port(), "sue", "sue-password");
  EXPECT_EQ(exec("SELECT count(*) FROM \"kovodr.dat\""), "0");
  EXPECT_EQ(b.stop(), 0);
}

}  // namespace
}  // namespace quindora::testing
