// "quindora host add DIR --from DATA": the folder of another host on the
// PostgreSQL database DATA's settings name, made in one command.
#pragma once

namespace CLI {
class App;
}

namespace quindora::server {

// Adds "host" to `app`; its command leaves its exit code in *exit_code.
void add_host_command(CLI::App& app, int* exit_code);

}  // namespace quindora::server
