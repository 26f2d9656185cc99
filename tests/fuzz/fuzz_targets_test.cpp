// The fuzzing engine's entry points over seeded corpora: the shipped message
// file mutated byte by byte and line by line, and random typed lines.
#include "fuzz/fuzz_targets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "fuzz/dialogue_fuzz.h"
#include "support/kept_corpus.h"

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
}

using testing::corpus;
using testing::file_text;

// A random run's walk, replayed in a fresh mall, leaves the users at the
// same states as often: the mall is rebuilt alike and every action of the
// run is in the walk, so the kept walks reach what they reached when kept.
TEST(FuzzTargets, RecordedWalkReplaysToTheSameStates) {
  DialogueFuzz original(11);
  original.run(600);
  DialogueFuzz replay(1);
  replay_walk(replay, original.recorded(), 1 << 20);
  replay.finish();
  EXPECT_EQ(replay.visited(), original.visited());
  EXPECT_EQ(replay.recorded(), original.recorded());
}

// The kept message files keep the parser's and the writer's promises: each
// is a regression test of the message-file target.
TEST(FuzzTargets, KeptMessageFilesKeepTheirPromises) {
  auto files = corpus("message_file");
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::string text = file_text(path);
    message_file_input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
}

// The kept telnet inputs keep their promises, and between them log users
// in through the telnet sessions, take them into the mall and show them
// notices from another user.
TEST(FuzzTargets, KeptTelnetInputsKeepTheirPromises) {
  auto files = corpus("telnet_mall");
  ASSERT_FALSE(files.empty());
  TelnetMallFigures before = telnet_mall_figures();
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::string text = file_text(path);
    telnet_mall_input(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  EXPECT_GT(telnet_mall_figures().lines_in_mall, before.lines_in_mall);
  EXPECT_GT(telnet_mall_figures().notices, before.notices);
}

// The kept walks keep their promises: each is a regression test of the
// module-input target. Together they reach every catalogued state, place
// an order with every kind of payment and shipping option and meet refused
// store calls.
TEST(FuzzTargets, KeptWalksKeepTheirPromises) {
  auto files = corpus("module_input");
  ASSERT_GE(files.size(), 10u);
  std::set<int> reached;
  std::map<std::string, int> placed;
  int refused = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    std::string walk = file_text(path);
    DialogueFuzz fuzz(1, walk_setup(walk));
    replay_walk(fuzz, walk);
    fuzz.finish();
    for (const auto& [state, times] : fuzz.visited()) reached.insert(state);
    for (const auto& [kind, times] : fuzz.placed_kinds()) placed[kind] += times;
    refused += fuzz.refused_calls();
  }
  int catalogued = 0;
  std::vector<int> missed = catalogued_states_missed(reached, &catalogued);
  std::string missing;
  for (int n : missed) missing += " " + std::to_string(n);
  std::printf("kept walks: %zu, catalogued states reached %d of %d; not reached:%s\n", files.size(),
              catalogued - static_cast<int>(missed.size()), catalogued, missing.c_str());
  EXPECT_TRUE(missed.empty()) << "states no kept walk reaches:" << missing;
  for (const char* kind : {"pay card", "pay purchase order", "pay other", "ship flat",
                           "ship percent", "ship per pound", "ship per ounce"}) {
    int n = 0;
    for (const auto& [k, times] : placed)
      if (k.rfind(kind, 0) == 0) n += times;
    EXPECT_GT(n, 0) << "no kept walk places an order with " << kind;
  }
  EXPECT_GT(refused, 0) << "no kept walk meets a refused store call";
}

// A line of a picked answer ("aNk") types the answer its byte picks at the
// user's state, so a few bytes walk into a shop; the walk recorded replays
// alike as the lines typed.
TEST(FuzzTargets, PickedAnswersReplayAsTheLinesTyped) {
  using namespace std::string_view_literals;
  const std::string walk("!\na1\x00\na1\x02\na1\x00\na1\x01\na1\x00\nh1\na1\x00\na1\x09\n"sv);
  DialogueFuzz picked(1, walk_setup(walk));
  replay_walk(picked, walk);
  picked.finish();
  EXPECT_GT(picked.visited().count(frame::number(frame::State::kShopFrontMainOnly)), 0u);
  DialogueFuzz typed(1, walk_setup(walk));
  replay_walk(typed, "!\n" + picked.recorded());
  typed.finish();
  EXPECT_EQ(typed.visited(), picked.visited());
  EXPECT_EQ(typed.recorded(), picked.recorded());
}

// Replays the walk in the file QUINDORA_FUZZ_WALK names, with
// QUINDORA_FUZZ_TRACE set to see every screen; run by hand to write walks.
TEST(FuzzTargets, ReplayWalk) {
  const char* path = std::getenv("QUINDORA_FUZZ_WALK");
  if (path == nullptr) GTEST_SKIP() << "QUINDORA_FUZZ_WALK names no walk";
  std::string walk = file_text(path);
  DialogueFuzz fuzz(1, walk_setup(walk));
  replay_walk(fuzz, walk);
  fuzz.finish();
  std::printf("states:");
  for (const auto& [state, times] : fuzz.visited()) std::printf(" %d", state);
  std::printf("\norder forms checked: %d\n", fuzz.forms_checked());
  for (const auto& [kind, times] : fuzz.placed_kinds())
    std::printf("%s: %d\n", kind.c_str(), times);
}

// Writes walks of random runs that reach states the walks before did not,
// into QUINDORA_FUZZ_WRITE_CORPUS; run by hand to renew the kept walks.
TEST(FuzzTargets, WriteWalks) {
  const char* out = std::getenv("QUINDORA_FUZZ_WRITE_CORPUS");
  if (out == nullptr) GTEST_SKIP() << "QUINDORA_FUZZ_WRITE_CORPUS names no folder";
  std::set<int> reached;
  int kept = 0, ordering = 0;
  for (int seed = 1; seed <= env_number("QUINDORA_FUZZ_SEEDS", 400); ++seed) {
    bool shipped = seed % 2 == 0;
    DialogueFuzz fuzz(static_cast<uint32_t>(seed), shipped);
    fuzz.run(env_number("QUINDORA_FUZZ_STEPS", 500));
    bool adds = false;
    for (const auto& [state, times] : fuzz.visited()) adds |= reached.insert(state).second;
    // Also a few walks that place orders, for the money checks.
    if (!adds && (fuzz.forms_checked() == 0 || ordering >= 6)) continue;
    if (!adds) ++ordering;
    char name[32];
    std::snprintf(name, sizeof name, "walk-%03d.txt", seed);
    std::ofstream(std::filesystem::path(out) / name, std::ios::binary)
        << (shipped ? "!\n" : "") << fuzz.recorded();
    ++kept;
  }
  std::printf("walks kept %d, states reached %zu\n", kept, reached.size());
}

}  // namespace
}  // namespace quindora::fuzz
