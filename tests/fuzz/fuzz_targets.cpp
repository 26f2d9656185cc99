#include "fuzz/fuzz_targets.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_file.h"
#include "frame/catalogue.h"
#include "fuzz/dialogue_fuzz.h"
#include "store/store.h"

namespace quindora::fuzz {
namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

// An abort with the failure's text, so that an engine keeps the input.
class AbortOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::fprintf(stderr, "broken promise: %s\n", result.message());
    std::abort();
  }
};

}  // namespace

int message_file_input(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  host::MessageCatalogue catalogue = frame::message_catalogue();
  core::MessageFile file;
  std::vector<std::string> errors;
  bool clean = file.load_text(text, catalogue, &errors);
  if (clean) {
    for (const host::MessageSignature& m : catalogue)
      if (!file.has(m.number)) broken("a clean file lacks message " + std::to_string(m.number));
  } else if (errors.empty()) {
    broken("a refused file came without an error");
  }
  const host::Arg wrong[] = {host::Arg::txt("%s%n%x"), host::Arg::lng(INT32_MIN),
                             host::Arg::chr('\0'), host::Arg::num(INT_MIN)};
  for (int n : file.numbers()) {
    std::string problem;
    file.format(n, {}, &problem);
    file.format(n, wrong, &problem);
    file.format(n, std::span<const host::Arg>(wrong).subspan(1), &problem);
  }
  return 0;
}

int module_input(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // A fresh mall for every input: records in the order they were inserted,
  // no mail or file left by the input before, so a walk always replays alike.
  DialogueFuzz fuzz(1, walk_setup(rest));
  replay_walk(fuzz, rest);
  fuzz.finish();
  return 0;
}

void abort_on_failure() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
}

}  // namespace quindora::fuzz
