// The throwaway PostgreSQL cluster tests share, one per test run.
//
//   auto& cluster = quindora::testing::PgCluster::shared();
//   std::string conninfo = cluster.new_database("orders");
//   ASSERT_FALSE(conninfo.empty()) << cluster.error();
//   // conninfo is a libpq connection string naming a new, empty database.
//
// Under ctest the cluster is started once by the pg_cluster_start fixture
// (QUINDORA_PG_CLUSTER_FILE names the file holding its connection string)
// and stopped by pg_cluster_stop; a test binary run by hand starts its own.
// Either way a watchdog stops the server and removes its folder when its
// owner ends, killed or not. Each test makes its own database, so tests run
// in parallel. The server listens only on a Unix socket in its folder.
//
// The host tests run on either store: ctest registers the dialogue and
// end-to-end programs a second time (named "pg.*") with QUINDORA_TEST_PG
// set to the cluster's file, and the test host and the end-to-end fixture
// then put their data folder's store in a database of the cluster
// (test_store_conninfo()).
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace quindora::testing {

class PgCluster {
 public:
  // The run's cluster, started on first use; error() says why when none.
  static PgCluster& shared();

  // Whether the cluster is up.
  bool ok() const { return !base_.empty(); }
  // Why the cluster or the last database could not be made.
  const std::string& error() const { return error_; }
  // The connection string of the server (without dbname).
  const std::string& conninfo() const { return base_; }
  // Creates a new empty database, named after the hint and unique in the
  // run; returns the connection string naming it, empty on failure.
  std::string new_database(std::string_view hint);

 private:
  PgCluster();
  std::mutex mutex_;
  std::string base_, error_;
  unsigned counter_ = 0;
};

// Whether this run's host tests use PostgreSQL (QUINDORA_TEST_PG is set).
bool tests_on_postgresql();
// The PostgreSQL database of the data folder when the tests use it: made
// on the first ask, the same for a host started on the folder again; empty
// on SQLite. Fails the test when the database cannot be made.
std::string test_store_conninfo(const std::filesystem::path& data_dir);

}  // namespace quindora::testing
