// `quindora demo`: fills a new data folder with a small mall worth
// browsing, as the module's demo script has it. The accounts it lists are
// made through the accounts API; its lines are typed into the real module,
// in-process, so the records are exactly what the dialogues make. The
// module runs on numbered test messages meanwhile, so every answer can be
// checked for the script's refusal messages by number, whatever the wording
// of the shipped file.
#pragma once

#include <iosfwd>

#include "server/host_setup.h"

namespace quindora::server {

// Builds the demo mall and prints its accounts with their generated
// passwords to `out` (once: they are stored only as hashes). Refuses a data
// folder that already has accounts. Returns the process exit code.
int run_demo(const Place& place, std::ostream& out, std::ostream& err);

}  // namespace quindora::server
