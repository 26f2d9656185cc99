// The text files the mall writes (order forms, shop descriptions), kept in
// the store under their name in the data folder: written in the host call's
// transaction, they are on disk with the records that point at them and
// seen by every host of a shared database. Bytes are stored as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::store {

// Longest file the table keeps: a bound well inside both databases' value
// sizes.
inline constexpr size_t kMaxTextFileBytes = size_t{1} << 30;

class TextTable {
 public:
  virtual ~TextTable() = default;
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The first `max_bytes` of the file; nothing when there is none (or it
  // cannot be read).
  [[nodiscard]] virtual std::optional<std::string> read(std::string_view name,
                                                        size_t max_bytes = SIZE_MAX) = 0;
  // Its size in bytes; -1 when there is none.
  [[nodiscard]] virtual int64_t size(std::string_view name) = 0;
  // Makes the file hold `bytes`, replacing what it held; false when the
  // write failed.
  [[nodiscard]] virtual bool write(std::string_view name, std::string_view bytes) = 0;
  // Adds `bytes` to its end; false when there is no such file or the write
  // failed.
  [[nodiscard]] virtual bool append(std::string_view name, std::string_view bytes) = 0;
  // Cuts it to its first `size` bytes (never grows it); false when it is
  // missing or shorter.
  [[nodiscard]] virtual bool cut(std::string_view name, int64_t size) = 0;
  // Renames `from` to `to`, replacing the file there; false when `from` is
  // missing or the write failed.
  [[nodiscard]] virtual bool move(std::string_view from, std::string_view to) = 0;
  // Deletes the file; false only when the write failed.
  [[nodiscard]] virtual bool remove(std::string_view name) = 0;
  // The names that begin with `prefix`, in byte order.
  [[nodiscard]] virtual std::vector<std::string> names(std::string_view prefix) = 0;

 protected:
  TextTable() = default;
};

}  // namespace quindora::store
