// Hosts sharing one database: which is alone, who is on line where, and the
// notices between them, over real connections to the test cluster.
#include "server/host_link.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>

#include <memory>
#include <string>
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
  auto a = joined();
  auto b = joined();
  ASSERT_TRUE(a->logged_on("Alice"));
  EXPECT_TRUE(b->on_line_elsewhere("ALICE"));
  EXPECT_FALSE(a->on_line_elsewhere("alice"));  // on line here, not elsewhere
  EXPECT_FALSE(b->on_line_elsewhere("bob"));
  ASSERT_TRUE(a->logged_off("alice"));
  EXPECT_FALSE(b->on_line_elsewhere("alice"));
  ASSERT_TRUE(a->logged_on("alice"));
  end(a);  // a host that ends without logging anyone off
  EXPECT_FALSE(b->on_line_elsewhere("alice"));
  auto c = joined();  // and its rows are swept by the next to join
  EXPECT_FALSE(c->on_line_elsewhere("alice"));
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
}

}  // namespace
}  // namespace quindora::server
