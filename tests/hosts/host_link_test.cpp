// Hosts sharing one database: which is alone, who is on line where, and the
// notices between them, over real connections to the test cluster.
#include "cluster/host_link.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pg_cluster.h"

namespace quindora::server {
namespace {

using testing::PgCluster;

class HostLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PgCluster::shared().ok()) << PgCluster::shared().error();
    db_ = PgCluster::shared().new_database("host_link");
    ASSERT_FALSE(db_.empty()) << PgCluster::shared().error();
  }
  std::unique_ptr<HostLink> host() {
    auto link = std::make_unique<HostLink>();
    std::string error;
    EXPECT_TRUE(link->connect(db_, &error)) << error;
    return link;
  }
  std::unique_ptr<HostLink> joined() {
    auto link = host();
    std::string error;
    EXPECT_TRUE(link->join(&error)) << error;
    return link;
  }
  // The link's session ends as a crashed host's would, and is gone when
  // this returns (a closed connection's locks would go only a little later).
  void end(std::unique_ptr<HostLink>& link) {
    std::string sql =
        "SELECT pg_terminate_backend(" + std::to_string(link->backend_pid()) + ", 60000)";
    PGconn* admin = PQconnectdb(db_.c_str());
    PGresult* res = PQexec(admin, sql.c_str());
    EXPECT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    PQclear(res);
    PQfinish(admin);
    link.reset();
  }
  std::string db_;
};

TEST_F(HostLinkTest, OnlyAHostWithNoOtherLiveIsAlone) {
  EXPECT_FALSE(HostLink::any_host_live(db_));
  auto a = host();
  ASSERT_TRUE(a->claim_alone());
  EXPECT_TRUE(HostLink::any_host_live(db_));
  auto b = host();
  EXPECT_FALSE(b->claim_alone());  // a is starting alone
  std::string error;
  ASSERT_TRUE(a->join(&error)) << error;
  EXPECT_FALSE(b->claim_alone());  // a runs
  ASSERT_TRUE(b->join(&error)) << error;
  EXPECT_NE(a->host_number(), b->host_number());
  end(a);
  EXPECT_FALSE(host()->claim_alone());  // b still runs
  end(b);                               // the lease ends with the connection
  EXPECT_FALSE(HostLink::any_host_live(db_));
  EXPECT_TRUE(host()->claim_alone());
}

TEST_F(HostLinkTest, UsersAreOnLineElsewhereOnlyAtALiveHost) {
  using Claim = HostLink::Claim;
  auto a = joined();
  auto b = joined();
  ASSERT_EQ(a->claim_user({"Alice", 3, "10.0.0.1", 1000}), Claim::kTaken);
  EXPECT_TRUE(b->on_line_elsewhere("ALICE"));
  EXPECT_FALSE(a->on_line_elsewhere("alice"));  // on line here, not elsewhere
  EXPECT_FALSE(b->on_line_elsewhere("bob"));
  EXPECT_EQ(b->claim_user({"alice", 0, "10.0.0.2", 1001}), Claim::kOnLineElsewhere);
  ASSERT_EQ(b->claim_user({"bob", 1, "10.0.0.2", 1002}), Claim::kTaken);
  // Every process sees who is where, joined or not.
  std::vector<HostLink::OnLine> all = host()->on_line();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].user_id, "Alice");
  EXPECT_EQ(all[0].host, a->host_number());
  EXPECT_EQ(all[0].channel, 3);
  EXPECT_EQ(all[0].address, "10.0.0.1");
  EXPECT_EQ(all[0].since, 1000);
  EXPECT_EQ(all[1].user_id, "bob");
  EXPECT_EQ(all[1].host, b->host_number());
  ASSERT_TRUE(a->logged_off("alice"));
  EXPECT_FALSE(b->on_line_elsewhere("alice"));
  EXPECT_FALSE(host()->is_on_line("alice"));
  ASSERT_EQ(a->claim_user({"alice", 0, "", 0}), Claim::kTaken);
  end(a);  // a host that ends without logging anyone off
  EXPECT_FALSE(b->on_line_elsewhere("alice"));
  EXPECT_FALSE(host()->is_on_line("alice"));
  EXPECT_TRUE(host()->is_on_line("BOB"));
  EXPECT_EQ(host()->on_line().size(), 1u);
  // The dead host's row is taken over, and swept by the next to join.
  auto c = joined();
  EXPECT_FALSE(c->on_line_elsewhere("alice"));
  EXPECT_EQ(b->claim_user({"alice", 2, "", 0}), Claim::kTaken);
  EXPECT_TRUE(c->on_line_elsewhere("alice"));
}

