// The sysop's commands: "quindora who" and "quindora broadcast TEXT" on a
// running server's users (through the store the server keeps its on-line
// table in, so they need no connection to it), and "quindora orders" for a
// shop owner's bookkeeping.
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

// Adds "who", "broadcast" and "orders" to `app`; the chosen one leaves its exit code
// in *exit_code.
void add_sysop_commands(CLI::App& app, int* exit_code, const host::ModuleEntry& module);

}  // namespace quindora::server
