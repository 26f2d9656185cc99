#include "server/host_setup.h"

#include "core/shipped_files.h"
#include "runtime/presence.h"
#include "store/conninfo.h"

namespace quindora::server {

core::HostSettings host_settings(const Config& config, const Place& place) {
  const std::filesystem::path& data_dir = place.data_dir;
  core::HostSettings s;
  s.data_dir = data_dir;
  s.module = place.module;
  // The users' channels, and `full` more for connections still logging in,
  // which never take one of theirs.
  s.channels = config.channels + config.startups.full;
  s.options = module_options(config);
  s.share_dir = core::shipped_dir();
  s.message_file = resolve_setting_path(config.message_file, data_dir, s.share_dir);
  s.attachment_key = resolve_setting_path(config.attachment_key, data_dir, {});
  s.idle_timeout_seconds = static_cast<int>(config.idle_minutes * 60);
  s.postgresql = config.postgresql.empty()
                     ? std::string()
                     : store::bounded_conninfo(config.postgresql, config.wait_limits);
  return s;
}

std::unique_ptr<core::HostCore> start_host(const Place& place, Config* config, std::string* error) {
  if (!load_config(place.data_dir, place.config, config, error)) return nullptr;
  core::HostSettings settings = host_settings(*config, place);
  // A command that finds a server on the folder must leave its users' carts
  // and orders alone; the probe's lock is held only while the host starts.
  ServerLock probe;
  HostLink probe_link;
  std::string busy;
  if (settings.postgresql.empty()) {
    settings.sole_host = place.serving || probe.acquire(place.data_dir.string(), &busy);
  } else {
    // Hosts on other machines share the database: only one that finds no
    // other live may take everyone for gone, whatever its folder's lock says.
    HostLink* link = place.link != nullptr ? place.link : &probe_link;
    if (!link->connect(settings.postgresql, error)) return nullptr;
    settings.sole_host = link->claim_alone();
  }
  std::string why;
  std::unique_ptr<core::HostCore> core = core::HostCore::start(settings, &why);
  if (!core) {
    // One line: the first problem, and how many more there are.
    size_t lines = 1, at = 0;
    while ((at = why.find('\n', at)) != std::string::npos) ++lines, ++at;
    std::string first = why.substr(0, why.find('\n'));
    *error = "cannot start the host: " + first;
    if (lines > 1) *error += " (and " + std::to_string(lines - 1) + " more problems)";
  }
  return core;
}

std::unique_ptr<core::HostCore> start_reader(const Place& place, Config* config,
                                             std::string* error) {
  if (!load_config(place.data_dir, place.config, config, error)) return nullptr;
  core::HostSettings settings = host_settings(*config, place);
  settings.read_only = true;
  settings.sole_host = false;
  std::string why;
  std::unique_ptr<core::HostCore> core = core::HostCore::start(settings, &why);
  if (!core) *error = "cannot read the mall: " + why.substr(0, why.find('\n'));
  return core;
}

bool server_running(const core::HostCore& core, const Place& place) {
  if (ServerLock::held(place.data_dir.string())) return true;
  const std::string& shared = core.settings().postgresql;
  return !shared.empty() && HostLink::any_host_live(shared);
}

std::vector<HostLink::OnLine> users_on_line(core::HostCore& core, const Place& place,
                                            HostLink* link) {
  if (link != nullptr) return link->on_line();
  std::vector<HostLink::OnLine> out;
  if (!ServerLock::held(place.data_dir.string())) return out;
  for (store::OnLineRow& row : core.store().presence_table().on_line()) {
    out.push_back({std::move(row.id), row.channel, std::move(row.address), row.since, 0});
  }
  return out;
}

bool user_on_line(core::HostCore& core, const Place& place, HostLink* link, std::string_view id) {
  if (link != nullptr) return link->is_on_line(id);
  return ServerLock::held(place.data_dir.string()) && core.store().presence_table().is_on_line(id);
}

std::unique_ptr<HostLink> link_to_hosts(const core::HostCore& core, std::string* error) {
  const std::string& shared = core.settings().postgresql;
  if (shared.empty()) return nullptr;
  auto link = std::make_unique<HostLink>();
  if (!link->connect(shared, error)) return nullptr;
  return link;
}

}  // namespace quindora::server
