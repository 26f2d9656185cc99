// File access for the module's text files inside the data folder that never
// follows a symbolic link below the folder: a link planted as a shop's
// description can neither show nor overwrite a file elsewhere.
#pragma once

#include <cstddef>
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

// Writes `text` to `relative` under `dir`, replacing it (append false) or
// adding to its end; makes missing folders on the way. False when a part of
// the way is a link, the file is not a regular file, or writing failed.
bool write_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative,
                        std::string_view text, bool append);

// Whether `relative` under `dir` is a regular file reached without links.
bool is_text_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative);

}  // namespace quindora::core
