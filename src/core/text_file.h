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
#include <vector>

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

// The text files the mall wrote as files in `dir` before they were kept in
// the store: the order forms of EMAIL/ and the shop descriptions KOV*.SIF
// (any letter case), named as the store names them ("EMAIL/12.ATT").
struct FolderTextFiles {
  std::vector<std::string> names;    // regular files reached without links, sorted
  std::vector<std::string> skipped;  // "NAME: why" for what stands there otherwise
};
FolderTextFiles mall_text_files_in(const std::filesystem::path& dir, uint64_t max_bytes);

}  // namespace quindora::core
