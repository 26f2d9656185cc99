// libFuzzer entry: walks of typed lines and events through the mall module.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quindora::fuzz::abort_on_failure();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quindora::fuzz::module_input(data, size);
}
