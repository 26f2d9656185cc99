// The "quindora messages" command: the module's message catalogue and the
// check of a message file against it, for whoever edits the wording.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "host/message_args.h"

namespace CLI {
class App;
}

namespace quindora::server {

// Writes one line per message of the catalogue: its number, then its
// argument kinds as letters (d number, l long, s text, c character), e.g.
// "55 s s s". Lines ascend by number.
void print_message_signatures(host::MessageCatalogue catalogue, std::ostream& out);

// Checks a message file against the catalogue, and that no text ends in an
// escape sequence (which would hide a prompt's default answer or closing
// blank behind it). Writes each problem, naming
// the message or line, to `err` and returns 1; returns 0 and writes a short
// confirmation to `out` when the file is clean. An unreadable file is a
// problem.
int check_message_file(const std::filesystem::path& file, host::MessageCatalogue catalogue,
                       std::ostream& out, std::ostream& err);

// The shipped message file, found as every command finds the shipped
// folder (core/shipped_files.h); `check` reads it when no file is named.
std::filesystem::path shipped_message_file();

// Adds "messages signatures" and "messages check [FILE]" for the module's
// catalogue to `app`. The chosen command runs while `app` parses and leaves
// its exit code in *exit_code.
void add_messages_command(CLI::App& app, int* exit_code, host::MessageCatalogue catalogue);

}  // namespace quindora::server
