/*
 * Carries statements and notifications over one libpq connection, with statement waits handed to
 * take_results and await_answer on a duplicate of the connection's socket. A statement either goes
 * through run(), which sends and collects in one step, or is split into send(), then
 * answer_ready() or await_answer(), then take_answer() until it gives kNone. Both paths share the
 * connection, so what was sent ahead must be drained before the next statement starts.
 * Notifications come out of input libpq has already read, so read_input() or a statement's wait
 * has to come before next_notification().
 */
#include "store/sql_session.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <unistd.h>

#include "store/conninfo.h"
#include "store/io_wait.h"
#include "store/pg/pg_connection.h"

namespace quindora::store {

SqlRows::~SqlRows() {
  if (res_ != nullptr) PQclear(res_);
}

// Frees the result held so far and takes over the other's, leaving that one empty, so a result has
// one owner to clear it. Moving onto itself is skipped: it would clear the very rows it should
// keep.
SqlRows& SqlRows::operator=(SqlRows&& other) noexcept {
  if (this != &other) {
    if (res_ != nullptr) PQclear(res_);
    res_ = other.res_;
    other.res_ = nullptr;
  }
  return *this;
}

int SqlRows::rows() const {
  return res_ != nullptr ? PQntuples(res_) : 0;
}

const char* SqlRows::text(int row, int column) const {
  return res_ != nullptr ? PQgetvalue(res_, row, column) : "";
}

std::unique_ptr<SqlSession> SqlSession::open(const std::string& conninfo, std::string* error,
                                             bool polling) {
  // libpq's complaint would quote the string, password and all.
  if (!conninfo_parses(conninfo)) {
    if (error) *error = "the connection string does not parse";
    return nullptr;
  }
  if (polling) {
    pg_conn* conn = connect_polling(conninfo, error);
    if (conn == nullptr) return nullptr;
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    // The session now owns both the connection and the duplicated descriptor. If fcntl fails it
    // hands over -1, which the destructor knows not to close.
    return std::unique_ptr<SqlSession>(
        new SqlSession(conn, fcntl(PQsocket(conn), F_DUPFD_CLOEXEC, 0)));
  }
  pg_conn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message lives inside the connection, so it is copied before PQfinish frees it.
    if (error) *error = PQerrorMessage(conn);
    PQfinish(conn);
    return nullptr;
  }
  // The server's notices ("already exists, skipping") are not for the log.
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  return std::unique_ptr<SqlSession>(
      new SqlSession(conn, fcntl(PQsocket(conn), F_DUPFD_CLOEXEC, 0)));
}

SqlSession::SqlSession(pg_conn* conn, int wait_fd)
    : conn_(conn), wait_fd_(wait_fd), wait_socket_(new_socket_id()) {}

SqlSession::~SqlSession() {
  if (wait_fd_ >= 0) close(wait_fd_);
  PQfinish(conn_);
}

// The pointers in `values` borrow from `params`, which outlives the send. With no lengths given,
// libpq reads each parameter as text up to its first NUL byte.
SqlRows SqlSession::run(const char* sql, std::initializer_list<std::string> params) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  PGresult* res = nullptr;
  if (PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) == 1) {
    res = take_results(conn_, wait_fd_, wait_socket_);
  }
  // When the send failed `res` is still null. libpq reports a null result as a fatal error and
  // lets PQclear take null, so this case leaves by the same path as a failed statement.
  ExecStatusType status = PQresultStatus(res);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    PQclear(res);
    return {};
  }
  return SqlRows(res);
}

bool SqlSession::send(const char* sql, const std::vector<std::string>& params) {
  std::vector<const char*> values;
  for (const std::string& p : params) values.push_back(p.c_str());
  return PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                           nullptr, nullptr, 0) == 1;
}

// Once PQisBusy gives 0, PQgetResult will not block, which is what lets take_answer() follow
// without a wait.
bool SqlSession::answer_ready() {
  return PQconsumeInput(conn_) == 1 && PQisBusy(conn_) == 0;
}

bool SqlSession::await_answer() {
  return store::await_answer(conn_, wait_fd_, wait_socket_);
}

// A sent INSERT gives kDone, then kNone. A statement that returns rows counts as kFailed, because
// PGRES_COMMAND_OK alone is taken as done. Called before the answer is whole, PQgetResult would
// block.
SqlSession::Answer SqlSession::take_answer() {
  PGresult* res = PQgetResult(conn_);
  if (res == nullptr) return Answer::kNone;
  bool done = PQresultStatus(res) == PGRES_COMMAND_OK;
  PQclear(res);
  return done ? Answer::kDone : Answer::kFailed;
}

bool SqlSession::read_input() {
  return PQconsumeInput(conn_) == 1;
}

bool SqlSession::connected() const {
  return PQstatus(conn_) == CONNECTION_OK;
}

// LISTEN takes no parameters, so the name is joined into the statement, and the character check
// keeps it a single word. It is not quoted, so the server folds it to lower case: "Host_1" listens
// on host_1.
bool SqlSession::listen(std::string_view channel) {
  if (channel.empty()) return false;
  for (char c : channel) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return run(("LISTEN " + std::string(channel)).c_str()).ok();
}

bool SqlSession::next_notification(std::string* payload, bool* own) {
  PGnotify* n = PQnotifies(conn_);
  if (n == nullptr) return false;
  *payload = n->extra != nullptr ? n->extra : "";
  *own = n->be_pid == PQbackendPID(conn_);
  PQfreemem(n);
  return true;
}

int SqlSession::socket() const {
  return PQsocket(conn_);
}

int SqlSession::backend_pid() const {
  return PQbackendPID(conn_);
}

std::string SqlSession::error() const {
  return PQerrorMessage(conn_);
}

}  // namespace quindora::store
