/*
 * Probes a fixed list of folders around the running executable for the message file and settles on
 * the first hit.
 */
#include "core/shipped_files.h"

#include <system_error>

namespace quindora::core {

std::filesystem::path find_shipped_dir(const std::filesystem::path& program_dir) {
  std::error_code ec;
  for (const std::filesystem::path& candidate :
       {program_dir, program_dir / "share", program_dir / ".." / "share",
        program_dir / ".." / "share" / "quindora"}) {
    // With `ec` passed, a folder that cannot be examined counts as a miss instead of throwing.
    if (std::filesystem::exists(candidate / kShippedMessageFile, ec)) return candidate;
  }
  return program_dir;
}

std::filesystem::path shipped_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return find_shipped_dir(ec ? std::filesystem::path(".") : exe.parent_path());
}

}  // namespace quindora::core
