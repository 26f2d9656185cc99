// The one way the store talks SQL: a prepared statement that finalizes
// itself, and a scope that resets a kept statement after one use.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace quindora::store {

// What one step of a statement came to.
enum class Step { kRow, kDone, kConstraint, kError };

// The kind of value a column of the current row holds.
enum class ValueKind { kNull, kInteger, kReal, kText, kBlob };

// A prepared statement, finalized when destroyed. A statement that did not
// prepare is empty: its binds do nothing and every step is kError, so a
// caller checks one result, the step's.
class Statement {
 public:
  Statement() = default;
  // Prepares `sql` on `db` to be kept and run many times; empty on failure.
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Whether it prepared.
  explicit operator bool() const { return st_ != nullptr; }

  // Bind parameter `index` (from 1); values are copied.
  Statement& bind_text(int index, std::string_view text);
  Statement& bind_int(int index, int64_t value);
  // An empty span binds a zero-length blob, never NULL.
  Statement& bind_blob(int index, std::span<const uint8_t> bytes);

  // Runs to the next row.
  [[nodiscard]] Step step();
  // Runs a statement that returns no rows; true when it completed.
  [[nodiscard]] bool run() { return step() == Step::kDone; }

  // Columns of the current row (from 0). A NULL reads as 0 or empty.
  ValueKind column_kind(int column) const;
  int64_t column_int(int column) const;
  std::string column_text(int column) const;
  // Valid until the next step or reset.
  std::span<const uint8_t> column_blob(int column) const;

  // Ends a use: no read stays open and no value stays bound.
  void reset();

 private:
  sqlite3_stmt* st_ = nullptr;
};

// One use of a kept statement: it is reset when the scope ends, however the
// caller leaves.
class StatementUse {
 public:
  explicit StatementUse(Statement& statement) : st_(statement) {}
  ~StatementUse() { st_.reset(); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;

  Statement* operator->() { return &st_; }
  Statement& operator*() { return st_; }

 private:
  Statement& st_;
};

}  // namespace quindora::store
