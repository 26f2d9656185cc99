// Moving a mall up: a data folder's SQLite database copied into an empty
// PostgreSQL database in one transaction, every record file with its
// positions, every host table and the text files the folder still keeps as
// files, then read back and compared before the
// transaction commits, so that the target ends either a whole copy or as
// empty as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quindora::store {

struct CopiedTable {
  std::string name;
  bool record_file = false;  // else one of the host's tables
  int64_t rows = 0;
};

// Text files of the data folder, written before the text-file table kept
// them: those the table has no row for go into the copy's table under
// their name (as the table names them), with the bytes `read` gives, which
// are read again for the check.
struct FolderFiles {
  std::vector<std::string> names;
  std::function<std::optional<std::string>(const std::string& name)> read;
};

struct CopyResult {
  // Committed and checked.
  bool copied = false;
  // Why nothing was copied, when it could not be (empty on a mismatch).
  std::string error;
  // What was written, record files first, in the order written.
  std::vector<CopiedTable> tables;
  // The folder's files that went into the text-file table.
  int64_t folder_files = 0;
  // What the read-back found different (the first few, and how many in all);
  // any of them undoes the copy.
  std::vector<std::string> mismatches;
  int64_t mismatch_count = 0;

  // Counts one more difference, keeping its words among the first few.
  void add_mismatch(const std::string& what) {
    constexpr size_t kListed = 20;
    if (mismatches.size() < kListed) mismatches.push_back(what);
    ++mismatch_count;
  }
};

// Copies the SQLite database at `database` into the database `conninfo`
// names (a libpq connection string), which must hold no table, view or
// sequence in any schema of its own. The caller keeps every server off the
// folder meanwhile.
CopyResult copy_to_postgresql(const std::filesystem::path& database, const std::string& conninfo,
                              const FolderFiles& files = {});

// Moving a mall back down: the database `conninfo` names copied into a
// new SQLite database at `database` (which must not exist) in one read of
// it, every record file with its positions and every host table, read back
// and compared before the new file commits. The tables only a shared
// database keeps (the hosts' link, the commits' log) stay behind. Mail
// numbers go on past every number the hosts reserved. On a failure or a
// difference the new file is removed. The caller keeps every server off
// the target folder meanwhile.
CopyResult copy_from_postgresql(const std::string& conninfo, const std::filesystem::path& database);

}  // namespace quindora::store
