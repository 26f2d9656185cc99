#include "core/message_file.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

#include "host/utf8.h"

namespace quindora::core {

namespace {

using host::Arg;
using host::ArgKind;

// Widths and precisions beyond this are refused: no message needs them, and
// a bound keeps every formatted conversion small.
constexpr int kMaxWidth = 255;
constexpr int kMaxNumber = 65535;  // message numbers are 16-bit

// The phrases complete messages such as "argument 2 is a text, expected a number". The final
// return serves a value that is none of the enumerators, which format() reports before formatting.
const char* kind_name(ArgKind kind) {
  switch (kind) {
    case ArgKind::kNumber:
      return "a number";
    case ArgKind::kLong:
      return "a long";
    case ArgKind::kText:
      return "a text";
    case ArgKind::kChar:
      return "a character";
  }
  return "of an unknown kind";
}

// Kinds are compared as characters throughout: an ArgKind cast to char has to equal its catalogue
// letter. A new kind therefore needs its letter here as well as a case in format().
bool valid_kind_letter(char c) {
  return c == 'd' || c == 'l' || c == 's' || c == 'c';
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// ---- conversions ----------------------------------------------------------

// What parse_conversion() found at a '%'.
struct Conversion {
  size_t length = 0;     // characters taken, the '%' included
  bool percent = false;  // "%%": a literal '%'
  char conversion = 0;   // d i u x X o s c when accepted
  ArgKind kind = ArgKind::kNumber;
  std::string error;  // why the conversion is refused; empty when accepted
};

// Parses the printf conversion that starts at text[at] (a '%') in full:
// flags, width, precision, length and conversion. Accepts only what can be
// formatted with the one C type each argument kind has, and refuses every
// combination the C library leaves undefined.
Conversion parse_conversion(std::string_view text, size_t at) {
  Conversion conv;
  size_t i = at + 1;
  // The reported length takes in the offending character but stops at the end of the text. For
  // "%*d" that is 2, so "%*" is quoted in the error and the 'd' is read on as literal text.
  auto fail = [&](std::string why) {
    conv.length = std::min(i + 1, text.size()) - at;
    conv.error = std::move(why);
    return conv;
  };
  if (i >= text.size()) {
    conv.length = 1;
    conv.error = "a lone '%' at the end";
    return conv;
  }
  if (text[i] == '%') {
    conv.length = 2;
    conv.percent = true;
    return conv;
  }
  std::string flags;
  while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) {
    flags += text[i++];
  }
  // Stops growing at kMaxWidth + 1, so a long run of digits cannot overflow and still tests as too
  // large: "99999" goes 9, 99, 256, 256, 256. With no digits the value stays 0, which is also what
  // a bare '.' means as a precision.
  auto read_count = [&](int* value) {
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      any = true;
      *value = std::min(*value * 10 + (text[i] - '0'), kMaxWidth + 1);
      ++i;
    }
    return any;
  };
  int width = 0;
  bool has_precision = false;
  if (i < text.size() && text[i] == '*') return fail("'*' widths are refused");
  read_count(&width);
  // Tested after the digits because in "%1$d" the argument number looks like a width until the '$'
  // is reached.
  if (i < text.size() && text[i] == '$') return fail("numbered arguments are refused");
  if (width > kMaxWidth) return fail("width above " + std::to_string(kMaxWidth));
  if (i < text.size() && text[i] == '.') {
    ++i;
    has_precision = true;
    if (i < text.size() && text[i] == '*') return fail("'*' precisions are refused");
    int precision = 0;
    read_count(&precision);
    if (precision > kMaxWidth) return fail("precision above " + std::to_string(kMaxWidth));
  }
  std::string length;
  // Two-letter lengths stand before their one-letter beginnings. Otherwise "hh" would match as "h"
  // and the second 'h' would be taken for the conversion. Lengths that no kind accepts are listed
  // too, so that the error can name them.
  static constexpr std::string_view kLengths[] = {"hh", "ll", "h", "l", "j", "z", "t", "L", "q"};
  for (std::string_view candidate : kLengths) {
    if (text.substr(i, candidate.size()) == candidate) {
      length = candidate;
      i += candidate.size();
      break;
    }
  }
  if (i >= text.size()) {
    --i;  // nothing more to show than what was read
    return fail("unfinished conversion");
  }
  char c = text[i];
  auto refuse_flags = [&](std::string_view allowed) -> std::optional<Conversion> {
    for (char f : flags) {
      if (allowed.find(f) == std::string_view::npos) {
        return fail(std::string("flag '") + f + "' does not fit %" + c);
      }
    }
    return std::nullopt;
  };
  std::optional<Conversion> refused;
  switch (c) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      // An "h" conversion still receives an int, because variadic arguments narrower than int are
      // promoted. It can therefore share the kind of the plain form.
      if (length.empty() || length == "h") {
        conv.kind = ArgKind::kNumber;
      } else if (length == "l") {
        conv.kind = ArgKind::kLong;
      } else {
        return fail("length '" + length + "' is refused");
      }
      // '#' has a defined meaning for hex and octal but not for d, i and u.
      refused = refuse_flags(c == 'x' || c == 'X' || c == 'o' ? "-+ #0" : "-+ 0");
      break;
    case 's':
    case 'c':
      if (!length.empty()) return fail("length '" + length + "' is refused");
      if (c == 'c' && has_precision) return fail("a precision does not fit %c");
      conv.kind = c == 's' ? ArgKind::kText : ArgKind::kChar;
      // '0' and '#' are undefined for s and c, so left alignment is the one flag let through.
      // format() also relies on both letters allowing the same flags when it swaps c for s.
      refused = refuse_flags("-");
      break;
    default:
      return fail(std::string("unknown conversion '") + c + "'");
  }
  // The refusal is checked before conv is completed, so an accepted result has both a conversion
  // letter and an empty error.
  if (refused) return *refused;
  conv.conversion = c;
  conv.length = i + 1 - at;
  return conv;
}

