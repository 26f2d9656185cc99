// File access for the module's text files inside the data folder that never
// follows a symbolic link below the folder: a link planted as a shop's
// description can neither show a file elsewhere nor stand for one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quindora::core {

// Reads at most `max_bytes` of the regular file `relative` under `dir`.
// Nothing when any part of the way is a link, the file is not a regular
// file (a folder, a pipe) or cannot be read.
std::optional<std::string> read_text_beneath(const std::filesystem::path& dir,
                                             const std::filesystem::path& relative,
                                             size_t max_bytes);

// Whether `relative` under `dir` is free to hold a text file: nothing
// stands there (or a folder on the way is missing), or a regular file
// reached without links. False for a link, a pipe or a folder at the name
// or on the way, and for a file where a folder should be.
bool text_name_free_beneath(const std::filesystem::path& dir,
                            const std::filesystem::path& relative);

// Whether `relative` under `dir` is a regular file reached without links.
bool is_text_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative);

}  // namespace quindora::core
