// What every command does first: read the settings of a data folder and
// start the host core on it with them.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cluster/host_link.h"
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
  // Set by serve: its link to the other hosts when the store is a shared
  // PostgreSQL database, which start_host() connects and claims alone when
  // no other host is live.
  HostLink* link = nullptr;
};

// Whether a server serves the host's data now: one holds the folder's
// lock, or, on PostgreSQL, some host holds the database's lease.
bool server_running(const core::HostCore& core, const Place& place);

// Who is on line where the host's data is served, for the command line: at
// every live host of a shared database (`link` connected to it), else in
// the folder's table while its server runs. Host numbers only for the former.
std::vector<HostLink::OnLine> users_on_line(core::HostCore& core, const Place& place,
                                            HostLink* link);
bool user_on_line(core::HostCore& core, const Place& place, HostLink* link, std::string_view id);
// A link to the hosts of the host's shared database, for a command that asks
// them; null (and *error when it cannot connect) otherwise.
std::unique_ptr<HostLink> link_to_hosts(const core::HostCore& core, std::string* error);

// The host's settings from the server's settings.
core::HostSettings host_settings(const Config& config, const Place& place);

// Reads the settings (writing the sample on first use) and starts the host
// core. Null with *error one line when either fails.
std::unique_ptr<core::HostCore> start_host(const Place& place, Config* config, std::string* error);
// The same host as a reader of the folder's SQLite database beside its
// server (HostSettings::read_only): it writes nothing.
std::unique_ptr<core::HostCore> start_reader(const Place& place, Config* config,
                                             std::string* error);

}  // namespace quindora::server
