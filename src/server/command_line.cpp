#include "server/command_line.h"

#include <CLI/CLI.hpp>

namespace quindora::server {

int run_command_line(int argc, char** argv) {
  CLI::App app{"Quindora mall host"};
  app.require_subcommand(1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return 0;
}

}  // namespace quindora::server
