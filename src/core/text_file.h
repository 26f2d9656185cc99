// File access for the module's text files inside the data folder that never
// follows a symbolic link below the folder: a link planted as a shop's
// description can neither show nor overwrite a file elsewhere.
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

// Writes `text` to `relative` under `dir`, replacing it (append false) or
// adding to its end; makes missing folders on the way. With `sync` the file
// (and, when it was made, its folder entry) is on disk before it returns.
// False when a part of the way is a link, the file is not a regular file,
// or writing failed.
bool write_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative,
                        std::string_view text, bool append, bool sync = false);

// Syncs the file written at `aside` and renames it over `relative` (both
// under `dir`, in one folder), the folder synced: a reader finds the old
// text or the new, never half of one.
bool replace_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& aside,
                          const std::filesystem::path& relative);

// Size in bytes of the regular file `relative` under `dir`; -1 when none.
int64_t text_size_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative);

// Cuts the file to `size` bytes (never grows it) and syncs it. False when
// it is missing, shorter, or reached through a link.
bool cut_text_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative,
                      int64_t size);

// Syncs the folder that holds `relative` under `dir`, so that a file made
// there lasts.
bool sync_folder_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative);

// Whether `relative` under `dir` is a regular file reached without links.
bool is_text_file_beneath(const std::filesystem::path& dir, const std::filesystem::path& relative);

}  // namespace quindora::core