// ---- formatting --------------------------------------------------------------

// snprintf of one validated conv with the one value of its C type.
template <typename T>
void append_formatted(std::string* out, const char* conv, T value) {
  // Widths and precisions are capped at 255, so numbers fit here. A long %s argument is what can
  // exceed it.
  char small[512];
  int n = std::snprintf(small, sizeof small, conv, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out->append(small, static_cast<size_t>(n));
    return;
  }
  // n leaves out the terminator. A 600-character result gets a string of 600 and a size argument
  // of 601, so the final NUL lands on the terminator the string already has.
  std::string big(static_cast<size_t>(n), '\0');
  std::snprintf(big.data(), big.size() + 1, conv, value);
  out->append(big);
}

// One validated %s ("-", width, precision) with its text, the width and the
// precision counted in screen columns rather than bytes, so that columns of
// UTF-8 text line up and a cut never falls inside a character.
void append_text(std::string* out, std::string_view conv, std::string_view text) {
  size_t i = 1;
  bool left = i < conv.size() && conv[i] == '-';
  if (left) ++i;
  auto count = [&] {
    int value = 0;
    while (i < conv.size() && conv[i] >= '0' && conv[i] <= '9')
      value = value * 10 + (conv[i++] - '0');
    return value;
  };
  int width = count();
  int precision = -1;
  if (i < conv.size() && conv[i] == '.') {
    ++i;
    precision = count();
  }
  size_t end = 0;
  int columns = 0;
  while (end < text.size()) {
    if (text[end] == '\x1b' && end + 1 < text.size() && text[end + 1] == '[') {
      // A colour's escape sequence takes no column and is kept whole.
      size_t final = end + 2;
      while (final < text.size() && !(text[final] >= 0x40 && text[final] <= 0x7e)) ++final;
      end = std::min(final + 1, text.size());
      continue;
    }
    host::utf8::Decoded d = host::utf8::decode(text.substr(end));
    int w = d.valid ? host::utf8::width(d.code) : 1;
    if (precision >= 0 && columns + w > precision) break;
    columns += w;
    end += d.length;
  }
  std::string padding(static_cast<size_t>(std::max(width - columns, 0)), ' ');
  if (!left) out->append(padding);
  out->append(text.substr(0, end));
  if (left) out->append(padding);
}

// Several problems of one format() call share a single string, parted by "; ". A null target means
// the caller does not want them.
void append_problem(std::string* problem, const std::string& what) {
  if (problem == nullptr) return;
  if (!problem->empty()) *problem += "; ";
  *problem += what;
}

// ---- the file format -----------------------------------------------------------

