#include "cli/reload_command.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "runtime/presence.h"

namespace quindora::server {

void add_reload_command(CLI::App& app, int* exit_code) {
  auto data_dir = std::make_shared<std::filesystem::path>("data");
  CLI::App* c = app.add_subcommand(
      "reload", "Have the folder's server read its settings and message file again");
  c->add_option("--data", *data_dir, "Data folder (default ./data)");
  c->callback([data_dir, exit_code] {
    std::string error;
    pid_t pid = ServerLock::server_pid(data_dir->string(), &error);
    if (pid > 0 && ::kill(pid, SIGHUP) != 0) {
      error = "cannot signal process " + std::to_string(pid) + ": " + std::strerror(errno);
      pid = 0;
    }
    if (pid <= 0) {
      std::cerr << "quindora: " << error << "\n";
      *exit_code = 1;
      return;
    }
    std::cout << "asked process " << pid << " to reload; audit.log says what changed\n";
    *exit_code = 0;
  });
}

}  // namespace quindora::server
