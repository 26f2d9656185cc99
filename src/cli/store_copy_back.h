// "quindora store copy --from CONNINFO": a mall on PostgreSQL copied back
// into a folder's own SQLite database; and what `store copy --to` does to
// the folder's old database once the mall has moved up.
#pragma once

#include <filesystem>
#include <string>

namespace quindora::server {

// Copies the database `from` names into DIR/quindora.db, which must not
// exist, with no server on the folder; says what it copied on standard
// output and what went wrong on standard error. The exit code.
int store_copy_back(const std::filesystem::path& data_dir, const std::filesystem::path& config,
                    const std::string& from);

// Renames the folder's database (and its log) after a copy to PostgreSQL,
// so that a server started on the folder by mistake serves an empty mall
// instead of the old copy, and says so in a line of standard output.
void set_aside_copied_database(const std::filesystem::path& database);

}  // namespace quindora::server
