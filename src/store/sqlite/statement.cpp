/*
 * Wraps a SQLite prepared statement so that one object owns it and a failure to prepare shows up
 * at the step. A use binds its parameters, steps, reads columns while a row is current, and resets
 * before the next use. Binds return the statement itself so that they chain into the step, and
 * SQLite's result codes are folded into the few outcomes callers act on.
 */
#include "store/sqlite/statement.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

namespace quindora::store {

namespace {

// SQLite takes sizes as int; longer values are refused rather than cut.
bool fits_int(size_t n) {
  return n <= static_cast<size_t>(std::numeric_limits<int>::max());
}

}  // namespace

// The length is passed along, so `sql` needs no terminating NUL. Only the first statement in it is
// compiled, as no tail pointer is given. Finalizing a null pointer does nothing, so one failure
// path serves every case.
Statement::Statement(sqlite3* db, std::string_view sql) {
  if (db == nullptr || !fits_int(sql.size()) ||
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &st_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(st_);
    st_ = nullptr;
  }
}

Statement::~Statement() {
  sqlite3_finalize(st_);
}

Statement::Statement(Statement&& other) noexcept : st_(std::exchange(other.st_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this test a self-move would finalize the statement and then keep the dangling pointer
  // to it.
  if (this != &other) {
    sqlite3_finalize(st_);
    st_ = std::exchange(other.st_, nullptr);
  }
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view text) {
  if (st_ != nullptr && fits_int(text.size())) {
    sqlite3_bind_text(st_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Statement& Statement::bind_int(int index, int64_t value) {
  if (st_ != nullptr) sqlite3_bind_int64(st_, index, value);
  return *this;
}

Statement& Statement::bind_blob(int index, std::span<const uint8_t> bytes) {
  if (st_ == nullptr || !fits_int(bytes.size())) return *this;
  if (bytes.empty()) {
    sqlite3_bind_zeroblob(st_, index, 0);  // a null pointer would bind NULL
  } else {
    sqlite3_bind_blob(st_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
  }
  return *this;
}

Step Statement::step() {
  if (st_ == nullptr) return Step::kError;
  switch (sqlite3_step(st_)) {
    case SQLITE_ROW:
      return Step::kRow;
    case SQLITE_DONE:
      return Step::kDone;
    case SQLITE_CONSTRAINT:
      return Step::kConstraint;
    default:
      return Step::kError;
  }
}

int64_t Statement::column_int(int column) const {
  return st_ != nullptr ? sqlite3_column_int64(st_, column) : 0;
}

// Ask before column_text() or column_blob() reads the same column: a conversion made there leaves
// the reported type undefined.
ValueKind Statement::column_kind(int column) const {
  if (st_ == nullptr) return ValueKind::kNull;
  switch (sqlite3_column_type(st_, column)) {
    case SQLITE_INTEGER:
      return ValueKind::kInteger;
    case SQLITE_FLOAT:
      return ValueKind::kReal;
    case SQLITE_TEXT:
      return ValueKind::kText;
    case SQLITE_BLOB:
      return ValueKind::kBlob;
    default:
      return ValueKind::kNull;
  }
}

std::string Statement::column_text(int column) const {
  if (st_ == nullptr) return {};
  const unsigned char* text = sqlite3_column_text(st_, column);
  // Asked after the text, since fetching that may convert the value and change its length.
  // Building the string by length also keeps any NUL bytes inside it.
  int n = sqlite3_column_bytes(st_, column);
  if (text == nullptr || n <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
}

std::span<const uint8_t> Statement::column_blob(int column) const {
  if (st_ == nullptr) return {};
  const void* blob = sqlite3_column_blob(st_, column);
  int n = sqlite3_column_bytes(st_, column);
  if (blob == nullptr || n <= 0) return {};
  return {static_cast<const uint8_t*>(blob), static_cast<size_t>(n)};
}

void Statement::reset() {
  if (st_ == nullptr) return;
  // Resetting alone would leave the old values bound for the next use. Its result is ignored
  // because it only repeats the error of the last step.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

}  // namespace quindora::store
