// A plain session on the database server that several hosts share, for
// what is not a record file: the link between the hosts keeps its lease,
// its rows and its notices on one. Statements take text parameters and
// answer text rows; one may be sent ahead without waiting for its answer.
// Every wait for the server goes through the running work's IoWait
// (io_wait.h), so a host's loop is never blocked by it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace quindora::store {

// The rows a statement answered, as text. Not ok (and no rows) when the
// statement failed or could not be sent.
class SqlRows {
 public:
  SqlRows() = default;
  ~SqlRows();
  SqlRows(SqlRows&& other) noexcept : res_(other.res_) { other.res_ = nullptr; }
  SqlRows& operator=(SqlRows&& other) noexcept;
  SqlRows(const SqlRows&) = delete;
  SqlRows& operator=(const SqlRows&) = delete;

  // Whether the statement completed (with or without rows).
  [[nodiscard]] bool ok() const { return res_ != nullptr; }
  [[nodiscard]] int rows() const;
  // The value at `row`, `column` as text, "" for NULL; valid while the
  // rows live.
  [[nodiscard]] const char* text(int row, int column) const;

 private:
  friend class SqlSession;
  explicit SqlRows(pg_result* res) : res_(res) {}
  pg_result* res_ = nullptr;
};

class SqlSession {
 public:
  // Connects with a libpq connection string. Null, and *error set to why
  // (never quoting the string, which may hold a password), when it cannot.
  // With `polling`, the connecting waits go through the running work's
  // IoWait too (libpq's connect_timeout then does not bound them).
  [[nodiscard]] static std::unique_ptr<SqlSession> open(const std::string& conninfo,
                                                        std::string* error, bool polling = false);
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  // Runs `sql` with `params` as $1... and waits for its rows (the first
  // failure when it holds several statements). What was sent ahead must
  // have been answered first.
  [[nodiscard]] SqlRows run(const char* sql, std::initializer_list<std::string> params = {});
  // Sends `sql` with `params` without waiting; its answer is read with
  // answer_ready() or await_answer(), then take_answer(). False when it
  // could not be sent.
  [[nodiscard]] bool send(const char* sql, const std::vector<std::string>& params);
  // Reads what the socket holds, without waiting: whether the answer to
  // what was sent is whole. False too when the connection failed.
  [[nodiscard]] bool answer_ready();
  // Waits until the answer to what was sent is whole. False when the
  // connection is lost.
  bool await_answer();
  // The next result of what was sent: kNone once every one was taken.
  enum class Answer { kNone, kDone, kFailed };
  [[nodiscard]] Answer take_answer();

  // Reads what the socket holds without waiting. False when the
  // connection is lost.
  [[nodiscard]] bool read_input();
  [[nodiscard]] bool connected() const;
  // Asks the server for the notifications on `channel`, a name of
  // letters, digits and '_' (anything else is refused: false).
  [[nodiscard]] bool listen(std::string_view channel);
  // The next notification that arrived with what was read: its payload,
  // and whether this session sent it. False when none is waiting.
  [[nodiscard]] bool next_notification(std::string* payload, bool* own);

  // The socket to watch for notifications; -1 when not connected.
  [[nodiscard]] int socket() const;
  // The server's process for this session.
  [[nodiscard]] int backend_pid() const;
  // What the server or the connection last complained of.
  [[nodiscard]] std::string error() const;

 private:
  SqlSession(pg_conn* conn, int wait_fd);
  pg_conn* conn_;
  // The socket duplicated: its owner's loop watches the socket for
  // notifications, and a statement's own wait needs a descriptor of its
  // own to be watched beside it.
  int wait_fd_;
  uint64_t wait_socket_;
};

}  // namespace quindora::store
