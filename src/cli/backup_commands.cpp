/*
 * Adds the backup and restore commands to the command line and carries them out on a data folder's
 * SQLite database. Both read the folder's settings first and turn away one served from PostgreSQL.
 * The copying is left to the store's functions, whose result supplies the error or the row counts
 * printed. A backup takes no server lock, while a restore must hold it before it touches the
 * database. The attachment key is not copied by either, so both tell the user about it where
 * needed.
 */
#include "cli/backup_commands.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <string>

#include "runtime/presence.h"
#include "server/config.h"
#include "store/backup.h"

namespace quindora::server {

namespace {

// One set of arguments serves both commands: file is the target of a backup and the source of a
// restore, and replace is set only by restore's flag.
struct BackupArgs {
  std::filesystem::path data_dir = "data";
  std::filesystem::path config;
  std::filesystem::path file;
  bool replace = false;
};

// Returns the exit code 1, so that a command can print its error and end in one statement.
int fail(const std::string& what) {
  std::cerr << "quindora: " << what << "\n";
  return 1;
}

// Printed after a backup and after a restore alike, so the row counts of the two can be compared.
void print_tables(const store::BackupCheck& r) {
  for (const auto& [name, rows] : r.tables)
    std::cout << "  " << name << ": " << rows << (rows == 1 ? " row\n" : " rows\n");
}

// The folder's own SQLite database; an error for one served from
// PostgreSQL, whose backups are the database's own tools'.
bool sqlite_folder(const BackupArgs& a, Config* config, std::string* error) {
  // The settings have to be loaded first, as they alone tell which kind of database the folder
  // uses. On success the caller goes on to use the same config for the key's path.
  if (!load_config(a.data_dir, a.config, config, error)) return false;
  if (!config->postgresql.empty()) {
    *error = a.data_dir.string() +
             " is served from PostgreSQL: back it up with pg_dump, or copy it back to a folder "
             "with store copy --from (see the README)";
    return false;
  }
  return true;
}

int backup(const BackupArgs& a) {
  Config config;
  std::string error;
  if (!sqlite_folder(a, &config, &error)) return fail(error);
  std::filesystem::path database = a.data_dir / "quindora.db";
  std::error_code ec;
  // The error_code form answers false for a missing or unreadable path instead of throwing, so the
  // user gets the plain message.
  if (!std::filesystem::is_regular_file(database, ec))
    return fail("there is no database in " + a.data_dir.string());
  store::BackupCheck r = store::back_up_sqlite(database, a.file);
  if (!r.ok) return fail(r.error);
  std::cout << "backed up " << database.string() << " to " << a.file.string()
            << " (integrity ok)\n";
  print_tables(r);
  std::cout << "the attachment key is not in the backup: keep "
            << resolve_setting_path(config.attachment_key, a.data_dir, {}).string()
            << " safe apart from it; the order forms cannot be read without it\n";
  return 0;
}

int restore(const BackupArgs& a) {
  Config config;
  std::string error;
  if (!sqlite_folder(a, &config, &error)) return fail(error);
  // Nobody may serve the folder while its database is replaced, nor start
  // to meanwhile.
  ServerLock lock;
  if (!lock.acquire(a.data_dir.string(), &error))
    return fail(error + "; stop it to restore into this folder");
  store::BackupCheck r = store::restore_sqlite(a.file, a.data_dir / "quindora.db", a.replace);
  if (!r.ok) return fail(r.error);
  std::cout << "restored " << a.file.string() << " into " << a.data_dir.string() << "\n";
  print_tables(r);
  std::filesystem::path key = resolve_setting_path(config.attachment_key, a.data_dir, {});
  std::error_code ec;
  // A missing key is only reported and the exit code stays 0: the database is already in place,
  // and the key can be added afterwards.
  if (!std::filesystem::exists(key, ec))
    std::cout << "no attachment key at " << key.string()
              << ": put the one the backup was made with there before serving, or its order "
                 "forms stay unreadable\n";
  return 0;
}

}  // namespace

// Only declares the commands; they run later, when the app parses its arguments. The options write
// into the shared arguments, which the callbacks keep alive after this function has returned. The
// caller's exit_code must outlive the parsing too, and it is left untouched when neither command
// was given.
void add_backup_commands(CLI::App& app, int* exit_code) {
  auto a = std::make_shared<BackupArgs>();
  auto place = [a](CLI::App* command) {
    command->add_option("--data", a->data_dir, "Data folder (default ./data)");
    command->add_option("--config", a->config, "Settings file (default DATA/quindora.toml)");
  };
  CLI::App* b = app.add_subcommand(
      "backup", "A consistent copy of the folder's database, also while it is served");
  place(b);
  b->add_option("--to", a->file, "The backup file to write (must not exist)")->required();
  b->callback([a, exit_code] { *exit_code = backup(*a); });
  CLI::App* r = app.add_subcommand("restore", "Put a backup in place in a folder nobody serves");
  place(r);
  r->add_option("--from", a->file, "The backup file")->required();
  r->add_flag("--replace", a->replace, "Replace the folder's database if it has one");
  r->callback([a, exit_code] { *exit_code = restore(*a); });
}

}  // namespace quindora::server
