// libFuzzer entry: lines typed into the mall module through the host.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quindora::fuzz::module_input(data, size);
}
