/*
 * Copies a SQLite database out to a backup and back in again, each time through a temporary file
 * beside the destination that gets its final name by rename once the copy is complete and synced.
 * A backup is written by SQLite, then reopened for an integrity check and row counts before it is
 * renamed. A restore runs that same check on its source first, and clears the old side files just
 * before the rename. Connections are closed before the files they wrote are synced.
 */
#include "store/backup.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace quindora::store {

namespace {

struct CloseDb {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;

struct FinalizeStmt {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, FinalizeStmt>;

Db open_db(const std::filesystem::path& path, int flags, std::string* error) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
  // Ownership is taken before rc is looked at: SQLite usually gives back a handle even when the
  // open fails, and it carries the message and must be closed.
  Db db(raw);
  if (rc != SQLITE_OK) {
    *error =
        "cannot open " + path.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
    return nullptr;
  }
  // A server's batch may hold the write lock for a moment; a reader waits.
  sqlite3_busy_timeout(db.get(), 10000);
  return db;
}

Stmt prepare(sqlite3* db, const char* sql, std::string* error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    *error = sqlite3_errmsg(db);
    return nullptr;
  }
  return Stmt(raw);
}

// integrity_check and every table's rows, on an open database.
BackupCheck check_open(sqlite3* db, const std::string& what) {
  BackupCheck r;
  Stmt check = prepare(db, "PRAGMA integrity_check", &r.error);
  if (!check) return r.error = what + ": " + r.error, r;
  if (sqlite3_step(check.get()) != SQLITE_ROW) {
    r.error = what + ": " + sqlite3_errmsg(db);
    return r;
  }
  const unsigned char* verdict = sqlite3_column_text(check.get(), 0);
  // A sound file yields the single row "ok"; otherwise the first row describes a problem, and that
  // row alone is reported.
  if (verdict == nullptr || std::strcmp(reinterpret_cast<const char*>(verdict), "ok") != 0) {
    r.error = what + " is damaged: " + (verdict ? reinterpret_cast<const char*>(verdict) : "?");
    return r;
  }
  Stmt names = prepare(db,
                       "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE "
                       "'sqlite_%' ORDER BY name",
                       &r.error);
  if (!names) return r.error = what + ": " + r.error, r;
  std::vector<std::string> tables;
  while (sqlite3_step(names.get()) == SQLITE_ROW)
    tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(names.get(), 0)));
  // SQLite opens an empty file as a valid database that passes integrity_check, so it is turned
  // away here.
  if (tables.empty()) return r.error = what + " holds no tables", r;
  for (const std::string& table : tables) {
    // Names come from the file's own schema; quoted as identifiers.
    std::string quoted = "\"";
    // A quote inside the name is doubled: a"b becomes "a""b".
    for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += '"';
    std::string sql = "SELECT count(*) FROM " + quoted;
    Stmt count = prepare(db, sql.c_str(), &r.error);
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW) {
      r.error = what + ": cannot count " + table + ": " + sqlite3_errmsg(db);
      return r;
    }
    r.tables.emplace_back(table, sqlite3_column_int64(count.get(), 0));
  }
  r.ok = true;
  return r;
}

