/*
 * Registers the sysop's subcommands with CLI11 and runs the one chosen. Parsing fills one shared
 * SysopArgs, then the chosen command's callback reads it and leaves its result in the caller's
 * exit code. Who is on line, broadcasts and order queries are packed into a control::Request, put
 * to the mall and the reply printed. The store copy works in this process instead: it checks the
 * folder, takes the server's lock, copies, reports, and sets the old database aside last.
 */
#include "cli/sysop_commands.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>
#include <utility>

#include "cli/requests.h"
#include "cli/store_copy_back.h"
#include "core/text_file.h"
#include "runtime/presence.h"
#include "server/host_setup.h"
#include "store/conninfo.h"
#include "store/store_copy.h"
#include "store/text_table.h"

namespace quindora::server {

namespace {

// CLI11 writes the parsed options straight into these fields, so a default here is what a command
// sees when its option is not given.
struct SysopArgs {
  Place place;
  std::string text;
  std::string shop;
  std::string format = "csv";
  std::string since;   // orders: placed on or after this day, YYYY-MM-DD
  std::string status;  // orders: only these statuses, comma-separated
  std::string to;      // store copy: the target's connection string
  std::string from;    // store copy back: the source's
};

// The options keep pointers into *place, so it must outlive the parsing, not just this call.
void add_place(CLI::App* command, Place* place, const host::ModuleEntry& module) {
  place->module = module;
  command->add_option("--data", place->data_dir, "Data folder (default ./data)");
  command->add_option("--config", place->config, "Settings file (default DATA/quindora.toml)");
}

// Each asks the folder's mall (see requests.h).
int who(const SysopArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"who", {}}));
}

int broadcast(const SysopArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"broadcast", {}}.set("text", a.text)));
}

// Listing and export differ only in the request's name. The list command has no --format option,
// so it sends the default "csv".
int orders(const SysopArgs& a, bool as_list) {
  control::Request r{as_list ? "orders.list" : "orders.export", {}};
  r.set("shop", a.shop).set("format", a.format).set("since", a.since).set("status", a.status);
  return print_reply(Mall(a.place).ask(r));
}

int list_shops(const SysopArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"orders.shops", {}}));
}

// "store copy": the folder's SQLite database into an empty PostgreSQL
// database, the way a mall moves up to several hosts.
int store_copy(const SysopArgs& a) {
  auto fail = [](const std::string& what) {
    std::cerr << "quindora: " << what << "\n";
    return 1;
  };
  // Equal means both empty or both filled, and either is refused. The text is tested, not the
  // option's presence, so an empty --to counts as not given.
  if (a.to.empty() == a.from.empty()) return fail("give one of --to CONNINFO and --from CONNINFO");
  // Copying back leaves here, since the checks below are for a folder that is the source.
  if (!a.from.empty()) return store_copy_back(a.place.data_dir, a.place.config, a.from);
  const std::filesystem::path& dir = a.place.data_dir;
  std::filesystem::path database = dir / "quindora.db";
  std::error_code ec;
  // With an error code passed, a missing or unreadable path gives false instead of throwing.
  if (!std::filesystem::is_regular_file(database, ec)) {
    return fail("there is no database in " + dir.string());
  }
  Config config;
  std::string error;
  if (!load_config(dir, a.place.config, &config, &error)) return fail(error);
  if (!config.postgresql.empty()) {
    return fail(dir.string() + " is served from PostgreSQL already; the copy reads a folder's " +
                "own SQLite database");
  }
  // A server starting meanwhile would change what is being copied.
  ServerLock lock;
  if (!lock.acquire(dir.string(), &error)) return fail(error + "; stop it to copy the database");
  // A connection string can carry a password, so the messages here name the target in this form;
  // the copy itself gets a.to.
  std::string target = store::redact_conninfo(a.to);
  // Forms and descriptions written before the store kept them, which
  // another host's folder would not have.
  core::FolderTextFiles found = core::mall_text_files_in(dir, store::kMaxTextFileBytes);
  // The bound for reading is one byte above the one for listing, so a file of exactly the listed
  // limit stays below it.
  store::FolderFiles files{found.names, [&](const std::string& name) {
                             return core::read_text_beneath(dir, name,
                                                            store::kMaxTextFileBytes + 1);
                           }};
  store::CopyResult r = store::copy_to_postgresql(database, a.to, files);
  if (!r.error.empty()) {
    return fail("nothing was copied to " + target + ": " + r.error);
  }
  if (!r.copied) {
    for (const std::string& m : r.mismatches) std::cerr << "quindora: " << m << "\n";
    // The list may hold fewer differences than were counted: with 25 counted and 20 listed, this
    // reports 5 more.
    if (r.mismatch_count > static_cast<int64_t>(r.mismatches.size())) {
      std::cerr << "quindora: and " << r.mismatch_count - static_cast<int64_t>(r.mismatches.size())
                << " more differences\n";
    }
    return fail("the copy read back differently, so nothing of it was kept in " + target);
  }
  std::cout << "copied " << database.string() << " to " << target << "\n";
  for (const store::CopiedTable& t : r.tables) {
    std::cout << "  " << (t.record_file ? "record file " : "table ") << t.name << ": " << t.rows
              << (t.record_file ? (t.rows == 1 ? " record" : " records")
                                : (t.rows == 1 ? " row" : " rows"))
              << "\n";
  }
  std::cout << "  text files from the folder: " << r.folder_files
            << (r.folder_files == 1 ? " file\n" : " files\n");
  // Skipped files are only reported; the command still ends with 0.
  for (const std::string& s : found.skipped) std::cout << "  not copied: " << s << "\n";
  std::cout << "every record and row read back the same\n";
  // Reached only when the copy succeeded, and still under the server lock, which is held until
  // this function returns.
  set_aside_copied_database(database);
  std::cout << "to serve from the copy, set postgresql in the [store] section of the settings\n";
  return 0;
}

}  // namespace

