// Backups of a data folder's SQLite database: taken while a server writes
// it, from another process, and restored into a folder that nobody serves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace quindora::store {

struct BackupCheck {
  bool ok = false;
  std::string error;  // one line when !ok
  // Every table of the file with its rows, by name.
  std::vector<std::pair<std::string, int64_t>> tables;
};

// Writes a consistent copy of the database at `database` to `to`, which
// must not exist yet: one read transaction, so a server writing meanwhile
// neither waits for it nor tears it (the copy is the database as of the
// moment the copy began). The copy is owner-only, checked whole
// (integrity_check) and counted before it gets its name; a failure leaves
// nothing at `to`.
BackupCheck back_up_sqlite(const std::filesystem::path& database, const std::filesystem::path& to);

// Opens `file` read-only and checks it: a SQLite database that passes
// integrity_check, and its tables' rows.
BackupCheck check_sqlite_backup(const std::filesystem::path& file);

// Puts the checked backup `from` in place as `database` (replacing one
// there when `replace`), with no log of the old database left beside it to
// be replayed into the new one. The caller holds the folder's server lock.
BackupCheck restore_sqlite(const std::filesystem::path& from, const std::filesystem::path& database,
                           bool replace);

}  // namespace quindora::store
