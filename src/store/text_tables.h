// The text-file table over each store's connection.
#pragma once

#include <cstdint>

#include "store/text_table.h"

namespace quindora::store {

class Connection;
class PgConnection;

// Longest file the table keeps: a bound well inside both databases' value
// sizes.
inline constexpr size_t kMaxTextFileBytes = size_t{1} << 30;

class SqliteTextTable final : public TextTable {
 public:
  explicit SqliteTextTable(Connection& db) : db_(db) {}

  // Creates the table when missing. False (and *error) when it cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] std::optional<std::string> read(std::string_view name, size_t max_bytes) override;
  [[nodiscard]] int64_t size(std::string_view name) override;
  [[nodiscard]] bool write(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool append(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool cut(std::string_view name, int64_t size) override;
  [[nodiscard]] bool move(std::string_view from, std::string_view to) override;
  [[nodiscard]] bool remove(std::string_view name) override;
  [[nodiscard]] std::vector<std::string> names(std::string_view prefix) override;

 private:
  Connection& db_;
};

// Every write adds to `changes`, the store's count of rows changed.
class PgTextTable final : public TextTable {
 public:
  PgTextTable(PgConnection& db, int64_t& changes) : db_(db), changes_(changes) {}

  // Creates the table when missing. False (and *error) when it cannot be.
  [[nodiscard]] bool create(std::string* error);

  [[nodiscard]] std::optional<std::string> read(std::string_view name, size_t max_bytes) override;
  [[nodiscard]] int64_t size(std::string_view name) override;
  [[nodiscard]] bool write(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool append(std::string_view name, std::string_view bytes) override;
  [[nodiscard]] bool cut(std::string_view name, int64_t size) override;
  [[nodiscard]] bool move(std::string_view from, std::string_view to) override;
  [[nodiscard]] bool remove(std::string_view name) override;
  [[nodiscard]] std::vector<std::string> names(std::string_view prefix) override;

 private:
  PgConnection& db_;
  int64_t& changes_;
};

}  // namespace quindora::store
