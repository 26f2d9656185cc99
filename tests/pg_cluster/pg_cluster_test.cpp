// The test cluster itself: separate databases, reachable only through its
// socket, run by an unprivileged user, and gone once its owner dies.
#include "support/pg_cluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "support/process.h"

namespace quindora::testing {
namespace {

using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// Folds every outcome into one string that a test can compare: "ok" for a statement without rows,
// the first column of the first row for a query, and "error: " with the server's message
// otherwise. No rows and a NULL value both come back as an empty string, so a caller cannot tell
// these apart.
std::string query(PGconn* conn, const std::string& sql) {
  std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn, sql.c_str()), PQclear);
  ExecStatusType status = PQresultStatus(res.get());
  if (status == PGRES_COMMAND_OK) return "ok";
  if (status != PGRES_TUPLES_OK) return std::string("error: ") + PQerrorMessage(conn);
  return PQntuples(res.get()) > 0 ? PQgetvalue(res.get(), 0, 0) : "";
}

TEST(PgCluster, DatabasesAreSeparateAndOnlyOnTheSocket) {
  PgCluster& cluster = PgCluster::shared();
  ASSERT_TRUE(cluster.ok()) << cluster.error();
  // The same name is asked for twice on purpose: each call must still give a database of its own.
  std::string a = cluster.new_database("first");
  std::string b = cluster.new_database("first");
  ASSERT_FALSE(a.empty()) << cluster.error();
  ASSERT_FALSE(b.empty()) << cluster.error();
  EXPECT_NE(a, b);
  Conn ca(PQconnectdb(a.c_str()), PQfinish), cb(PQconnectdb(b.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(ca.get()), CONNECTION_OK) << PQerrorMessage(ca.get());
  ASSERT_EQ(PQstatus(cb.get()), CONNECTION_OK) << PQerrorMessage(cb.get());
  EXPECT_EQ(query(ca.get(), "CREATE TABLE t (x int)"), "ok");
  EXPECT_EQ(query(ca.get(), "SELECT count(*) FROM pg_tables WHERE tablename = 't'"), "1");
  EXPECT_EQ(query(cb.get(), "SELECT count(*) FROM pg_tables WHERE tablename = 't'"), "0");
  EXPECT_EQ(query(ca.get(), "SHOW listen_addresses"), "");
  std::string socket_dir = query(ca.get(), "SHOW unix_socket_directories");
  EXPECT_EQ(socket_dir.rfind("/tmp/quindora-pg-", 0), 0u) << socket_dir;
  // initdb refuses root: the server's files belong to someone else then.
  struct stat st {};
  ASSERT_EQ(stat(query(ca.get(), "SHOW data_directory").c_str(), &st), 0);
  if (geteuid() == 0) {
    EXPECT_NE(st.st_uid, 0u);
  }
}

TEST(PgCluster, StopsWhenItsOwnerIsKilled) {
  pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    // If the test dies before it kills this child, the kernel does so; otherwise the child would
    // pause for ever and keep the cluster's owner alive.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    while (true) pause();
  }
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quindora-pg-owned-" + std::to_string(getpid()));
  RunResult r = run_program(
      {QUINDORA_PG_TOOL, "start", "--owner", std::to_string(owner), "--out", file.string()}, {},
      Ms(180000));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string conninfo;
  {
    std::ifstream in(file);
    std::getline(in, conninfo);
  }
  std::filesystem::remove(file);
  ASSERT_EQ(conninfo.rfind("host=", 0), 0u) << conninfo;
  // Takes the value of host: in "host=/tmp/x port=1" the space is at 11, so 11 - 5 = 6 characters
  // from 5 on give "/tmp/x".
  std::filesystem::path dir = conninfo.substr(5, conninfo.find(' ') - 5);
  std::string probe = conninfo + " dbname=postgres";
  EXPECT_EQ(PQping(probe.c_str()), PQPING_OK);
  long dog = 0;
  std::ifstream(dir / "watchdog.pid") >> dog;
  ASSERT_GT(dog, 0);
  // Opened while the watchdog still runs, so that the descriptor stays tied to this process even
  // if its number is used again. It also lets the test wait for a process that need not be its
  // child.
  int dog_fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(dog), 0));
  ASSERT_GE(dog_fd, 0);
  kill(owner, SIGKILL);
  // Until it is reaped, a killed child remains as a zombie and its process number still looks
  // taken.
  waitpid(owner, nullptr, 0);
  // The watchdog ends once the server is down and the folder removed.
  pollfd p{dog_fd, POLLIN, 0};
  // A pidfd turns readable when its process ends; a timeout gives 0 and fails here, before the
  // folder is looked at.
  ASSERT_EQ(poll(&p, 1, 120000), 1);
  close(dog_fd);
  EXPECT_FALSE(std::filesystem::exists(dir));
  EXPECT_EQ(PQping(probe.c_str()), PQPING_NO_RESPONSE);
}

}  // namespace
}  // namespace quindora::testing
