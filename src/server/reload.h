// Reading the settings and the message file again while serving (SIGHUP,
// `quindora reload`): what may change live takes effect, what needs a
// restart is named in the audit log, and a message file that fails its
// check is refused with the old texts kept.
#pragma once

#include <string>
#include <vector>

#include "server/config.h"
#include "server/host_setup.h"
#include "server/server.h"

namespace quindora::server {

class Reloader {
 public:
  // `running` is what the server was started with.
  Reloader(Server& server, core::HostCore& core, Place place, Config running);

  // Reads the settings file and the message file again, at the core's
  // gate, and says in the audit log what it did: each changed setting, in
  // force now or at the next start, and the message file read again or
  // refused. Settings that fail to read change nothing.
  void reload();

  // The names of the settings whose change needs a restart, and of those
  // that take effect at once, that differ between `a` and `b`.
  static void differences(const Config& a, const Config& b, std::vector<std::string>* restart,
                          std::vector<std::string>* live);

 private:
  void reload_now();

  Server& server_;
  core::HostCore& core_;
  Place place_;
  // The settings in force: those read at start, with the live ones as the
  // last reload took them.
  Config running_;
};

}  // namespace quindora::server
