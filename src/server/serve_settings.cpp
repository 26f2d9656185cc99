/*
 * Turns the file's settings into the structures the server and the shell take, converting units
 * and folding the on/off switches into port numbers, and builds the log line that names the store.
 */
#include "server/serve_settings.h"

namespace quindora::server {

ServerSettings server_settings(const Config& config, const std::filesystem::path& data_dir) {
  ServerSettings s;
  s.bind = config.bind;
  // Server::listen opens a port only when it is 0 or more, so -1 keeps this listener shut.
  s.port = config.telnet ? config.port : -1;
  s.ssh_port = config.ssh ? config.ssh_port : -1;
  s.ssh_host_key = resolve_setting_path(config.ssh_host_key, data_dir, {});
  s.per_address = config.per_address;
  s.cards_over_telnet = config.cards_over_telnet;
  s.channels = config.channels;
  s.startups = config.startups;
  // 15 minutes becomes 900000 ms; a result of 0 switches the limit off in Server::sweep.
  s.idle = std::chrono::milliseconds(static_cast<int64_t>(config.idle_minutes * 60000));
  s.login_deadline = std::chrono::milliseconds(static_cast<int64_t>(config.login_minutes * 60000));
  return s;
}

std::string store_line(const Config& config, const std::filesystem::path& data_dir,
                       int host_number) {
  if (config.postgresql.empty()) return "store: SQLite " + (data_dir / "quindora.db").string();
  return "store: PostgreSQL " + store::conninfo_place(config.postgresql) + ", host " +
         std::to_string(host_number);
}

ShellSettings shell_settings(const Config& config) {
  ShellSettings shell;
  shell.start_in_mall = config.start_in_mall;
  shell.screen_length = config.screen_length;
  shell.login_delay = std::chrono::milliseconds(config.login_delay_seconds * 1000);
  return shell;
}

}  // namespace quindora::server
