#include "store/pg/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "store/conninfo.h"
#include "store/io_wait.h"
#include "store/store.h"

namespace quindora::store {

namespace {

constexpr unsigned kByteaOid = 17;
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kTextOid = 25;

// SQLSTATEs that only another transaction causes: running the work again
// may succeed. A unique key taken meanwhile counts, because every unique
// key the store writes was looked for first in the same transaction; so do
// a lock or statement wait cut short by its timeout (a stalled host's locks
// go with its session).
bool from_other_transaction(const std::string& state) {
  return state == "40001" || state == "40P01" || state == "23505" || state == "55P03" ||
         state == "57014";
}

// Written by the store's own thread, read by the metrics listener's.
std::atomic<uint64_t> round_trips{0};

}  // namespace

uint64_t store_round_trips() {
  return round_trips.load(std::memory_order_relaxed);
}

PgArgs& PgArgs::bytes(std::span<const uint8_t> value) {
  values_.emplace_back(reinterpret_cast<const char*>(value.data()), value.size());
  types_.push_back(kByteaOid);
  nulls_.push_back(false);
  return *this;
}

PgArgs& PgArgs::text(std::string_view value) {
  values_.emplace_back(value);
  types_.push_back(kByteaOid);
  nulls_.push_back(false);
  return *this;
}

PgArgs& PgArgs::ascii(std::string_view value) {
  values_.emplace_back(value);
  types_.push_back(kTextOid);
  nulls_.push_back(false);
  return *this;
}

PgArgs& PgArgs::integer(int64_t value) {
  // Binary int8: eight bytes, most significant first.
  auto u = static_cast<uint64_t>(value);
  std::string b(8, '\0');
  for (int i = 7; i >= 0; --i) {
    b[static_cast<size_t>(i)] = static_cast<char>(u & 0xff);
    u >>= 8;
  }
  values_.push_back(std::move(b));
  types_.push_back(kInt8Oid);
  nulls_.push_back(false);
  return *this;
}

PgArgs& PgArgs::null() {
  values_.emplace_back();
  types_.push_back(0);  // unknown: the server infers it
  nulls_.push_back(true);
  return *this;
}

PgResult::~PgResult() {
  if (res_ != nullptr) PQclear(res_);
}

PgResult& PgResult::operator=(PgResult&& other) noexcept {
  if (this != &other) {
    if (res_ != nullptr) PQclear(res_);
    res_ = other.res_;
    other.res_ = nullptr;
  }
  return *this;
}

bool PgResult::ok() const {
  if (res_ == nullptr) return false;
  ExecStatusType s = PQresultStatus(res_);
  return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

int PgResult::rows() const {
  return ok() ? PQntuples(res_) : 0;
}

int64_t PgResult::affected() const {
  if (!ok()) return 0;
  const char* n = PQcmdTuples(res_);
  int64_t v = 0;
  for (; n != nullptr && *n >= '0' && *n <= '9'; ++n) {
    if (v > (INT64_MAX - 9) / 10) break;
    v = v * 10 + (*n - '0');
  }
  return v;
}

std::span<const uint8_t> PgResult::bytes(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0 || column >= PQnfields(res_) ||
      PQgetisnull(res_, row, column)) {
    return {};
  }
  const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(res_, row, column));
  int n = PQgetlength(res_, row, column);
  return {p, static_cast<size_t>(n > 0 ? n : 0)};
}

bool PgResult::is_null(int row, int column) const {
  if (row < 0 || row >= rows() || column < 0 || column >= PQnfields(res_)) return true;
  return PQgetisnull(res_, row, column) != 0;
}

