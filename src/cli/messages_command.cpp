#include "cli/messages_command.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "core/escapes.h"
#include "core/message_file.h"
#include "core/shipped_files.h"

namespace quindora::server {

void print_message_signatures(host::MessageCatalogue catalogue, std::ostream& out) {
  for (const host::MessageSignature& sig : catalogue) {
    out << sig.number;
    for (char kind : sig.kinds) out << ' ' << kind;
    out << '\n';
  }
}

int check_message_file(const std::filesystem::path& file, host::MessageCatalogue catalogue,
                       std::ostream& out, std::ostream& err) {
  core::MessageFile messages;
  std::vector<std::string> problems;
  bool loaded = messages.load(file, catalogue, &problems);
  for (int number : messages.numbers()) {
    // A text's last character is a prompt's default answer or its closing
    // blank; an escape after it would make its final letter the answer.
    const std::string& text = messages.text(number);
    std::string plain = core::strip_escapes(text);
    if (!text.empty() && (plain.empty() || plain.back() != text.back())) {
      problems.push_back("message " + std::to_string(number) +
                         ": an escape sequence ends it; end the colour before its last character");
      loaded = false;
    }
  }
  if (loaded) {
    out << file.string() << ": " << messages.numbers().size()
        << " messages, every one the module uses is there and fits its arguments\n";
    return 0;
  }
  for (const std::string& problem : problems) err << file.string() << ": " << problem << '\n';
  err << file.string() << ": " << problems.size()
      << (problems.size() == 1 ? " problem" : " problems") << '\n';
  return 1;
}

std::filesystem::path shipped_message_file() {
  return core::shipped_dir() / core::kShippedMessageFile;
}

void add_messages_command(CLI::App& app, int* exit_code, host::MessageCatalogue catalogue) {
  CLI::App* messages = app.add_subcommand("messages", "The module's message catalogue and file");
  messages->require_subcommand(1);

  CLI::App* signatures = messages->add_subcommand(
      "signatures", "Print every message the module uses with its argument kinds");
  signatures->callback([exit_code, catalogue] {
    print_message_signatures(catalogue, std::cout);
    *exit_code = 0;
  });

  CLI::App* check = messages->add_subcommand(
      "check", "Check a message file against the catalogue (default: the shipped file)");
  auto file = std::make_shared<std::string>();
  check->add_option("FILE", *file, "Message file to check");
  check->callback([exit_code, file, catalogue] {
    std::filesystem::path path =
        file->empty() ? shipped_message_file() : std::filesystem::path(*file);
    *exit_code = check_message_file(path, catalogue, std::cout, std::cerr);
  });
}

}  // namespace quindora::server
