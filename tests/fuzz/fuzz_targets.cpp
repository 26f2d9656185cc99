#include "fuzz/fuzz_targets.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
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

namespace {

// What message `n` formats to in the writer's test file, without the answer
// character the writer adds: "{n|7|-8|s|c}" for kinds "d l s c".
std::string test_text_of(const host::MessageSignature& m) {
  std::string out = "{" + std::to_string(m.number);
  for (char k : m.kinds) {
    switch (k) {
      case 'd':
        out += "|7";
        break;
      case 'l':
        out += "|-8";
        break;
      case 's':
        out += "|s";
        break;
      case 'c':
        out += "|c";
        break;
    }
  }
  return out + "}";
}

std::vector<host::Arg> test_args_of(const host::MessageSignature& m) {
  std::vector<host::Arg> args;
  for (char k : m.kinds) {
    if (k == 'd') args.push_back(host::Arg::num(7));
    if (k == 'l') args.push_back(host::Arg::lng(-8));
    if (k == 's') args.push_back(host::Arg::txt("s"));
    if (k == 'c') args.push_back(host::Arg::chr('c'));
  }
  return args;
}

// The writer's side: every text read is written back quoted and reads back
// the same, and the test file written from what was read is clean, whole
// and formats each message as its number and arguments.
void round_trip(const core::MessageFile& file, const host::MessageCatalogue& catalogue) {
  std::string written;
  for (int n : file.numbers())
    written += std::to_string(n) + " " + core::MessageFile::quote(file.text(n)) + "\n";
  core::MessageFile again;
  std::vector<std::string> errors;
  again.load_text(written, catalogue, &errors);
  if (again.numbers() != file.numbers()) {
    std::string why = errors.empty() ? "" : ": " + errors[0];
    broken("a written file reads back other message numbers" + why);
  }
  for (int n : file.numbers())
    if (again.text(n) != file.text(n))
      broken("message " + std::to_string(n) + " reads back changed");

  core::MessageFile test;
  errors.clear();
  if (!test.load_text(core::MessageFile::test_file_text(catalogue, &file), catalogue, &errors))
    broken("the test file written refuses to load: " + (errors.empty() ? "" : errors[0]));
  for (const host::MessageSignature& m : catalogue) {
    std::vector<host::Arg> args = test_args_of(m);
    std::string problem;
    std::string shown = test.format(m.number, args, &problem);
    std::string want = test_text_of(m);
    if (!problem.empty() || shown.size() != want.size() + 1 ||
        shown.compare(0, want.size(), want) != 0)
      broken("the test file shows message " + std::to_string(m.number) + " as " + shown);
  }
}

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
  round_trip(file, catalogue);
  return 0;
}

namespace {
// What the module inputs of this process reached, for module_input_report().
std::set<int> states_reached;
std::map<std::string, int> orders_placed;
long inputs_run = 0;

// An empty folder of its own under the temporary folder.
std::filesystem::path new_folder() {
  std::string name = (std::filesystem::temp_directory_path() / "quindora-walk-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) broken("no temporary folder");
  return name;
}

// The mall of each setup, built once in a folder of its own; each input
// starts its host over a copy of those files, as from a fresh build, for a
// small part of the cost of building (the accounts and records, a commit
// each, took most of an input's time). Removed when the process ends.
class BuiltMalls {
 public:
  ~BuiltMalls() {
    std::error_code ec;
    for (const auto& [setup, folder] : built_) std::filesystem::remove_all(folder, ec);
  }

  // A new folder holding the files of `setup`'s mall.
  std::filesystem::path copy_of(const WalkSetup& setup) {
    int key = setup.shipped_messages * 4 + setup.ask_tax_exemption * 2 + setup.no_card_types;
    auto it = built_.find(key);
    if (it == built_.end()) {
      std::filesystem::path folder = new_folder();
      { DialogueFuzz build(1, setup, folder); }  // closed, so its files are whole
      it = built_.emplace(key, folder).first;
    }
    std::filesystem::path copy = new_folder();
    std::filesystem::copy(it->second, copy, std::filesystem::copy_options::recursive);
    return copy;
  }

 private:
  std::map<int, std::filesystem::path> built_;
};

}  // namespace

int module_input(const uint8_t* data, size_t size, uint8_t* counters, size_t counter_count) {
  static BuiltMalls built;
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  // The same mall for every input: records in the order they were inserted,
  // no mail or file left by the input before, so a walk always replays alike.
  WalkSetup setup = walk_setup(rest);
  std::filesystem::path folder = built.copy_of(setup);
  {
    DialogueFuzz fuzz(1, setup, folder, true);
    replay_walk(fuzz, rest);
    fuzz.finish();
    for (const auto& [state, times] : fuzz.visited()) states_reached.insert(state);
    for (const auto& [kind, times] : fuzz.placed_kinds()) orders_placed[kind] += times;
    if (counters != nullptr && counter_count > 0) {
      std::map<int, std::pair<int, int>> last;  // by user: the two states before
      for (const auto& [who, state] : fuzz.state_trail()) {
        auto [at, fresh] = last.try_emplace(who, -1, -1);
        auto& [before, previous] = at->second;
        if (!fresh && state == previous) continue;  // staying put is no new order
        uint64_t h = (uint64_t(uint32_t(before)) * 0x9E3779B1u) ^
                     (uint64_t(uint32_t(previous)) * 0x85EBCA77u) ^ uint64_t(uint32_t(state));
        counters[(h * 0xC2B2AE3D27D4EB4Full >> 32) % counter_count] = 1;
        before = previous;
        previous = state;
      }
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  ++inputs_run;
  return 0;
}

void module_input_report(std::FILE* out) {
  int catalogued = 0;
  std::vector<int> missed = catalogued_states_missed(states_reached, &catalogued);
  std::string missing;
  for (int n : missed) missing += " " + std::to_string(n);
  std::fprintf(out, "inputs %ld, catalogued states reached %d of %d; not reached:%s\n", inputs_run,
               catalogued - static_cast<int>(missed.size()), catalogued, missing.c_str());
  for (const auto& [kind, times] : orders_placed)
    std::fprintf(out, "orders placed, %s: %d\n", kind.c_str(), times);
}

void abort_on_failure() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new AbortOnFailure);
}

}  // namespace quindora::fuzz
