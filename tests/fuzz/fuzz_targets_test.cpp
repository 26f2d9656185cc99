// The fuzzing engine's entry points over seeded corpora: the shipped message
// file mutated byte by byte and line by line, and random typed lines.
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "fuzz/dialogue_fuzz.h"

namespace quindora::fuzz {
namespace {

std::string shipped_messages() {
  std::ifstream in(std::string(QUINDORA_SOURCE_DIR) + "/share/kovord.mcv", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The pieces of the file format and of conversions a mutation splices in.
const char* const kSplices[] = {
    "%",  "%s",  "%d",   "%ld", "%c", "%n",     "%-999d", "%.*s",     "%lld",  "%%",
    "\\", "\\x", "\\xZ", "\"",  "\n", "\n  \"", "\n#",    "65535 \"", "-1 \"", "99999999999 \"x\"",
    "\r", "\t"};

std::string mutate(std::string text, std::mt19937& rng) {
  int edits = 1 + static_cast<int>(rng() % 8);
  for (int e = 0; e < edits && !text.empty(); ++e) {
    size_t at = rng() % text.size();
    switch (rng() % 5) {
      case 0:
        text[at] = static_cast<char>(rng());
        break;
      case 1:
        text.insert(at, kSplices[rng() % std::size(kSplices)]);
        break;
      case 2:
        text.erase(at, rng() % 40);
        break;
      case 3:
        text.resize(at);
        break;
      default: {  // a line repeated elsewhere: duplicate numbers
        size_t from = text.rfind('\n', at);
        size_t to = text.find('\n', at);
        from = from == std::string::npos ? 0 : from;
        to = to == std::string::npos ? text.size() : to;
        text.insert(rng() % text.size(), text.substr(from, to - from));
      }
    }
  }
  return text;
}

TEST(FuzzTargets, MessageFileParserKeepsItsPromisesOnMutatedFiles) {
  std::string shipped = shipped_messages();
  ASSERT_FALSE(shipped.empty());
  auto run = [](const std::string& t) {
    message_file_input(reinterpret_cast<const uint8_t*>(t.data()), t.size());
  };
  run(shipped);
  run("");
  std::mt19937 rng(4242);
  for (int round = 0; round < 300; ++round) run(mutate(shipped, rng));
}

TEST(FuzzTargets, ModuleInputKeepsItsPromisesOnRandomLines) {
  std::mt19937 rng(777);
  for (int input = 0; input < 30; ++input) {
    std::string bytes;
    int lines = 5 + static_cast<int>(rng() % 40);
    for (int l = 0; l < lines; ++l) {
      bytes += static_cast<char>(rng() % 256);
      int n = static_cast<int>(rng() % 4);
      for (int w = 0; w < n; ++w) {
        if (w) bytes += ' ';
        bytes += words()[rng() % words().size()];
      }
      bytes += '\n';
    }
    module_input(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  end_module_input();
}

}  // namespace
}  // namespace quindora::fuzz
