// "quindora check": the settings, the message file and the store checked
// as a start would read them, for use before a restart.
#pragma once

#include "host/module_entry.h"

namespace CLI {
class App;
}

namespace quindora::server {

// Adds "check" to `app`; its exit code (0 when everything answers) is left
// in *exit_code.
void add_check_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module);

}  // namespace quindora::server
