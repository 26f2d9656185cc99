// Entry points for a fuzzing engine, each also run over a seeded corpus by
// the normal tests. Each aborts when a promise of the code under test
// breaks, so an engine sees the fault as a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quindora::fuzz {

// The bytes as a message file: loaded against the module's catalogue, then
// every message it holds formatted with right and wrong arguments. A file
// that loads clean must hold every catalogued message.
int message_file_input(const uint8_t* data, size_t size);

// The bytes as lines typed in a small mall: the first byte of each line
// picks the user and whether they type the rest or hang up. No state may be
// unknown to the dispatcher and no cart may outlive its user's hang-up. The
// mall's files are restored before each input.
int module_input(const uint8_t* data, size_t size);
// Frees the mall module_input keeps between inputs.
void end_module_input();

}  // namespace quindora::fuzz
