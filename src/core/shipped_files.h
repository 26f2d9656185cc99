// The folder of the files shipped with the program (the module's message
// file and description). Every command finds it here, in one order, and
// hands the answer on in the host's settings.
#pragma once

#include <filesystem>

namespace quindora::core {

// The shipped message file, whose presence marks the folder.
inline constexpr const char* kShippedMessageFile = "kovord.mcv";

// The first of <program_dir>, <program_dir>/share, <program_dir>/../share
// and <program_dir>/../share/quindora that holds the shipped message file
// (the build tree, a tree with its share folder beside the binary, the
// source tree, an installed tree); `program_dir` itself when none does.
std::filesystem::path find_shipped_dir(const std::filesystem::path& program_dir);

// find_shipped_dir for the running program's folder (the current folder
// when that cannot be read).
std::filesystem::path shipped_dir();

}  // namespace quindora::core
