// The server's settings, read from a TOML file (share/quindora.toml is the
// documented sample, built into the program so that a first start can
// write it into a new data folder).
//
// Reading is strict: an unknown setting, a value of the wrong type or out
// of its range is an error naming the file, line and setting, so a typo
// never silently leaves a default in force.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "store/conninfo.h"

namespace quindora::server {

// One credit-card type the mall accepts (options 5 + 4k to 8 + 4k).
struct CardType {
  std::string name;
  int first_length = 0;  // allowed numbers of digits, 0..19
  int second_length = 0;
  int prefix = 0;  // leading digits, 0..32767
  bool operator==(const CardType&) const = default;
};

// The cap on connections still logging in: from `start` of them on, each
// new one is refused with a chance that grows from `rate` percent to all at
// `full`. Held apart from the users' channels.
struct Startups {
  int start = 200;
  int rate = 30;  // percent, 0..100
  int full = 400;
  bool operator==(const Startups&) const = default;
};

struct Config {
  // [server]
  std::string bind = "127.0.0.1";
  int port = 2323;
  int channels = 64;
  int per_address = 8;
  double idle_minutes = 30;  // may be fractional; 0: never
  // Time a connection has to log in; bytes alone do not extend it.
  double login_minutes = 1;  // may be fractional; 0: never
  Startups startups;         // "start:rate:full" in the file
  bool telnet = true;        // whether the telnet listener is on
  // Whether card data may be typed and shown over telnet from another machine.
  bool cards_over_telnet = false;
  // [ssh]
  bool ssh = true;
  int ssh_port = 2222;
  std::string ssh_host_key = "ssh_host_ed25519_key";  // made at first start
  // [metrics]: the Prometheus text and a health check, off unless asked
  bool metrics = false;
  std::string metrics_bind = "127.0.0.1";
  int metrics_port = 9464;
  // [web]
  bool web = true;  // whether the browser terminal's listener is on
  int web_port = 8080;
  std::string web_files = "web";  // the page's files, relative: data folder, then shipped
  std::string web_certificate;    // PEM; with web_key: https and wss
  std::string web_key;
  // Names the page may be reached by, each "NAME" (on the web port) or
  // "NAME:PORT"; empty: the bound address, localhost and 127.0.0.1.
  std::vector<std::string> web_hosts;
  // Whether a bind beyond the loopback address may serve the page without
  // TLS; false refuses to start instead.
  bool web_allow_plain_http = false;
  // [host]
  bool start_in_mall = false;
  int screen_length = 24;
  int login_delay_seconds = 1;
  // [mall]
  std::string message_file = "kovord.mcv";
  std::string attachment_key = "attachment.key";
  int channel_option = 0;
  std::string manager_key = "MALLMGR";
  bool ask_tax_exemption = false;
  std::vector<CardType> card_types;

  // [store]
  // libpq connection string of the PostgreSQL database; empty: the SQLite
  // database in the data folder.
  std::string postgresql;
  // How long the database may keep the host waiting (seconds, 0 for no
  // bound): on a lock, on a statement, in a transaction left idle, and on
  // the network before the connection counts as lost.
  store::WaitLimits wait_limits;

  static constexpr int kMaxCardTypes = 6;
};

// The text of the shipped sample configuration.
std::string_view sample_config();

// The text of the shipped guide to the mall, which load_config writes into
// the data folder as "kovord.ins" when it is missing there.
std::string_view shipped_instructions();

// Parses settings from TOML text; settings not given keep their defaults.
// On failure returns false with *error one line, starting with `source`.
bool parse_config(std::string_view text, std::string_view source, Config* config,
                  std::string* error);

// Reads the settings file. With `path` empty it is <data_dir>/quindora.toml
// and is written from the sample when missing (creating the data folder);
// a path given explicitly must exist. Once the settings are read, a data
// folder without the guide to the mall gets the shipped one.
bool load_config(const std::filesystem::path& data_dir, const std::filesystem::path& path,
                 Config* config, std::string* error);

// The module's options by number, as the host hands them to the module:
// 1 channel option, 2 manager key, 4 "YES"/"NO", 5..28 the card types in
// order (unused card-type slots absent).
std::map<int, std::string> module_options(const Config& config);

// Where a file the settings name lives: absolute names as given, relative
// names inside the data folder; a relative name missing there falls back to
// `shipped_dir` when that is not empty.
std::filesystem::path resolve_setting_path(const std::string& name,
                                           const std::filesystem::path& data_dir,
                                           const std::filesystem::path& shipped_dir);

}  // namespace quindora::server
