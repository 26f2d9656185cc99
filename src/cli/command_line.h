// The quindora command line: serve, user, mail, messages, demo.
#pragma once

#include "host/module_entry.h"

namespace quindora::server {

// Parses argv and runs the chosen command with `module` in its host;
// returns the process exit code.
int run_command_line(int argc, char** argv, const host::ModuleEntry& module);

}  // namespace quindora::server
