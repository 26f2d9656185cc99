#include "support/pg_cluster.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "support/process.h"

namespace quindora::testing {

namespace {

// The first line of the file, when it names a server that answers.
std::string live_conninfo(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!std::getline(in, line) || line.rfind("host=", 0) != 0) return {};
  std::string probe = line + " dbname=postgres";
  return PQping(probe.c_str()) == PQPING_OK ? line : std::string();
}

}  // namespace

PgCluster& PgCluster::shared() {
  static PgCluster cluster;
  return cluster;
}

PgCluster::PgCluster() {
  for (const char* name : {"QUINDORA_PG_CLUSTER_FILE", "QUINDORA_TEST_PG"}) {
    const char* file = std::getenv(name);
    if (file == nullptr || *file == '\0') continue;
    base_ = live_conninfo(file);
    if (!base_.empty()) return;
  }
  // No run-wide cluster: one for this process, which the watchdog stops
  // when the process ends.
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quindora-pg-conninfo-" + std::to_string(getpid()));
  RunResult r = run_program(
      {QUINDORA_PG_TOOL, "start", "--owner", std::to_string(getpid()), "--out", file.string()}, {},
      Ms(180000));
  if (r.exit_code == 0) base_ = live_conninfo(file);
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (base_.empty()) error_ = "no PostgreSQL cluster for the tests: " + r.err;
}

std::string PgCluster::new_database(std::string_view hint) {
  std::lock_guard lock(mutex_);
  if (base_.empty()) return {};
  std::string stem = "t_";
  for (char c : hint.substr(0, 24)) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    stem += plain ? c : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : '_';
  }
  std::string admin = base_ + " dbname=postgres";
  std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(admin.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    error_ = PQerrorMessage(conn.get());
    return {};
  }
  std::random_device random;
  // A process id may come back within one run: a random part and a retry
  // on a taken name keep the names apart.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::string name = stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter_) +
                       "_" + std::to_string(random() % 1000000);
    std::string sql = "CREATE DATABASE " + name;  // only [a-z0-9_]: no quoting needed
    std::unique_ptr<PGresult, decltype(&PQclear)> res(PQexec(conn.get(), sql.c_str()), PQclear);
    if (PQresultStatus(res.get()) == PGRES_COMMAND_OK) return base_ + " dbname=" + name;
    const char* state = PQresultErrorField(res.get(), PG_DIAG_SQLSTATE);
    error_ = PQerrorMessage(conn.get());
    if (state == nullptr || std::string_view(state) != "42P04") return {};
  }
  return {};
}

bool tests_on_postgresql() {
  const char* file = std::getenv("QUINDORA_TEST_PG");
  return file != nullptr && *file != '\0';
}

std::string test_store_conninfo(const std::filesystem::path& data_dir) {
  if (!tests_on_postgresql()) return {};
  // Named in the folder, so that a host started on it again, in this
  // process or another, finds the same database.
  std::filesystem::path file = data_dir / ".test-store";
  {
    std::ifstream in(file);
    std::string line;
    if (std::getline(in, line) && line.rfind("host=", 0) == 0) return line;
  }
  PgCluster& cluster = PgCluster::shared();
  std::string conninfo = cluster.new_database("host");
  if (conninfo.empty()) {
    ADD_FAILURE() << "no PostgreSQL database for the test: " << cluster.error();
    return {};
  }
  std::error_code ec;
  if (!std::filesystem::exists(data_dir, ec)) {
    std::filesystem::create_directories(data_dir, ec);
    std::filesystem::permissions(data_dir, std::filesystem::perms::owner_all, ec);
  }
  std::ofstream(file) << conninfo << "\n";
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  return conninfo;
}

}  // namespace quindora::testing
