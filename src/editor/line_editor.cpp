#include "editor/line_editor.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/utf8.h"

namespace quindora::editor {
namespace {

// A command needs room for "/S" even when the text is full.
constexpr int kCommandLength = 2;

size_t capacity(int size) {
  return size > 1 ? static_cast<size_t>(size - 1) : 0;
}

// A typed line keeps no line breaks or other control characters but tab:
// they would split the stored line or move the reader's cursor. Bytes that
// are no UTF-8 become U+FFFD, so that the text stays valid.
std::string clean(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t at = 0;
  while (at < line.size()) {
    size_t tab = std::min(line.find('\t', at), line.size());
    out += host::utf8::clean(line.substr(at, tab - at), false);
    if (tab < line.size()) out += '\t';
    at = tab + 1;
  }
  return out;
}

// Columns a character of a stored line takes; a tab counts one, as the
// line's limit always counted it.
size_t columns_of(const host::utf8::Decoded& d) {
  if (!d.valid || d.code == '\t') return 1;
  return static_cast<size_t>(host::utf8::width(d.code));
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The line as pieces of at most `width` columns, broken at blanks where
// there are any and never inside a character; an empty line stays one
// empty piece.
std::vector<std::string> wrap(std::string_view line, size_t width) {
  std::vector<std::string> pieces;
  for (;;) {
    // Where `width` columns end (zero-width marks stay with the character
    // before them), and the last blank up to there.
    size_t end = 0, used = 0, blank = std::string_view::npos;
    while (end < line.size()) {
      host::utf8::Decoded d = host::utf8::decode(line.substr(end));
      size_t w = columns_of(d);
      if (used + w > width) break;
      if (line[end] == ' ') blank = end;
      used += w;
      end += d.length;
    }
    if (end >= line.size()) break;
    if (line[end] == ' ') blank = end;
    // A character wider than the whole width goes on a piece of its own.
    if (end == 0) end = host::utf8::decode(line).length;
    std::string_view piece =
        line.substr(0, blank == std::string_view::npos || blank == 0 ? end : blank);
    line.remove_prefix(piece.size());
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    pieces.emplace_back(piece);
  }
  if (!line.empty() || pieces.empty()) pieces.emplace_back(line);
  return pieces;
}

constexpr size_t kMinWidth = 20;

}  // namespace

void LineEditor::set_width(int columns) {
  width_ = std::max(kMinWidth, static_cast<size_t>(std::max(columns, 0)));
}

LineEditor::LineEditor(int text_size, std::string initial_text, int topic_size, int mode)
    : text_max_(capacity(text_size)),
      topic_max_(capacity(topic_size)),
      text_(mode == kStartEmpty ? std::string() : std::move(initial_text)),
      asking_topic_(topic_size > 0),
      topic_asked_(topic_size > 0),
      list_first_(mode != kStartEmpty) {
  // The module's buffer may carry bytes after its terminator.
  text_ = text_.substr(0, std::min(text_.find('\0'), text_.size()));
  text_.resize(host::utf8::fit(text_, text_max_));
}

std::string LineEditor::start() {
  if (asking_topic_) return "Topic: ";
  return help() + (list_first_ ? listing() : std::string()) + prompt();
}

std::string LineEditor::feed(std::string_view raw) {
  if (finished_) return std::string();
  std::string line = clean(raw);
  std::string_view cmd = trimmed(line);
  bool is_command = cmd.size() == 2 && cmd[0] == '/';

  if (asking_topic_) {
    if (is_command && (cmd[1] == 'a' || cmd[1] == 'A')) return command(cmd);
    if (cmd == "?") {
      return "A line saying what the text is about; the text follows. /A abandons.\rTopic: ";
    }
    topic_ = host::utf8::cut(line, topic_max_);
    asking_topic_ = false;
    return help() + (list_first_ ? listing() : std::string()) + prompt();
  }
  if (is_command) return command(cmd);
  if (line.size() >= 2 && line[0] == '/' && line[1] == '/') line.erase(0, 1);
  return add_line(line);
}

std::string LineEditor::add_line(const std::string& line) {
  std::vector<std::string> pieces = wrap(line, width_);
  // The pieces go in whole or not at all; each after the first needs a break.
  size_t need = pieces.size() - 1;
  for (const std::string& p : pieces) need += p.size();
  if (static_cast<int>(std::min<size_t>(need, INT32_MAX)) > room()) {
    return "Line not added: the text may hold " + std::to_string(text_max_) + " bytes.\r" +
           prompt();
  }
  if (!text_.empty() && text_.back() != '\r') text_ += '\r';
  for (const std::string& p : pieces) {
    text_ += p;
    text_ += '\r';
  }
  return prompt();
}

std::string LineEditor::command(std::string_view cmd) {
  switch (cmd[1]) {
    case 's':
    case 'S':
      if (topic_asked_ && trimmed(topic_).empty() &&
          text_.find_first_not_of("\r\t ") == std::string::npos) {
        return "Nothing to send: the topic and the text are both empty. Type the text, or /A to "
               "abandon.\r" +
               prompt();
      }
      finished_ = saved_ = true;
      return "Text saved.\r";
    case 'a':
    case 'A':
      finished_ = true;
      return "Text abandoned.\r";
    case 'l':
    case 'L':
      return listing() + prompt();
    case 'c':
    case 'C':
      text_.clear();
      return "Text cleared.\r" + prompt();
    case '?':
      return "/S save and leave, /A abandon and leave, /L list the text, /C clear the text,\r"
             "/? this help. Start a line with // to begin it with /.\r" +
             prompt();
    default:
      return "Unknown command; /? lists the commands.\r" + prompt();
  }
}

std::string LineEditor::help() const {
  return "Enter your text line by line. /S saves, /A abandons, /? shows the commands.\r";
}

std::string LineEditor::listing() const {
  if (text_.empty()) return "(no text yet)\r";
  std::string out;
  int n = 0;
  size_t at = 0;
  while (at < text_.size()) {
    size_t end = text_.find('\r', at);
    if (end == std::string::npos) end = text_.size();
    std::string number = std::to_string(++n);
    out += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number + ": ";
    out.append(text_, at, end - at);
    out += '\r';
    at = end + 1;
  }
  return out;
}

int LineEditor::line_count() const {
  int n = static_cast<int>(std::count(text_.begin(), text_.end(), '\r'));
  return n + (!text_.empty() && text_.back() != '\r' ? 1 : 0);
}

std::string LineEditor::prompt() const {
  return std::to_string(line_count() + 1) + "> ";
}

// Bytes a new line may have: the line's own break and, after a text that
// does not end in one, the break before it.
int LineEditor::room() const {
  size_t need = 1 + (!text_.empty() && text_.back() != '\r' ? 1 : 0);
  size_t used = text_.size() + need;
  return used >= text_max_ ? (used == text_max_ ? 0 : -1) : static_cast<int>(text_max_ - used);
}

int LineEditor::input_limit() const {
  if (asking_topic_) {
    return std::clamp(static_cast<int>(std::min<size_t>(topic_max_, kMaxLine)), kCommandLength,
                      kMaxLine);
  }
  return std::clamp(room(), kCommandLength, kMaxLine);
}

}  // namespace quindora::editor
