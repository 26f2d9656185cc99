// What every command does first: read the settings of a data folder and
// start the host core on it with them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "core/host_core.h"
#include "server/config.h"

namespace quindora::server {

// Where the folder options of every command point.
struct Place {
  std::filesystem::path data_dir = "data";
  std::filesystem::path config;  // empty: <data_dir>/quindora.toml
  host::ModuleEntry module;      // the module the host runs
  // Set by serve, which holds the folder's server lock before it starts.
  bool serving = false;
};

// The host's settings from the server's settings.
core::HostSettings host_settings(const Config& config, const Place& place);

// Reads the settings (writing the sample on first use) and starts the host
// core. Null with *error one line when either fails.
std::unique_ptr<core::HostCore> start_host(const Place& place, Config* config, std::string* error);

}  // namespace quindora::server