// Reads one double-quoted literal at line[*pos] (a '"'), resolving escapes.
// Returns false with *error set when it is malformed.
bool read_literal(std::string_view line, size_t* pos, std::string* out, std::string* error) {
  size_t i = *pos + 1;
  while (i < line.size()) {
    char c = line[i++];
    if (c == '"') {
      *pos = i;
      return true;
    }
    // Refused raw as it is escaped (\x00): it would cut the text short.
    if (c == '\0') {
      *error = "a NUL byte is refused";
      return false;
    }
    if (c != '\\') {
      *out += c;
      continue;
    }
    if (i >= line.size()) break;
    char e = line[i++];
    switch (e) {
      case 'r':
        *out += '\r';
        break;
      case 'n':
        *out += '\n';
        break;
      case 't':
        *out += '\t';
        break;
      case '\\':
        *out += '\\';
        break;
      case '"':
        *out += '"';
        break;
      case 'e':
        *out += '\x1b';
        break;
      case 'x': {
        auto hex = [](char h) {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        int hi = i < line.size() ? hex(line[i]) : -1;
        int lo = i + 1 < line.size() ? hex(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
          *error = "\\x needs two hex digits";
          return false;
        }
        int byte = hi * 16 + lo;
        // Texts travel as zero-terminated strings; a NUL would cut them.
        if (byte == 0) {
          *error = "\\x00 is refused";
          return false;
        }
        *out += static_cast<char>(byte);
        i += 2;
        break;
      }
      default:
        *error = std::string("unknown escape '\\") + e + "'";
        return false;
    }
  }
  *error = "unterminated literal";
  return false;
}

// Reads the literals from line[pos] to the end of the line (blanks between
// them, an optional '#' comment after them). Returns false with *error set
// when the line holds anything else, or no literal at all.
bool read_literals(std::string_view line, size_t pos, std::string* out, std::string* error) {
  // Tells the two errors for stray text apart, and catches a line that ends or turns into a
  // comment before its first literal. Literals need no blank between them: "a""b" gives ab.
  bool any = false;
  while (true) {
    while (pos < line.size() && is_blank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] == '#') break;
    if (line[pos] != '"') {
      *error = any ? "unexpected text after a literal" : "expected a double-quoted literal";
      return false;
    }
    if (!read_literal(line, &pos, out, error)) return false;
    any = true;
  }
  if (!any) {
    *error = "expected a double-quoted literal";
    return false;
  }
  return true;
}

std::string kinds_text(std::string_view kinds) {
  if (kinds.empty()) return "no arguments";
  std::string out;
  for (char k : kinds) {
    if (!out.empty()) out += ' ';
    out += k;
  }
  return out;
}

}  // namespace

// ---- loading ---------------------------------------------------------------------

bool MessageFile::load(const std::filesystem::path& path, host::MessageCatalogue catalogue,
                       std::vector<std::string>* errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errors) errors->push_back("cannot read " + path.string());
    messages_.clear();
    kinds_.clear();
    fewest_.clear();
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return load_text(text.str(), catalogue, errors);
}

bool MessageFile::load_text(std::string_view text, host::MessageCatalogue catalogue,
                            std::vector<std::string>* errors) {
  std::vector<std::string> found;
  messages_.clear();
  kinds_.clear();
  fewest_.clear();
  read_entries(text, &found);
  split_conversions(&found);
  check_catalogue(catalogue, &found);
  if (errors) errors->insert(errors->end(), found.begin(), found.end());
  return found.empty();
}

