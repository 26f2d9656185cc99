// Resolution of the text-file names the module forms ("KOV00012.SIF",
// "EMAIL\ORD1.ATT") to paths inside the data folder, and nowhere else.
#pragma once

#include <filesystem>
#include <string_view>

namespace quindora::core {

// The path of `name` inside `data_dir`: '\' separates folders like '/';
// empty and "." parts are skipped. Empty (refused) for an empty name, an
// absolute one, a ".." part, a control character, or a name that would
// reach the host's own files (the database, the audit log, the key).
std::filesystem::path resolve_text_path(const std::filesystem::path& data_dir,
                                        std::string_view name);

// Whether the name (as resolved) lies in the order-attachment folder EMAIL/
// (any letter case), whose files are kept encrypted.
bool is_attachment_name(std::string_view name);

}  // namespace quindora::core