std::string PgResult::text(int row, int column) const {
  std::span<const uint8_t> b = bytes(row, column);
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

int64_t PgResult::integer(int row, int column) const {
  std::span<const uint8_t> b = bytes(row, column);
  if (b.size() != 1 && b.size() != 2 && b.size() != 4 && b.size() != 8) return 0;
  if (b.size() == 1) return b[0] != 0 ? 1 : 0;
  uint64_t u = (b[0] & 0x80) != 0 ? ~uint64_t{0} : 0;  // sign-extend
  for (uint8_t c : b) u = (u << 8) | c;
  return static_cast<int64_t>(u);
}

std::string PgResult::sqlstate() const {
  if (res_ == nullptr) return {};
  const char* s = PQresultErrorField(res_, PG_DIAG_SQLSTATE);
  return s != nullptr ? s : "";
}

namespace {

// A statement's parameters as libpq takes them: binary, typed.
struct Params {
  explicit Params(const PgArgs& args)
      : n(static_cast<int>(args.size())),
        values(args.size()),
        lengths(args.size()),
        formats(args.size(), 1),
        types(args.size()) {
    for (size_t i = 0; i < args.size(); ++i) {
      values[i] = args.is_null(i) ? nullptr : args.value(i).data();
      lengths[i] = static_cast<int>(args.value(i).size());
      types[i] = args.type(i);
    }
  }
  int n;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
  std::vector<Oid> types;
};

// False when the socket is gone.
bool wait_socket(int fd, uint64_t socket, bool for_write) {
  if (fd < 0) return false;
  if (IoWait* w = current_io_wait(); w != nullptr && w->wait(fd, socket, for_write)) return true;
  pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    int n = poll(&p, 1, -1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

}  // namespace

std::unique_ptr<PgConnection> PgConnection::open(const std::string& conninfo, std::string* error) {
  // libpq's complaint would quote the string, password and all.
  if (!conninfo_parses(conninfo)) {
    if (error != nullptr) *error = "the connection string does not parse";
    return nullptr;
  }
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
    if (error != nullptr) {
      *error = conn != nullptr ? PQerrorMessage(conn) : "out of memory";
      while (!error->empty() && error->back() == '\n') error->pop_back();
    }
    if (conn != nullptr) PQfinish(conn);
    return nullptr;
  }
  auto c = std::unique_ptr<PgConnection>(new PgConnection(conn, conninfo));
  if (!c->set_up()) {
    if (error != nullptr) *error = c->error_;
    return nullptr;
  }
  return c;
}

bool PgConnection::set_up() {
  // Notices (such as "already exists, skipping") are not the host's news.
  PQsetNoticeProcessor(
      conn_, [](void*, const char*) {}, nullptr);
  // Sending must not block either: what the socket does not take at once
  // is flushed while waiting for it.
  if (PQsetnonblocking(conn_, 1) != 0) {
    error_ = "the connection cannot be made non-blocking";
    return false;
  }
  socket_id_ = new_socket_id();
  pid_ = PQbackendPID(conn_);
  PgResult r = run("SELECT backend_start::text FROM pg_stat_activity WHERE pid = pg_backend_pid()");
  if (!r.ok()) return false;
  started_ = r.rows() > 0 ? r.text(0, 0) : "";
  return true;
}

PgConnection::~PgConnection() {
  PQfinish(conn_);
}

void PgConnection::note(const PgResult& result) {
  if (PQstatus(conn_) == CONNECTION_OK) idle_ = PQtransactionStatus(conn_) == PQTRANS_IDLE;
  if (result.ok()) return;
  if (from_other_transaction(result.sqlstate())) conflict_ = true;
  error_ = PQerrorMessage(conn_);
  while (!error_.empty() && error_.back() == '\n') error_.pop_back();
}

void PgConnection::defer(std::string sql) {
  deferred_ = std::move(sql);
  refused_ = false;
}

void PgConnection::drop_deferred() {
  deferred_.clear();
  refused_ = false;
}

bool PgConnection::exec(const std::string& sql) {
  if (refused_) return false;
  // PQexec returns the last statement's result; an earlier failure stops
  // the rest and is the one returned.
  bool had = !deferred_.empty();
  std::string sent = had ? deferred_ + "; " + sql : sql;
  deferred_.clear();
  PgResult r = exec_sql(sent);
  note(r);
  // What was deferred failed itself: what follows would run outside it.
  if (had && !r.ok() && !in_transaction()) refused_ = true;
  return r.ok();
}

PgResult PgConnection::run(const std::string& sql, const PgArgs& args) {
  // Between transactions as the session last answered (a lost session
  // says "unknown"): what a transaction would run next on a lost one must
  // fail, but outside one a new session loses nothing.
  bool between = deferred_.empty() && !refused_ &&
                 (lost() ? idle_ : PQtransactionStatus(conn_) == PQTRANS_IDLE);
  bool lone_read =
      reread_ && between && sql.rfind("SELECT ", 0) == 0 && sql.find(';') == std::string::npos;
  // Found lost by an earlier statement: nothing else would make a new one
  // until the next transaction, and nothing sent yet is lost by it.
  if (reread_ && between && lost() && !ensure_connected()) return PgResult();
  PgResult r = run_once(sql, args);
  if (!r.ok() && lone_read && lost() && ensure_connected()) r = run_once(sql, args);
  return r;
}

PgResult PgConnection::run_once(const std::string& sql, const PgArgs& args) {
  if (refused_) return PgResult();
  auto it = prepared_.find(sql);
  bool prepare = it == prepared_.end();
  std::string name = prepare ? "q" + std::to_string(prepared_.size()) : it->second;
  // What goes ahead of the statement, or its first prepare, would cost a
  // round trip of its own.
  if (prepare || !deferred_.empty()) return run_pipelined(sql, name, prepare, args);
  Params p(args);
  PgResult r = PQsendQueryPrepared(conn_, name.c_str(), p.n, p.values.data(), p.lengths.data(),
                                   p.formats.data(), 1) == 1
                   ? results()
                   : PgResult();
  note(r);
  return r;
}

PgResult PgConnection::run_pipelined(const std::string& sql, const std::string& name, bool prepare,
                                     const PgArgs& args) {
  if (counted_) round_trips.fetch_add(1, std::memory_order_relaxed);
  std::string ahead = std::move(deferred_);
  deferred_.clear();
  Params p(args);
  // What was sent, in order: the answers come back the same way.
  enum class Sent { kAhead, kSync, kPrepare, kRun };
  std::vector<Sent> sent;
  bool ok = PQenterPipelineMode(conn_) == 1;
  for (size_t from = 0; ok && from < ahead.size();) {
    size_t to = std::min(ahead.find("; ", from), ahead.size());
    std::string statement = ahead.substr(from, to - from);
    from = to + 2;
    if (statement == "COMMIT") {
      ok = PQpipelineSync(conn_) == 1;
      sent.push_back(Sent::kSync);
    } else {
      ok = PQsendQueryParams(conn_, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) ==
           1;
      sent.push_back(Sent::kAhead);
    }
  }
  if (ok && prepare) {
    ok = PQsendPrepare(conn_, name.c_str(), sql.c_str(), p.n, p.types.data()) == 1;
    sent.push_back(Sent::kPrepare);
  }
  if (ok) {
    ok = PQsendQueryPrepared(conn_, name.c_str(), p.n, p.values.data(), p.lengths.data(),
                             p.formats.data(), 1) == 1;
    sent.push_back(Sent::kRun);
  }
  if (ok) {
    ok = PQpipelineSync(conn_) == 1;
    sent.push_back(Sent::kSync);
  }
  int fd = PQsocket(conn_);
  for (;;) {
    int pending = PQflush(conn_);
    if (pending == 0) break;
    if (pending < 0 || !wait_socket(fd, socket_id_, true) || PQconsumeInput(conn_) == 0) {
      ok = false;
      break;
    }
  }
  bool ahead_ok = true, prepared = !prepare;
  PgResult answer;
  for (Sent what : sent) {
    if (!ok) break;
    ok = await_answer(conn_, fd, socket_id_);
    PGresult* res = ok ? PQgetResult(conn_) : nullptr;
    if (res == nullptr) {  // the connection is gone
      ok = false;
      break;
    }
    if (what == Sent::kSync) {  // a sync's answer has no end mark
      ok = PQresultStatus(res) == PGRES_PIPELINE_SYNC;
      PQclear(res);
      continue;
    }
    PgResult r(res);
    // Each statement's answer ends with a null result.
    ok = await_answer(conn_, fd, socket_id_);
    if (ok) PQclear(PQgetResult(conn_));
    note(r);
    if (what == Sent::kAhead && !r.ok()) ahead_ok = false;
    if (what == Sent::kPrepare) prepared = r.ok();
    if (what == Sent::kRun) answer = std::move(r);
  }
  if (ok) ok = PQexitPipelineMode(conn_) == 1;
  if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF && PQexitPipelineMode(conn_) != 1) {
    // Answers are missing or out of order: the session is not to be
    // trusted with another statement, and the next one makes a new one.
    (void)shutdown(PQsocket(conn_), SHUT_RDWR);
    (void)PQconsumeInput(conn_);
  }
  // Inside the pipeline every answer said "active".
  if (PQstatus(conn_) == CONNECTION_OK) idle_ = PQtransactionStatus(conn_) == PQTRANS_IDLE;
  if (prepare && prepared && ok) prepared_.emplace(sql, name);
  if (!ok || !ahead_ok) {
    refused_ = !ahead.empty();
    return PgResult();
  }
  return answer;
}

bool PgConnection::in_transaction() const {
  if (!deferred_.empty()) return true;
  PGTransactionStatusType s = PQtransactionStatus(conn_);
  return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool PgConnection::transaction_failed() const {
  return PQtransactionStatus(conn_) == PQTRANS_INERROR;
}

PgResult PgConnection::exec_sql(const std::string& sql) {
  return PQsendQuery(conn_, sql.c_str()) == 1 ? results() : PgResult();
}

bool await_answer(pg_conn* conn, int fd, uint64_t socket) {
  while (PQisBusy(conn) != 0) {
    if (!wait_socket(fd, socket, false) || PQconsumeInput(conn) == 0) return false;
  }
  return true;
}

pg_result* take_results(pg_conn* conn, int fd, uint64_t socket) {
  for (;;) {
    int pending = PQflush(conn);
    if (pending == 0) break;
    // The server may answer while the rest is still going out.
    if (pending < 0 || !wait_socket(fd, socket, true) || PQconsumeInput(conn) == 0) break;
  }
  pg_result* kept = nullptr;
  bool failed = false;
  for (;;) {
    // A lost connection leaves its error for PQgetResult to return.
    (void)await_answer(conn, fd, socket);
    PGresult* next = PQgetResult(conn);
    if (next == nullptr) break;
    if (failed) {
      PQclear(next);
      continue;
    }
    failed = PQresultStatus(next) != PGRES_COMMAND_OK && PQresultStatus(next) != PGRES_TUPLES_OK;
    PQclear(kept);
    kept = next;
  }
  return kept;
}

PgResult PgConnection::results() {
  if (counted_) round_trips.fetch_add(1, std::memory_order_relaxed);
  return PgResult(take_results(conn_, PQsocket(conn_), socket_id_));
}

bool PgConnection::lost() const {
  return PQstatus(conn_) != CONNECTION_OK;
}

bool PgConnection::on_connect(std::string sql) {
  session_sql_.push_back(std::move(sql));
  return exec(session_sql_.back());
}

void PgConnection::pause(int ms) {
  int t = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (t < 0) return;
  itimerspec when{};
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  uint64_t id = new_socket_id();
  if (timerfd_settime(t, 0, &when, nullptr) == 0) {
    uint64_t expired = 0;
    // The loop may wake the work for another socket: only the timer ends it.
    while (read(t, &expired, sizeof expired) != static_cast<ssize_t>(sizeof expired)) {
      if (errno != EAGAIN && errno != EINTR) break;
      if (!wait_socket(t, id, false)) break;
    }
  }
  close(t);
}

pg_conn* connect_polling(const std::string& conninfo, std::string* error) {
  PGconn* c = PQconnectStart(conninfo.c_str());
  if (c == nullptr) return nullptr;
  PostgresPollingStatusType state = PGRES_POLLING_WRITING;
  int fd = -1;
  uint64_t id = 0;
  while (PQstatus(c) != CONNECTION_BAD && state != PGRES_POLLING_FAILED) {
    if (state == PGRES_POLLING_OK) return c;
    int s = PQsocket(c);
    if (s != fd) {
      fd = s;
      id = new_socket_id();
    }
    bool for_write = state == PGRES_POLLING_WRITING;
    // The work may be woken for another socket: poll only once this one is
    // ready, as libpq expects.
    pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    while (fd >= 0 && poll(&p, 1, 0) == 0) {
      if (!wait_socket(fd, id, for_write)) break;
    }
    if (fd < 0) break;
    state = PQconnectPoll(c);
  }
  if (error != nullptr) {
    *error = PQerrorMessage(c);
    while (!error->empty() && error->back() == '\n') error->pop_back();
  }
  PQfinish(c);
  return nullptr;
}

pg_conn* PgConnection::connect_once() {
  return connect_polling(conninfo_, &error_);
}

bool PgConnection::ensure_connected() {
  if (PQstatus(conn_) == CONNECTION_OK) return true;
  drop_deferred();
  // The server forgot the prepared statements with the old session.
  prepared_.clear();
  int old_pid = pid_;
  std::string old_started = started_;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(kReconnectSeconds);
  int wait_ms = 50;
  for (;;) {
    if (PGconn* fresh = connect_once(); fresh != nullptr) {
      PQfinish(conn_);
      conn_ = fresh;
      idle_ = true;
      bool ready = set_up();
      if (ready && old_pid != 0) {
        // A session cut off on this side may still live on the server's.
        ready = run("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                    " WHERE pid = $1::int8::int AND backend_start::text = $2",
                    PgArgs().integer(old_pid).ascii(old_started))
                    .ok();
      }
      for (size_t i = 0; ready && i < session_sql_.size(); ++i) ready = exec(session_sql_[i]);
      if (ready) return true;
      if (!lost()) return false;
    }
    if (std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms) > give_up) {
      return false;
    }
    pause(wait_ms);
    wait_ms = std::min(wait_ms * 2, 1000);
  }
}

}  // namespace quindora::store
