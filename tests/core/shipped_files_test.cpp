// Where the host looks for its shipped files, and in which order.
#include "core/shipped_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace quindora::core {
namespace {

namespace fs = std::filesystem;

// The cases fix the search order: the program's own folder, then "share", "../share" and
// "../share/quindora". A tree without the file in one of these still yields the program's folder
// rather than an error.
TEST(ShippedFiles, TheFirstFolderHoldingTheMessageFileWins) {
  struct Case {
    std::vector<std::string> holding;  // folders with the file, from the program's folder
    std::string found;
  };
  const Case cases[] = {
      {{"."}, "."},
      {{"share", "."}, "."},
      {{"share", "../share"}, "share"},
      {{"../share", "../share/quindora"}, "../share"},
      {{"../share/quindora"}, "../share/quindora"},
      {{"elsewhere"}, "."},
      {{}, "."},
  };
  // The process id keeps test processes running side by side out of each other's tree.
  const fs::path root = fs::temp_directory_path() / ("shipped_" + std::to_string(getpid()));
  const fs::path bin = root / "bin";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    // Without this, the first case's file in "." would win in the cases after it.
    fs::remove_all(root);
    fs::create_directories(bin);
    for (const std::string& dir : c.holding) {
      fs::create_directories(bin / dir);
      std::ofstream(bin / dir / kShippedMessageFile) << "1 x\n";
    }
    // Both sides are normalised, so "bin/../share" equals another spelling of that folder.
    EXPECT_EQ(fs::weakly_canonical(find_shipped_dir(bin)), fs::weakly_canonical(bin / c.found));
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace quindora::core
