/*
 * Gives the subcommands one shared exit code to fill in, and returns it unless parsing stops
 * early, as for help, when CLI11's code is returned.
 */
#include "server/command_line.h"

#include <CLI/CLI.hpp>

#include "server/messages_command.h"

namespace quindora::server {

int run_command_line(int argc, char** argv) {
  CLI::App app{"Quindora mall host"};
  app.require_subcommand(1);
  int exit_code = 0;
  add_messages_command(app, &exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return exit_code;
}

}  // namespace quindora::server
