// A libpq connection for the PostgreSQL store: statements prepared once
// per SQL text and run with binary parameters and results, and a note of
// every failure that came from another transaction (a serialization
// failure, a deadlock, a unique key taken meanwhile, a lock or statement
// wait that ran out of time), which the store
// turns into a call worth running again.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/io_wait.h"

struct pg_conn;
struct pg_result;

namespace quindora::store {

// Parameters of one statement, copied in: bytea, bigint or text each.
class PgArgs {
 public:
  PgArgs& bytes(std::span<const uint8_t> value);
  PgArgs& text(std::string_view value);  // stored as bytea: any bytes
  // A text parameter for names the store made itself (ASCII only).
  PgArgs& ascii(std::string_view value);
  PgArgs& integer(int64_t value);
  // SQL NULL, of whatever type the statement takes there.
  PgArgs& null();

  size_t size() const { return values_.size(); }
  const std::string& value(size_t i) const { return values_[i]; }
  unsigned type(size_t i) const { return types_[i]; }
  bool is_null(size_t i) const { return nulls_[i]; }

 private:
  std::vector<std::string> values_;
  std::vector<unsigned> types_;
  std::vector<bool> nulls_;
};

// The result of one statement; empty (not ok) when it could not run.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* res) : res_(res) {}
  ~PgResult();
  PgResult(PgResult&& other) noexcept : res_(other.res_) { other.res_ = nullptr; }
  PgResult& operator=(PgResult&& other) noexcept;
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;

  // Whether the statement completed (with or without rows).
  bool ok() const;
  int rows() const;
  // Rows a write changed (0 for other statements).
  int64_t affected() const;
  // A binary column: raw bytes; valid while the result lives. NULL: empty.
  std::span<const uint8_t> bytes(int row, int column) const;
  std::string text(int row, int column) const;
  bool is_null(int row, int column) const;
  // A binary integer column (2, 4 or 8 bytes; a bool reads as 0 or 1).
  // NULL or anything else reads as 0.
  int64_t integer(int row, int column) const;
  // The five-character error code, empty when none.
  std::string sqlstate() const;

 private:
  pg_result* res_ = nullptr;
};

// Waits until the answer to what was sent on `conn` is whole, on `fd` (its
// socket, or a duplicate named `socket`, see new_socket_id): through the
// running work's IoWait, else in place. False when the connection is lost.
bool await_answer(pg_conn* conn, int fd, uint64_t socket);
// Flushes what was sent on `conn` and reads every answer, as PQexec would:
// the first failure's result, else the last one (owned by the caller; null
// when there is none). Its waits are await_answer's.
pg_result* take_results(pg_conn* conn, int fd, uint64_t socket);

// Connects without blocking the running work's loop (PQconnectPoll, its
// waits await_answer's). libpq's connect_timeout does not bound it; the
// TCP user timeout does. Null, and *error set, when it cannot.
pg_conn* connect_polling(const std::string& conninfo, std::string* error);

class PgConnection {
 public:
  // Connects with a libpq connection string. Null, and *error set, when it
  // cannot.
  static std::unique_ptr<PgConnection> open(const std::string& conninfo, std::string* error);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  // Runs SQL without parameters (one or more statements).
  [[nodiscard]] bool exec(const std::string& sql);
  // Runs `sql` with `args` ($1...), prepared at its first use on this
  // connection; binary results.
  PgResult run(const std::string& sql, const PgArgs& args = {});

  // SQL sent ahead of the next statement, in the same round trip, so that
  // a transaction no statement needs costs nothing: statements of our own
  // (no input) separated by "; ", where a COMMIT ends the implicit
  // transaction of those before it. When it fails, statements are refused
  // until the next defer() or drop_deferred(): they would run outside the
  // transaction.
  void defer(std::string sql);
  bool has_deferred() const { return !deferred_.empty(); }
  void drop_deferred();

  // A transaction is open (or deferred), and whether a statement in it
  // failed, so that it can only be rolled back.
  bool in_transaction() const;
  bool transaction_failed() const;
  // Whether a statement failed because of another transaction since the
  // last clear_conflict().
  bool conflict() const { return conflict_; }
  void clear_conflict() { conflict_ = false; }
  // Whether the session is gone (the server ended it or the network did).
  bool lost() const;
  // From now on a lone SELECT run() outside a transaction that finds the
  // session gone (dropped unseen by a restart or a fail-over) runs once
  // more on a new one: reading twice changes nothing. A run() outside a
  // transaction on a session already found gone makes a new one first. Only for a session
  // that holds nothing between transactions (no lock, no LISTEN).
  void reread_when_lost() { reread_ = true; }
  // Reconnects when the session was lost, without blocking the running
  // work's loop (its waits are await_answer's), trying again with a
  // growing pause for up to kReconnectSeconds. The old session is ended on
  // the server first, should it still live, so that nothing it was sent
  // can commit after the new one looks. Then the statements given to
  // on_connect run. False when no session could be had.
  [[nodiscard]] bool ensure_connected();
  static constexpr int kReconnectSeconds = 30;
  // SQL every new session runs first (session settings), this one now too.
  [[nodiscard]] bool on_connect(std::string sql);
  std::string error() const { return error_; }
  // Adds this connection's round trips to store_round_trips() (store.h).
  void count_round_trips() { counted_ = true; }

 private:
  PgConnection(pg_conn* conn, std::string conninfo) : conn_(conn), conninfo_(std::move(conninfo)) {}
  void note(const PgResult& result);
  PgResult run_once(const std::string& sql, const PgArgs& args);
  // Non-blocking and quiet; notes the session's process and start.
  bool set_up();
  // One connection attempt, waiting as await_answer does. Null on failure.
  pg_conn* connect_once();
  // Pauses the running work (not the loop) for `ms` milliseconds.
  static void pause(int ms);

  // Sends what was deferred, a prepare of `sql` when `name` is new and the
  // statement itself in one pipeline, and reads the statement's answer:
  // failed (and statements refused) when what was deferred failed.
  PgResult run_pipelined(const std::string& sql, const std::string& name, bool prepare,
                         const PgArgs& args);
  // Sends plain SQL and reads its answer.
  PgResult exec_sql(const std::string& sql);
  // Reads the answer to what was sent (see take_results).
  PgResult results();

  pg_conn* conn_;
  std::string conninfo_;
  std::vector<std::string> session_sql_;
  // The session's server process and its start, to end it once lost.
  int pid_ = 0;
  std::string started_;
  uint64_t socket_id_ = new_socket_id();
  std::string deferred_;
  bool refused_ = false;
  bool reread_ = false;
  // The session was between transactions at its last answer: once it is
  // lost, whether a new one may take the next statement.
  bool idle_ = true;
  std::unordered_map<std::string, std::string> prepared_;  // sql -> name
  bool conflict_ = false;
  bool counted_ = false;
  std::string error_;
};

}  // namespace quindora::store
