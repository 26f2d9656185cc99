// A seeded random dialogue through the real host: nothing may crash, no
// reachable state may be unknown to the dispatcher, and the files must stay
// consistent after every call.
//
// QUINDORA_FUZZ_SEED and QUINDORA_FUZZ_STEPS override the fixed runs, for a
// longer search on a developer's machine; QUINDORA_FUZZ_VERBOSE prints the
// states reached.
#include "fuzz/dialogue_fuzz.h"

namespace quindora::fuzz {
namespace {

class DialogueFuzzTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DialogueFuzzTest, RandomDialoguesKeepTheMallWhole) {
  uint32_t seed =
      static_cast<uint32_t>(env_number("QUINDORA_FUZZ_SEED", static_cast<int>(GetParam())));
  DialogueFuzz fuzz(seed);
  fuzz.run(env_number("QUINDORA_FUZZ_STEPS", 3000));
}

INSTANTIATE_TEST_SUITE_P(Seeds, DialogueFuzzTest, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace quindora::fuzz