// The numbered entries and their continuation lines, as written.
void MessageFile::read_entries(std::string_view text, std::vector<std::string>* found) {
  std::map<int, int> first_lines;  // line of each number's first entry
  auto error = [&](std::string what) { found->push_back(std::move(what)); };

  // Left in place, these bytes would make a first line that starts with a number fail the digit
  // test below.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // an editor's UTF-8 mark

  // The entry continuation lines add to; null after a broken or repeated
  // entry, whose continuations are then skipped (it was reported once).
  Message* current = nullptr;
  // Separates two cases in which there is nothing to continue. False means no numbered line came
  // before, so each continuation is an error. True with a null current means that entry was
  // already reported, so its continuations are passed over silently.
  bool continuable = false;
  int line_number = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // For a last line without a line feed, end is the text size, so start lands past it and the
    // loop stops.
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string where = "line " + std::to_string(line_number) + ": ";

    size_t first = 0;
    while (first < line.size() && is_blank(line[first])) ++first;
    // Skipped before any state changes, so comments and empty lines may stand between an entry and
    // its continuations.
    if (first == line.size() || line[first] == '#') continue;

    std::string literal, why;
    if (first > 0) {  // a continuation
      if (!continuable) {
        error(where + "continuation without an entry");
        continue;
      }
      if (current == nullptr) continue;
      if (!read_literals(line, first, &literal, &why)) {
        error(where + why);
        // One bad continuation removes the whole entry, so a message cut short is not shown. The
        // entry is found by its address because current does not carry its number.
        messages_.erase(std::find_if(messages_.begin(), messages_.end(),
                                     [&](const auto& m) { return &m.second == current; }));
        current = nullptr;
        continue;
      }
      current->text += literal;
      continue;
    }

    if (line[0] < '0' || line[0] > '9') {
      error(where + "expected a message number");
      // current may still point at the previous entry here. Clearing this flag is what keeps later
      // continuations from being added to it.
      continuable = false;
      continue;
    }
    continuable = true;
    current = nullptr;
    size_t pos = 0;
    long number = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
      // Held at 65536 once it gets that large, so no number of digits can overflow and the test
      // below still sees it as out of range.
      number = std::min<long>(number * 10 + (line[pos] - '0'), kMaxNumber + 1);
      ++pos;
    }
    if (number > kMaxNumber) {
      error(where + "message number above " + std::to_string(kMaxNumber));
      continue;
    }
    // A quote may follow the number directly, as in 12"text", but 12a is refused rather than read
    // as message 12.
    if (pos < line.size() && !is_blank(line[pos]) && line[pos] != '"') {
      error(where + "expected a message number");
      continue;
    }
    if (!read_literals(line, pos, &literal, &why)) {
      error(where + "message " + std::to_string(number) + ": " + why);
      continue;
    }
    // A number is taken once, also when its first entry broke and was dropped.
    auto [seen, fresh] = first_lines.try_emplace(static_cast<int>(number), line_number);
    if (!fresh) {
      error(where + "message " + std::to_string(number) + " again (first on line " +
            std::to_string(seen->second) + ")");
      continue;
    }
    // Map nodes stay where they are when others are inserted or erased, so the pointer kept in
    // current remains valid from line to line.
    auto it = messages_.try_emplace(static_cast<int>(number)).first;
    it->second.text = std::move(literal);
    it->second.line = line_number;
    current = &it->second;
  }
}

// Every message cut into literal pieces and conversions.
void MessageFile::split_conversions(std::vector<std::string>* found) {
  auto error = [&](std::string what) { found->push_back(std::move(what)); };
  for (auto& entry : messages_) {
    // A plain reference, not a structured binding: lambdas below capture it.
    Message& message = entry.second;
    int number = entry.first;
    std::string_view t = message.text;
    std::string literal;
    // Empty literals are not stored, so every literal piece has at least one character.
    // test_file_text() depends on that when it takes the last one.
    auto flush_literal = [&] {
      if (!literal.empty()) message.pieces.push_back(Piece{std::move(literal)});
      literal.clear();
    };
    // Cuts "Hi %s, 5%%" into the literal "Hi ", the conversion %s and the literal ", 5%". Each
    // parse result covers at least the '%', so the loop moves on every time.
    for (size_t i = 0; i < t.size();) {
      if (t[i] != '%') {
        literal += t[i++];
        continue;
      }
      Conversion conv = parse_conversion(t, i);
      std::string_view written = t.substr(i, conv.length);
      if (conv.percent) {
        literal += '%';
      } else if (!conv.error.empty()) {
        error("line " + std::to_string(message.line) + ": message " + std::to_string(number) +
              ": conversion \"" + std::string(written) + "\": " + conv.error);
        // As literal text it takes no argument. The conversions after it move up one place, and
        // the catalogue check and format() count them the same way.
        literal += written;  // shown as written, never formatted
      } else {
        flush_literal();
        message.pieces.push_back(Piece{std::string(written), conv.conversion, conv.kind});
      }
      i += conv.length;
    }
    flush_literal();
  }
}