// Flushes a file, or with O_DIRECTORY a folder's entries, so that a rename made there survives a
// power loss.
bool sync_path(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

BackupCheck check_sqlite_backup(const std::filesystem::path& file) {
  BackupCheck r;
  Db db = open_db(file, SQLITE_OPEN_READONLY, &r.error);
  if (!db) return r;
  return check_open(db.get(), file.string());
}

BackupCheck back_up_sqlite(const std::filesystem::path& database, const std::filesystem::path& to) {
  BackupCheck r;
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling symlink counts as existing too.
  if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
    r.error = to.string() + " exists already";
    return r;
  }
  std::filesystem::path part = to;
  part += ".part";
  // VACUUM INTO refuses a target that has content, so a leftover from an interrupted run goes
  // first.
  std::filesystem::remove(part, ec);
  {
    Db db = open_db(database, SQLITE_OPEN_READONLY, &r.error);
    if (!db) return r;
    // VACUUM INTO reads in one transaction: a snapshot, whatever the
    // server commits meanwhile. The name is bound, never spliced in.
    Stmt copy = prepare(db.get(), "VACUUM INTO ?1", &r.error);
    if (!copy) return r.error = "cannot back up " + database.string() + ": " + r.error, r;
    sqlite3_bind_text(copy.get(), 1, part.c_str(), -1, SQLITE_TRANSIENT);
    // The step creates the file, so the mask must be in force around it: group and others get no
    // access even before the chmod. It is process-wide, hence put back at once.
    mode_t old_mask = ::umask(077);
    int rc = sqlite3_step(copy.get());
    ::umask(old_mask);
    if (rc != SQLITE_DONE) {
      r.error = "cannot back up " + database.string() + ": " + sqlite3_errmsg(db.get());
      std::filesystem::remove(part, ec);
      return r;
    }
  }
  ::chmod(part.c_str(), 0600);
  r = check_sqlite_backup(part);
  // Renamed before the sync, a crash could leave the final name on incomplete content.
  if (r.ok && !sync_path(part, O_RDONLY)) {
    r.ok = false;
    r.error = "cannot sync " + part.string() + ": " + errno_text(errno);
  }
  if (r.ok && ::rename(part.c_str(), to.c_str()) != 0) {
    r.ok = false;
    r.error = "cannot name the backup " + to.string() + ": " + errno_text(errno);
  }
  if (!r.ok) {
    std::filesystem::remove(part, ec);
    return r;
  }
  // A bare name such as "copy.db" has an empty parent, meaning the working directory. The sync
  // result is ignored, as the backup already has its name.
  std::filesystem::path folder = to.parent_path().empty() ? "." : to.parent_path();
  sync_path(folder, O_RDONLY | O_DIRECTORY);
  return r;
}

BackupCheck restore_sqlite(const std::filesystem::path& from, const std::filesystem::path& database,
                           bool replace) {
  // These counts describe the source backup and are what a successful restore returns; the
  // restored file is not counted again.
  BackupCheck r = check_sqlite_backup(from);
  if (!r.ok) return r;
  std::error_code ec;
  if (!replace && std::filesystem::exists(std::filesystem::symlink_status(database, ec))) {
    return BackupCheck{false, database.string() + " exists already (--replace to replace it)", {}};
  }
  std::filesystem::path part = database;
  part += ".restoring";
  std::filesystem::remove(part, ec);
  {
    // Through SQLite's own copy, so that what lands is a database and
    // nothing half written gets the database's name.
    std::string error;
    Db source = open_db(from, SQLITE_OPEN_READONLY, &error);
    mode_t old_mask = ::umask(077);
    Db target =
        source ? open_db(part, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &error) : nullptr;
    ::umask(old_mask);
    if (!target) return BackupCheck{false, error, {}};
    sqlite3_backup* b = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    // -1 copies all pages in one step. Anything but SQLITE_DONE, a busy database included, counts
    // as failure.
    int rc = b ? sqlite3_backup_step(b, -1) : SQLITE_ERROR;
    if (b) sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
      error = "cannot restore into " + part.string() + ": " + sqlite3_errmsg(target.get());
      target.reset();
      std::filesystem::remove(part, ec);
      return BackupCheck{false, error, {}};
    }
  }
  if (!sync_path(part, O_RDONLY)) {
    std::filesystem::remove(part, ec);
    return BackupCheck{false, "cannot sync " + part.string() + ": " + errno_text(errno), {}};
  }
  // The old database's log would be replayed into the new one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    // Removal comes before the rename: the other way round, the new file would for a moment stand
    // beside the old log.
    std::filesystem::path side = database;
    side += suffix;
    std::filesystem::remove(side, ec);
  }
  if (::rename(part.c_str(), database.c_str()) != 0) {
    // Saved first, because the removal may overwrite errno.
    int err = errno;
    std::filesystem::remove(part, ec);
    return BackupCheck{
        false, "cannot name the database " + database.string() + ": " + errno_text(err), {}};
  }
  std::filesystem::path folder = database.parent_path().empty() ? "." : database.parent_path();
  sync_path(folder, O_RDONLY | O_DIRECTORY);
  return r;
}

}  // namespace quindora::store
