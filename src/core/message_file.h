// The module's message file: numbered texts with printf-style conversions,
// read from our own text format and checked against the catalogue of the
// arguments each message is given.
//
// File format. An entry is a line that starts with the message number, then
// one or more double-quoted literals; lines that start with blanks and hold
// further literals continue the entry; all its literals are concatenated.
// Escapes: \r \n \t \\ \" \e (ESC) and \xHH. Lines whose first non-blank
// character is '#', and blank lines, are ignored. A line break in a message
// is written \r (the host turns it into CR LF).
//
// Invariant: a conversion is only ever formatted with an argument of the
// kind its own conversion names, through snprintf on a conversion this class parsed and
// accepted, so no text of the file can make the formatter read a wrong type
// or an argument that was not given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/message_args.h"

namespace quindora::core {

class MessageFile {
 public:
  MessageFile() = default;

  // Reads the file and checks it against the catalogue. Returns true when
  // the file is clean; otherwise appends one error per problem to *errors
  // (when not null), each naming its line or message. Entries that parsed
  // are kept even when it fails, so a caller can still use what is there.
  bool load(const std::filesystem::path& path, host::MessageCatalogue catalogue,
            std::vector<std::string>* errors);
  // The same for a file's text already in memory.
  bool load_text(std::string_view text, host::MessageCatalogue catalogue,
                 std::vector<std::string>* errors);

  // Whether the file has message `number`.
  bool has(int number) const;
  // The text of message `number` with its escapes resolved; empty when the
  // file has no such message.
  const std::string& text(int number) const;
  // Numbers of all messages in the file, in ascending order.
  std::vector<int> numbers() const;

  // Formats message `number` with the arguments. A conversion with no
  // argument left is shown empty, and arguments more or fewer than the
  // catalogue names (fewer than its `fewest` where it has one) are a
  // problem even where the text does not show them ("message N given K
  // arguments, takes M"). An argument whose kind is not the one the
  // catalogue or the conversion names is never formatted: it is shown empty
  // and *problem (when not null) says what was wrong, for the host's log;
  // *problem is left empty when all was well. A message not in the file
  // formats as empty text with a problem.
  std::string format(int number, std::initializer_list<host::Arg> args, std::string* problem) const;
  std::string format(int number, std::span<const host::Arg> args, std::string* problem) const;

  // Text of a message file for tests: message N with argument kinds "sd"
  // becomes "{N|%s|%d}", followed by the shipped message's last character
  // when that is a default answer (not blank or a line break), else "\r".
  // One entry per catalogued message, in ascending order.
  static std::string test_file_text(host::MessageCatalogue catalogue, const MessageFile* shipped);

  // Quotes `text` as one literal of the file format, escaping what needs it.
  static std::string quote(std::string_view text);

 private:
  // One piece of a message: literal text, or a conversion to be formatted.
  struct Piece {
    std::string text;     // the literal, or the conversion with its '%'
    char conversion = 0;  // 0 for a literal; else d i u x X o s c
    host::ArgKind kind = host::ArgKind::kNumber;
  };
  struct Message {
    std::string text;
    std::vector<Piece> pieces;
    int line = 0;
  };

  // The steps of load_text, each adding what it finds wrong to *found.
  void read_entries(std::string_view text, std::vector<std::string>* found);
  void split_conversions(std::vector<std::string>* found);
  void check_catalogue(host::MessageCatalogue catalogue, std::vector<std::string>* found);

  std::map<int, Message> messages_;
  // Argument kinds of each catalogued message, as letters.
  std::map<int, std::string> kinds_;
  // Of the catalogued messages a caller may give fewer arguments, how few.
  std::map<int, size_t> fewest_;
};

}  // namespace quindora::core
