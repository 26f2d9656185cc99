// The fuzz targets' kept inputs, as make test replays them, and the byte
// mutations the replays add to them without a fuzzing engine.
#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace quindora::testing {

// The files of tests/fuzz/corpus/<target>, in name order, so that every
// run replays them alike.
inline std::vector<std::filesystem::path> corpus(const char* target) {
  std::vector<std::filesystem::path> files;
  auto dir = std::filesystem::path(QUINDORA_SOURCE_DIR) / "tests/fuzz/corpus" / target;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The bytes of every kept input of `target`, in name order.
inline std::vector<std::string> kept_inputs(const char* target) {
  std::vector<std::string> inputs;
  for (const auto& f : corpus(target)) inputs.push_back(file_text(f));
  return inputs;
}

// `input` with one to six edits: a byte changed, a splice inserted, bytes
// cut, the rest cut off, or a piece of another input put in. The first
// `keep` bytes stay (they may say what kind of input it is).
inline std::string mutated(std::string input, const std::vector<std::string>& inputs,
                           std::span<const std::string> splices, std::mt19937& rng,
                           size_t keep = 0) {
  int edits = 1 + static_cast<int>(rng() % 6);
  for (int e = 0; e < edits && !input.empty(); ++e) {
    size_t at = keep + rng() % input.size();
    if (at >= input.size()) at = input.size() - 1;
    switch (rng() % 5) {
      case 0:
        input[at] = static_cast<char>(rng());
        break;
      case 1:
        input.insert(at, splices[rng() % splices.size()]);
        break;
      case 2:
        input.erase(at, rng() % 16);
        break;
      case 3:
        input.resize(std::max(at, keep));
        break;
      default: {
        const std::string& other = inputs[rng() % inputs.size()];
        size_t from = rng() % other.size();
        input.insert(at, other.substr(from, rng() % 64));
      }
    }
  }
  return input;
}

}  // namespace quindora::testing