void MessageFile::check_catalogue(host::MessageCatalogue catalogue,
                                  std::vector<std::string>* found) {
  auto error = [&](std::string what) { found->push_back(std::move(what)); };
  // The catalogue: every message it names must be there, with conversions
  // that fit its arguments in kind and order (a text may leave some out).
  for (const host::MessageSignature& sig : catalogue) {
    std::string kinds(sig.kinds);
    std::string name = "message " + std::to_string(sig.number);
    if (!std::all_of(kinds.begin(), kinds.end(), valid_kind_letter)) {
      error("catalogue: " + name + " has unknown argument kinds \"" + kinds + "\"");
      continue;
    }
    if (sig.fewest >= 0 && static_cast<size_t>(sig.fewest) < kinds.size())
      fewest_.try_emplace(sig.number, static_cast<size_t>(sig.fewest));
    auto [it, inserted] = kinds_.try_emplace(sig.number, kinds);
    if (!inserted) {
      if (it->second != kinds) {
        error("catalogue: " + name + " listed as " + kinds_text(it->second) + " and as " +
              kinds_text(kinds));
      }
      continue;
    }
    auto message = messages_.find(sig.number);
    if (message == messages_.end()) {
      error(name + ": missing, expects " + kinds_text(kinds));
      continue;
    }
    std::string has;
    bool fits = true;
    size_t k = 0;
    for (const Piece& piece : message->second.pieces) {
      if (piece.conversion == 0) continue;
      if (!has.empty()) has += ' ';
      has += piece.text;
      if (k >= kinds.size() || static_cast<char>(piece.kind) != kinds[k]) fits = false;
      ++k;
    }
    if (!fits) {
      error(name + ": expects " + kinds_text(kinds) + ", file has " + has);
    }
  }
}

// ---- reading -----------------------------------------------------------------------

bool MessageFile::has(int number) const {
  return messages_.count(number) != 0;
}

const std::string& MessageFile::text(int number) const {
  // The function returns a reference, so a missing message needs an empty string that outlives the
  // call.
  static const std::string kEmpty;
  auto it = messages_.find(number);
  return it == messages_.end() ? kEmpty : it->second.text;
}

std::vector<int> MessageFile::numbers() const {
  std::vector<int> out;
  out.reserve(messages_.size());
  for (const auto& entry : messages_) out.push_back(entry.first);
  return out;
}

std::string MessageFile::format(int number, std::initializer_list<host::Arg> args,
                                std::string* problem) const {
  // The span refers to the list's own array, which lasts until the caller's full expression ends.
  // Nothing may keep it beyond this call.
  return format(number, std::span<const host::Arg>(args.begin(), args.size()), problem);
}

