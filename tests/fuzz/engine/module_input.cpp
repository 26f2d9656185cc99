// libFuzzer entry: walks of typed lines and events through the mall module.
#include <stdlib.h>
#include <unistd.h>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quindora::fuzz::abort_on_failure();
  // QUINDORA_FUZZ_REPORT: what the run reached, written when it ends.
  if (getenv("QUINDORA_FUZZ_REPORT") != nullptr)
    atexit([] { quindora::fuzz::module_input_report(stderr); });
  // Every input builds its mall in a fresh folder; on a disk each commit
  // would wait for its sync, in memory it does not (TMPDIR set wins).
  if (getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 0);
  return 0;
}

// libFuzzer counts every non-zero byte of this section as coverage of its
// own, cleared before each input: here the orders of states walks reach.
__attribute__((used, section("__libfuzzer_extra_counters"))) static uint8_t state_orders[1 << 16];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quindora::fuzz::module_input(data, size, state_orders, sizeof state_orders);
}