TEST_F(HostLinkTest, OfTwoHostsClaimingOneUserAtOnceOnlyOneWins) {
  auto a = joined();
  auto b = joined();
  // Both claims are held up at the table until both are waiting there, then
  // let go together: neither has seen the other's row when it starts.
  PGconn* gate = PQconnectdb(db_.c_str());
  auto exec = [&](const char* sql) {
    PGresult* res = PQexec(gate, sql);
    ExecStatusType status = PQresultStatus(res);
    std::string value = status == PGRES_TUPLES_OK ? PQgetvalue(res, 0, 0) : "";
    EXPECT_TRUE(status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) << PQerrorMessage(gate);
    PQclear(res);
    return value;
  };
  exec("BEGIN");
  exec("LOCK TABLE link_users IN SHARE ROW EXCLUSIVE MODE");
  HostLink::Claim got_a{}, got_b{};
  std::thread ta([&] { got_a = a->claim_user({"carol", 0, "", 0}); });
  std::thread tb([&] { got_b = b->claim_user({"Carol", 0, "", 0}); });
  while (exec("SELECT count(*) FROM pg_locks WHERE relation = 'link_users'::regclass"
              " AND NOT granted") != "2") {
  }
  exec("COMMIT");
  ta.join();
  tb.join();
  PQfinish(gate);
  EXPECT_NE(got_a, HostLink::Claim::kFailed);
  EXPECT_NE(got_b, HostLink::Claim::kFailed);
  EXPECT_NE(got_a, got_b) << "one taken, the other refused";
  std::vector<HostLink::OnLine> all = host()->on_line();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].host, got_a == HostLink::Claim::kTaken ? a->host_number() : b->host_number());
}

TEST_F(HostLinkTest, SessionsShownAreSeenByTheOtherLiveHostsUntilTheyGo) {
  auto a = joined();
  auto b = joined();
  std::string bytes("\x00\xffTOYS\x00\x01", 8);
  ASSERT_TRUE(a->publish_sessions({{4, "sue", true, false, bytes}, {7, "Ann", false, true, "x"}}));
  // Sent without waiting: what changes meanwhile follows in one more.
  ASSERT_TRUE(a->publish_sessions({{7, "Ann", false, true, "y"}}));
  ASSERT_TRUE(a->flush_sessions());
  EXPECT_TRUE(a->sessions_elsewhere().empty()) << "a host's own are not elsewhere";
  std::vector<HostLink::Session> seen = b->sessions_elsewhere();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].channel, 4);
  EXPECT_EQ(seen[0].user_id, "sue");
  EXPECT_TRUE(seen[0].in_module);
  EXPECT_FALSE(seen[0].in_editor);
  EXPECT_EQ(seen[0].bytes, bytes);
  EXPECT_EQ(seen[1].user_id, "Ann");
  EXPECT_TRUE(seen[1].in_editor);
  EXPECT_EQ(seen[1].bytes, "y");
  // Only where it is changes (no byte does), beside a change of bytes.
  ASSERT_TRUE(a->publish_sessions({{7, "Ann", true, false, "y"}, {4, "sue", true, false, bytes}}));
  ASSERT_TRUE(
      a->publish_sessions({{4, "sue", true, false, std::string(bytes).replace(2, 4, "BOOK")}}));
  ASSERT_TRUE(a->flush_sessions());
  seen = b->sessions_elsewhere();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].bytes, std::string(bytes).replace(2, 4, "BOOK"));
  EXPECT_TRUE(seen[1].in_module);
  EXPECT_FALSE(seen[1].in_editor);
  EXPECT_EQ(seen[1].bytes, "y");
  // Changed, and gone.
  ASSERT_TRUE(a->publish_sessions({{4, "sue", true, false, "MAIN"}, {7, "", false, false, ""}}));
  ASSERT_TRUE(a->flush_sessions());
  seen = b->sessions_elsewhere();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bytes, "MAIN");
  end(a);
  EXPECT_TRUE(b->sessions_elsewhere().empty()) << "a dead host shows nothing";
}

TEST_F(HostLinkTest, NoticesReachTheOtherHostsOnly) {
  auto a = joined();
  auto b = joined();
  std::string text("\x1b[1mYou have mail\xff\x01 from bob", 27);
  ASSERT_TRUE(a->send_notice("Alice", text));
  EXPECT_FALSE(a->send_notice("alice", std::string(5000, 'x')));  // too long to pass
  std::vector<std::pair<std::string, std::string>> got;
  auto take = [&](std::string_view user, std::string_view t) { got.emplace_back(user, t); };
  while (got.empty()) {
    pollfd p{b->socket(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1);
    ASSERT_TRUE(b->take_notices(take));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "Alice");
  EXPECT_EQ(got[0].second, text);
  // The sender never hears its own: only b's notice comes back to a.
  ASSERT_TRUE(b->send_notice("carol", "hello"));
  got.clear();
  while (got.empty()) {
    pollfd p{a->socket(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1);
    ASSERT_TRUE(a->take_notices(take));
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "carol");
  // Notices that came in during a query of its own wake the owner.
  bool woken = false;
  b->on_pending([&] { woken = true; });
  ASSERT_TRUE(a->send_notice("dave", "hi"));
  while (!woken) {
    pollfd p{b->socket(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 60000), 1);
    EXPECT_FALSE(b->on_line_elsewhere("nobody"));  // a query reads the socket
  }
  got.clear();
  ASSERT_TRUE(b->take_notices(take));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "dave");
  // A broadcast from a process that never joined reaches every host, and
  // only as a broadcast.
  ASSERT_TRUE(host()->broadcast("Closing at five"));
  for (auto* link : {a.get(), b.get()}) {
    std::vector<std::string> lines;
    got.clear();
    while (lines.empty()) {
      pollfd p{link->socket(), POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 60000), 1);
      ASSERT_TRUE(link->take_notices(take, [&](std::string_view t) { lines.emplace_back(t); }));
    }
    EXPECT_EQ(lines, std::vector<std::string>{"Closing at five"});
    EXPECT_TRUE(got.empty());
  }
}

}  // namespace
}  // namespace quindora::server
