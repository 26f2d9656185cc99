/*
 * Reads the settings, then tests the message file and the store they name, and turns the findings
 * into an exit code. Settings that fail to load end the check at once, because both later steps
 * take their paths or connection from them. After that a failed message file does not stop the
 * store test, so one run reports on both.
 */
#include "cli/check_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "cli/messages_command.h"
#include "core/shipped_files.h"
#include "server/config.h"
#include "store/backup.h"
#include "store/conninfo.h"
#include "store/sql_session.h"

namespace quindora::server {

namespace {

struct CheckArgs {
  std::filesystem::path data_dir = "data";
  std::filesystem::path config;
};

// Whether the store the settings name answers; one line on `out` or `err`.
bool store_answers(const Config& config, const std::filesystem::path& data_dir) {
  if (!config.postgresql.empty()) {
    // Both outcome lines print this redacted form; the unredacted setting goes only to the
    // connection itself.
    std::string shown = store::redact_conninfo(config.postgresql);
    std::string error;
    std::unique_ptr<store::SqlSession> db = store::SqlSession::open(config.postgresql, &error);
    // Without a session the reason is in `error`; once a session exists, a failed query leaves it
    // in db->error().
    if (!db || !db->run("SELECT 1").ok()) {
      std::cerr << "quindora: store: PostgreSQL " << shown
                << " does not answer: " << (db ? db->error() : error) << "\n";
      return false;
    }
    std::cout << "store: PostgreSQL " << shown << " answers\n";
    return true;
  }
  std::filesystem::path database = data_dir / "quindora.db";
  std::error_code ec;
  // A folder without a database passes, since a first start creates it.
  if (!std::filesystem::exists(database, ec)) {
    std::cout << "store: no database in " << data_dir.string() << " yet (serve makes it)\n";
    return true;
  }
  store::BackupCheck r = store::check_sqlite_backup(database);
  if (!r.ok) {
    std::cerr << "quindora: store: " << r.error << "\n";
    return false;
  }
  std::cout << "store: " << database.string() << " answers, integrity ok, " << r.tables.size()
            << " tables\n";
  return true;
}

int check(const CheckArgs& a, host::MessageCatalogue catalogue) {
  Config config;
  std::string error;
  if (!load_config(a.data_dir, a.config, &config, &error)) {
    std::cerr << "quindora: settings: " << error << "\n";
    return 1;
  }
  std::cout << "settings: ok\n";
  std::filesystem::path messages =
      resolve_setting_path(config.message_file, a.data_dir, core::shipped_dir());
  std::ostringstream said;
  // The checker's ordinary output is collected in `said` and dropped; its errors still reach
  // standard error.
  bool ok = check_message_file(messages, catalogue, said, std::cerr) == 0;
  std::cout << "message file: " << messages.string() << (ok ? ": ok\n" : ": refused\n");
  // store_answers stands left of && so that it runs even when `ok` is already false.
  ok = store_answers(config, a.data_dir) && ok;
  return ok ? 0 : 1;
}

}  // namespace

void add_check_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  // Parsing fills these fields and runs the callback after this function has returned, so the
  // callback's shared pointer keeps them alive.
  auto a = std::make_shared<CheckArgs>();
  CLI::App* c = app.add_subcommand(
      "check", "Check the settings, the message file and that the store answers");
  c->add_option("--data", a->data_dir, "Data folder (default ./data)");
  c->add_option("--config", a->config, "Settings file (default DATA/quindora.toml)");
  host::MessageCatalogue catalogue = module.catalogue();
  c->callback([a, exit_code, catalogue] { *exit_code = check(*a, catalogue); });
}

}  // namespace quindora::server
