// "quindora backup --to FILE" while a server serves the folder, and
// "quindora restore --from FILE" into a folder that nobody serves.
#pragma once

namespace CLI {
class App;
}

namespace quindora::server {

// Adds "backup" and "restore" to `app`; the chosen one leaves its exit
// code in *exit_code.
void add_backup_commands(CLI::App& app, int* exit_code);

}  // namespace quindora::server