std::string MessageFile::format(int number, std::span<const host::Arg> args,
                                std::string* problem) const {
  if (problem) problem->clear();
  auto it = messages_.find(number);
  if (it == messages_.end()) {
    append_problem(problem, "message " + std::to_string(number) + " is not in the message file");
    return {};
  }
  const std::string* kinds = nullptr;
  if (auto k = kinds_.find(number); k != kinds_.end()) kinds = &k->second;

  // A caller that passes fewer or more arguments than the catalogue names
  // has a fault of its own, even where the text hides it (an empty field).
  size_t fewest = kinds != nullptr ? kinds->size() : 0;
  if (auto f = fewest_.find(number); f != fewest_.end()) fewest = f->second;
  if (kinds != nullptr && (args.size() > kinds->size() || args.size() < fewest))
    append_problem(problem, "message " + std::to_string(number) + " given " +
                                std::to_string(args.size()) + " arguments, takes " +
                                std::to_string(kinds->size()));

  // An argument is usable when its kind is the catalogue's for its place;
  // a wrong one is reported even when the text leaves it out.
  std::vector<bool> usable(args.size(), true);
  for (size_t i = 0; i < args.size(); ++i) {
    ArgKind kind = args[i].kind;
    if (!valid_kind_letter(static_cast<char>(kind))) {
      usable[i] = false;
      append_problem(problem, "message " + std::to_string(number) + ": argument " +
                                  std::to_string(i + 1) + " is of an unknown kind");
    } else if (kinds != nullptr && i < kinds->size() && (*kinds)[i] != static_cast<char>(kind)) {
      usable[i] = false;
      append_problem(problem, "message " + std::to_string(number) + ": argument " +
                                  std::to_string(i + 1) + " is " + kind_name(kind) + ", expected " +
                                  kind_name(static_cast<ArgKind>((*kinds)[i])));
    }
  }

  std::string out;
  size_t next = 0;
  for (const Piece& piece : it->second.pieces) {
    if (piece.conversion == 0) {
      out += piece.text;
      continue;
    }
    size_t index = next++;
    if (index >= args.size() || !usable[index]) continue;  // shown empty
    const Arg& arg = args[index];
    if (arg.kind != piece.kind) {
      append_problem(problem, "message " + std::to_string(number) + ": argument " +
                                  std::to_string(index + 1) + " is " + kind_name(arg.kind) + ", " +
                                  piece.text + " expects " + kind_name(piece.kind));
      continue;
    }
    const char* conv = piece.text.c_str();
    bool is_unsigned = piece.conversion != 'd' && piece.conversion != 'i';
    switch (arg.kind) {
      case ArgKind::kNumber:
        if (is_unsigned) {
          append_formatted(&out, conv, static_cast<unsigned>(arg.number));
        } else {
          append_formatted(&out, conv, static_cast<int>(arg.number));
        }
        break;
      case ArgKind::kLong:
        // Longs are 32-bit: a negative one shows in hex as 32 bits, not 64.
        if (is_unsigned) {
          append_formatted(&out, conv,
                           static_cast<unsigned long>(static_cast<uint32_t>(arg.number)));
        } else {
          append_formatted(&out, conv, static_cast<long>(arg.number));
        }
        break;
      case ArgKind::kText:
        append_text(&out, piece.text, arg.text != nullptr ? arg.text : "");
        break;
      case ArgKind::kChar:
        if (arg.ch == '\0') {
          // A NUL would end the text the terminal gets: keep the padding only.
          std::string as_text = piece.text;
          as_text.back() = 's';
          append_formatted(&out, as_text.c_str(), "");
        } else {
          append_formatted(&out, conv, static_cast<int>(static_cast<unsigned char>(arg.ch)));
        }
        break;
    }
  }
  return out;
}

// ---- writing ----------------------------------------------------------------------

std::string MessageFile::quote(std::string_view text) {
  // The result reads back through read_literal() as the same text, provided it holds no NUL, which
  // the file format does not allow.
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      // ESC lies in the control range that the default case writes in hex, so its short form has
      // to be picked out here.
      case '\x1b':
        out += "\\e";
        break;
      default: {
        // Unsigned so that bytes from 0x80 up do not count as below 0x20 where char is signed.
        // They are written as they are.
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
          // Room for the backslash, the x, two digits and the terminator.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
  return out;
}

std::string MessageFile::test_file_text(host::MessageCatalogue catalogue,
                                        const MessageFile* shipped) {
  // Orders the output by number and keeps the first listing of a repeated one, the same choice
  // check_catalogue() makes.
  std::map<int, std::string_view> sorted;
  for (const host::MessageSignature& sig : catalogue) sorted.try_emplace(sig.number, sig.kinds);

  std::string out = "# Test messages: each shows its number and its arguments.\n";
  for (const auto& [number, kinds] : sorted) {
    std::string text = "{" + std::to_string(number);
    for (char k : kinds) {
      if (valid_kind_letter(k)) text += k == 'l' ? "|%ld" : std::string("|%") + k;
    }
    text += '}';
    // The shipped prompt's default answer stays, so tests answer with an
    // empty line exactly as users do.
    char default_answer = 0;
    if (shipped != nullptr) {
      auto it = shipped->messages_.find(number);
      if (it != shipped->messages_.end() && !it->second.pieces.empty() &&
          it->second.pieces.back().conversion == 0) {
        // Looks at the last piece rather than the raw text, so a message ending in %d does not
        // offer 'd' as its answer. A shipped "Quit? N" listed as message 12 without arguments
        // gives {12}N.
        char last = it->second.pieces.back().text.back();
        if (!is_blank(last) && last != '\r' && last != '\n') default_answer = last;
      }
    }
    // The text is parsed again when the test file is loaded, where a single '%' at the end would
    // be refused.
    if (default_answer == '%') {
      text += "%%";
    } else if (default_answer != 0) {
      text += default_answer;
    } else {
      text += '\r';
    }
    out += std::to_string(number) + " " + quote(text) + "\n";
  }
  return out;
}

}  // namespace quindora::core
