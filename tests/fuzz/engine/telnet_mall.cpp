// libFuzzer entry: two telnet peers logging in and using the mall.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quindora::fuzz::abort_on_failure();
  // QUINDORA_FUZZ_REPORT: what the run reached, written when it ends.
  if (getenv("QUINDORA_FUZZ_REPORT") != nullptr)
    atexit([] {
      const quindora::fuzz::TelnetMallFigures& f = quindora::fuzz::telnet_mall_figures();
      fprintf(stderr, "notices shown %d, lines typed in the mall %d\n", f.notices, f.lines_in_mall);
    });
  // Every input builds its mall in a fresh folder; on a disk each commit
  // would wait for its sync, in memory it does not (TMPDIR set wins).
  if (getenv("TMPDIR") == nullptr && access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quindora::fuzz::telnet_mall_input(data, size);
}
