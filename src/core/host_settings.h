// Everything the host core is started with. The server fills it from its
// configuration file; tests fill it directly.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "host/module_entry.h"

namespace quindora::core {

struct HostSettings {
  // Data folder: the database, the audit log, the text files. Created when
  // missing.
  std::filesystem::path data_dir;
  // libpq connection string of the PostgreSQL database the store lives in;
  // empty: the SQLite database in the data folder.
  std::string postgresql;
  // Number of channels (1..20000).
  int channels = 16;
  // Module options by number; a missing option reads as empty.
  std::map<int, std::string> options;
  // Folder of the module's shipped files (description, message file).
  // Empty: shipped_dir() (core/shipped_files.h).
  std::filesystem::path share_dir;
  // Message file to load instead of the one the module names in the share
  // folder. Empty: share_dir / the module's name.
  std::filesystem::path message_file;
  // Load the test message file ("{N|a|b}") made from the catalogue instead.
  bool test_messages = false;
  // Key of the order attachments; empty: <data_dir>/attachment.key.
  std::filesystem::path attachment_key;
  // Seconds of no typed input after which the server drops a channel; the
  // core only keeps it for the server (0 = never).
  int idle_timeout_seconds = 0;
  // Keep every audit-log line in memory as well, for log_lines(). Tests want
  // it; a long-running server must not grow without bound, so it is off.
  bool keep_log_lines = false;
  // Wall clock for today() and time_now(); empty: the system clock.
  std::function<std::time_t()> clock;
  // Whether no other host serves the data folder while this one runs. Only
  // then may the module take everyone as off line when it starts (and clear
  // what a crash left); a sysop command beside a running server must not.
  bool sole_host = true;
  // A reader beside a serving host: the folder's SQLite database opened
  // read-only (it never takes the write lock) and the module never started,
  // so that nothing is written and no call can run; what the host shows of
  // accounts, mail and text files it still reads.
  bool read_only = false;
  // The module the core runs; start() fails without one.
  host::ModuleEntry module;
};

}  // namespace quindora::core
