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

struct Run {
  uint32_t seed;
  bool shipped_messages;  // the real wording, with its own conversions
};

class DialogueFuzzTest : public ::testing::TestWithParam<Run> {};

TEST_P(DialogueFuzzTest, RandomDialoguesKeepTheMallWhole) {
  uint32_t seed =
      static_cast<uint32_t>(env_number("QUINDORA_FUZZ_SEED", static_cast<int>(GetParam().seed)));
  DialogueFuzz fuzz(seed, GetParam().shipped_messages);
  fuzz.run(env_number("QUINDORA_FUZZ_STEPS", 3000));
}

INSTANTIATE_TEST_SUITE_P(Seeds, DialogueFuzzTest,
                         ::testing::Values(Run{1, false}, Run{2, false}, Run{3, true}));

}  // namespace
}  // namespace quindora::fuzz
