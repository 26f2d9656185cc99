// What `serve` takes from the settings file for the server and its shell,
// in one place so that every way of starting a server reads them alike.
#pragma once

#include "server/config.h"
#include "server/server.h"
#include "server/shell.h"

namespace quindora::server {

// The server's settings from the file's (bind address and port as given
// there; the command line may override them).
ServerSettings server_settings(const Config& config);

// The shell's settings from the file's.
ShellSettings shell_settings(const Config& config);

}  // namespace quindora::server
