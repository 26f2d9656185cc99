// "quindora reload": has the folder's server read its settings and
// message file again, by the SIGHUP it takes for that.
#pragma once

namespace CLI {
class App;
}

namespace quindora::server {

// Adds "reload" to `app`; it leaves its exit code in *exit_code.
void add_reload_command(CLI::App& app, int* exit_code);

}  // namespace quindora::server
