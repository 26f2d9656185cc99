// libFuzzer entry: the message-file parser and formatter.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return quindora::fuzz::message_file_input(data, size);
}
