// What `serve` takes from the settings file for the server and its shell,
// in one place so that every way of starting a server reads them alike.
#pragma once

#include <filesystem>
#include <string>

#include "server/config.h"
#include "server/server.h"
#include "shell/shell.h"

namespace quindora::server {

// The server's settings from the file's (bind address and ports as given
// there, -1 for a listener switched off; the command line may override
// them). A relative host key name is inside `data_dir`.
ServerSettings server_settings(const Config& config, const std::filesystem::path& data_dir = {});

// The line that names the store a server serves from, for its log and
// the sysop: "store: PostgreSQL host=... dbname=..., host N" (never a
// password or user) or "store: SQLite DIR/quindora.db".
std::string store_line(const Config& config, const std::filesystem::path& data_dir,
                       int host_number);

// The shell's settings from the file's.
ShellSettings shell_settings(const Config& config);

}  // namespace quindora::server
