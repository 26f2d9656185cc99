/*
 * Copies a mall's database out of PostgreSQL into a folder's own file, and renames a folder's old
 * file once its mall has moved the other way. The copy first refuses a folder that has a database,
 * then makes the folder if needed, loads its settings and takes the server lock before any data is
 * read. The two functions share no state: one reports through an exit code, the other only through
 * standard output.
 */
#include "cli/store_copy_back.h"

#include <sys/stat.h>

#include <iostream>
#include <system_error>

#include "runtime/presence.h"
#include "server/config.h"
#include "store/conninfo.h"
#include "store/store_copy.h"

namespace quindora::server {

namespace {

constexpr const char* kSetAside = ".copied-to-postgresql";

// Returns the exit code 1, so that a caller can print the reason and leave in one statement.
int fail(const std::string& what) {
  std::cerr << "quindora: " << what << "\n";
  return 1;
}

}  // namespace

int store_copy_back(const std::filesystem::path& dir, const std::filesystem::path& config_path,
                    const std::string& from) {
  std::filesystem::path database = dir / "quindora.db";
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link named quindora.db counts as a
  // database and stops the copy.
  if (std::filesystem::exists(std::filesystem::symlink_status(database, ec)))
    return fail(dir.string() + " has a database already; the copy goes only into a folder " +
                "without one (move " + database.string() + " away first)");
  // mkdir makes only the last directory of the path, so a missing parent fails here. Mode 0700
  // gives no access to group or others.
  if (!std::filesystem::exists(dir, ec) && ::mkdir(dir.c_str(), 0700) != 0)
    return fail("cannot make " + dir.string());
  Config config;
  std::string error;
  if (!load_config(dir, config_path, &config, &error)) return fail(error);
  // A server starting meanwhile would make a database of its own there.
  ServerLock lock;
  if (!lock.acquire(dir.string(), &error)) return fail(error + "; stop it to copy the database");
  // Messages use this redacted form, since a conninfo can hold a password; the copy itself needs
  // the full `from`.
  std::string source = store::redact_conninfo(from);
  store::CopyResult r = store::copy_from_postgresql(from, database);
  if (!r.error.empty()) return fail("nothing was copied from " + source + ": " + r.error);
  if (!r.copied) {
    for (const std::string& m : r.mismatches) std::cerr << "quindora: " << m << "\n";
    // The list may hold fewer differences than were counted: with 25 counted and 20 listed, 20
    // lines are printed and then "and 5 more differences".
    if (r.mismatch_count > static_cast<int64_t>(r.mismatches.size())) {
      std::cerr << "quindora: and " << r.mismatch_count - static_cast<int64_t>(r.mismatches.size())
                << " more differences\n";
    }
    return fail("the copy read back differently, so no database was left in " + dir.string());
  }
  std::cout << "copied " << source << " to " << database.string() << "\n";
  for (const store::CopiedTable& t : r.tables) {
    std::cout << "  " << (t.record_file ? "record file " : "table ") << t.name << ": " << t.rows
              << (t.record_file ? (t.rows == 1 ? " record" : " records")
                                : (t.rows == 1 ? " row" : " rows"))
              << "\n";
  }
  std::cout << "every record and row read back the same\n";
  // The key is not among what was copied, so its absence is only a notice and the exit code stays
  // 0.
  std::filesystem::path key = resolve_setting_path(config.attachment_key, dir, {});
  if (!std::filesystem::exists(key, ec))
    std::cout << "the order forms need the hosts' attachment key: copy it to " << key.string()
              << " before serving\n";
  if (!config.postgresql.empty())
    std::cout << "to serve from the copy, remove postgresql from the [store] section of the "
                 "settings\n";
  return 0;
}

void set_aside_copied_database(const std::filesystem::path& database) {
  std::filesystem::path aside = database.string() + kSetAside;
  std::error_code ec;
  // On POSIX a rename replaces an existing target, so without this check a second run would
  // overwrite the copy set aside before.
  if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) {
    std::cout << "kept " << database.string() << " as it is: " << aside.string()
              << " exists already\n";
    return;
  }
  std::filesystem::rename(database, aside, ec);
  if (ec) {
    std::cout << "kept " << database.string() << " as it is: cannot rename it: " << ec.message()
              << "\n";
    return;
  }
  // Its log goes with it, or the renamed database would lack what the log
  // still holds.
  for (const char* end : {"-wal", "-shm"}) {
    // The suffix goes after the new name, as in quindora.db.copied-to-postgresql-wal, because
    // SQLite looks for the log under the database's full name plus "-wal".
    std::error_code ignored;
    if (std::filesystem::exists(database.string() + end, ignored))
      std::filesystem::rename(database.string() + end, aside.string() + end, ignored);
  }
  std::cout << "renamed " << database.string() << " to " << aside.string()
            << ": the mall lives in PostgreSQL now, and a server on this folder must not "
               "serve the old copy\n";
}

}  // namespace quindora::server