std::string local_time(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  // strftime returns 0 when the result does not fit and leaves the buffer's contents unspecified,
  // so the text must not be used then.
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) == 0) return "?";
  return text;
}

void add_sysop_commands(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  // Each callback holds a copy of this pointer, which keeps the fields the options write to alive
  // after this function returns. exit_code is a plain pointer, so the caller must keep it valid
  // until parsing is over.
  auto a = std::make_shared<SysopArgs>();
  CLI::App* w = app.add_subcommand("who", "List who is on line on the running server");
  add_place(w, &a->place, module);
  w->callback([a, exit_code] { *exit_code = who(*a); });

  CLI::App* b = app.add_subcommand("broadcast", "Show a line to everyone on line");
  add_place(b, &a->place, module);
  b->add_option("TEXT", a->text, "The line to show")->required();
  b->callback([a, exit_code] { *exit_code = broadcast(*a); });

  CLI::App* o = app.add_subcommand("orders", "A shop's orders, with their status and addresses");
  // A bare "orders" is refused during parsing, so this level needs no callback.
  o->require_subcommand(1);
  auto add_filters = [&](CLI::App* command) {
    add_place(command, &a->place, module);
    command->add_option("--shop", a->shop, "The shop: its owner's user id or its number")
        ->required();
    command->add_option("--since", a->since, "Only orders placed on or after YYYY-MM-DD");
    command->add_option("--status", a->status,
                        "Only orders of these statuses (placed,accepted,shipped,delivered,"
                        "cancelled,refunded)");
  };
  CLI::App* list = o->add_subcommand("list", "One line per order");
  add_filters(list);
  list->callback([a, exit_code] { *exit_code = orders(*a, true); });
  CLI::App* out = o->add_subcommand("export", "Every order with its lines, for books and shipping");
  add_filters(out);
  // Other formats are refused during parsing, before a request is made.
  out->add_option("--format", a->format, "csv (a row per order line) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  out->callback([a, exit_code] { *exit_code = orders(*a, false); });
  CLI::App* shops = o->add_subcommand("shops", "Every shop with its number and owner's id");
  add_place(shops, &a->place, module);
  shops->callback([a, exit_code] { *exit_code = list_shops(*a); });

  CLI::App* store = app.add_subcommand("store", "The folder's database");
  store->require_subcommand(1);
  CLI::App* copy = store->add_subcommand(
      "copy", "Copy the folder's SQLite database into an empty PostgreSQL database, or back");
  add_place(copy, &a->place, module);
  CLI::Option* to = copy->add_option("--to", a->to, "The target's libpq connection string");
  // Giving both options already fails in parsing; giving neither gets through and is caught in
  // store_copy().
  copy->add_option("--from", a->from, "A PostgreSQL mall to copy into the folder's new database")
      ->excludes(to);
  copy->callback([a, exit_code] { *exit_code = store_copy(*a); });
}

}  // namespace quindora::server
