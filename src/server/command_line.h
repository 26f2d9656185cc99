// The quindora command line: serve, user, mail, messages, demo.
#pragma once

namespace quindora::server {

// Parses argv and runs the chosen command; returns the process exit code.
int run_command_line(int argc, char** argv);

}  // namespace quindora::server
