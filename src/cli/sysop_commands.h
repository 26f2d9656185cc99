// The sysop's commands: "quindora who" and "quindora broadcast TEXT" on a
// running server's users (asked of the folder's server, or of the hosts of
// a shared database), "quindora orders" for a shop owner's bookkeeping, and
// "quindora store copy" to move a folder's database to PostgreSQL.
#pragma once

#include <ctime>
#include <string>

#include "host/module_entry.h"

namespace CLI {
class App;
}

namespace quindora::server {

// "2026-12-24 14:03" in local time.
std::string local_time(std::time_t when);

// Adds "who", "broadcast", "orders" and "store" to `app`; the chosen one leaves its exit code
// in *exit_code.
void add_sysop_commands(CLI::App& app, int* exit_code, const host::ModuleEntry& module);

}  // namespace quindora::server
