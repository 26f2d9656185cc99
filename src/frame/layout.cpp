// Layout to the channel's width: word wrapping, shrinking table columns and
// counting a page's screen lines.
#include "frame/layout.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "frame/frame.h"

namespace quindora::frame {
namespace {

constexpr char kEscape = '\x1b';

// Bytes of the unit at text[i]: a whole escape sequence (no columns) or a
// whole UTF-8 character (one column). Never past the text's end.
size_t unit_at(std::string_view text, size_t i, int* columns) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n = 1;
  if (c == static_cast<unsigned char>(kEscape)) {
    *columns = 0;
    if (i + 1 < text.size() && text[i + 1] == '[') {
      n = 2;
      // Parameters until the final byte, which lies in '@'..'~'.
      while (i + n < text.size()) {
        unsigned char f = static_cast<unsigned char>(text[i + n++]);
        if (f >= 0x40 && f <= 0x7E) break;
      }
    } else if (i + 1 < text.size()) {
      n = 2;
    }
    return n;
  }
  *columns = 1;
  if (c >= 0xC0) {
    while (i + n < text.size() && n < 4 && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
      ++n;
  }
  return n;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Wraps `text` into a first line of `first` columns and further lines of
// `next` columns (both at least one).
std::vector<std::string> wrap(std::string_view text, int first, int next) {
  std::vector<std::string> lines(1);
  int used = 0;
  int room = std::max(first, 1);
  std::string blanks;  // blanks waiting for the next word on this line
  size_t i = 0;
  while (i < text.size()) {
    if (is_blank(text[i])) {
      blanks.push_back(' ');
      ++i;
      continue;
    }
    size_t end = i;
    int word_columns = 0;
    while (end < text.size() && !is_blank(text[end])) {
      int cols = 0;
      end += unit_at(text, end, &cols);
      word_columns += cols;
    }
    std::string_view word = text.substr(i, end - i);
    i = end;
    int blank_columns = static_cast<int>(blanks.size());
    if (used > 0 || !lines.back().empty()) {
      if (used + blank_columns + word_columns > room) {
        lines.emplace_back();
        used = 0;
        room = std::max(next, 1);
        blanks.clear();
        blank_columns = 0;
      }
    } else if (blank_columns + word_columns > room) {
      // Leading blanks that leave no room for the first word go.
      blanks.clear();
      blank_columns = 0;
    }
    lines.back() += blanks;
    used += blank_columns;
    blanks.clear();
    // A word longer than a whole line is cut where the line ends.
    for (size_t k = 0; k < word.size();) {
      int cols = 0;
      size_t n = unit_at(word, k, &cols);
      if (used + cols > room) {
        lines.emplace_back();
        used = 0;
        room = std::max(next, 1);
      }
      lines.back().append(word.substr(k, n));
      used += cols;
      k += n;
    }
  }
  // Blanks at the end stay (a prompt's last blank) while they fit.
  if (used + static_cast<int>(blanks.size()) <= room) lines.back() += blanks;
  return lines;
}

std::string trimmed(std::string_view text) {
  size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

// The text after output position `start`, taken out of the output.
std::string take_output_from(size_t start) {
  std::string& out = hs().output();
  std::string said = out.substr(std::min(start, out.size()));
  out.resize(std::min(start, out.size()));
  return said;
}

// The text without its escape sequences.
std::string plain_text(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size();) {
    int cols = 0;
    size_t n = unit_at(text, i, &cols);
    if (cols > 0) plain.append(text.substr(i, n));
    i += n;
  }
  return plain;
}

// Escape sequences at the start (leading) or the end of `text`.
std::string leading_escapes(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == kEscape) {
    int cols = 0;
    i += unit_at(text, i, &cols);
  }
  return std::string(text.substr(0, i));
}

std::string trailing_escapes(std::string_view text) {
  size_t run = std::string_view::npos;  // start of the escapes that end the text
  for (size_t i = 0; i < text.size();) {
    int cols = 0;
    size_t n = unit_at(text, i, &cols);
    if (cols == 0 && text[i] == kEscape) {
      if (run == std::string_view::npos) run = i;
    } else {
      run = std::string_view::npos;
    }
    i += n;
  }
  return run == std::string_view::npos ? std::string() : std::string(text.substr(run));
}

// Lines of `text` ended by "\r" (or "\n", which a stored text may hold;
// each line's own break is kept in `breaks`); the part after the last one,
// possibly empty, is the last element.
std::vector<std::string> split_lines(std::string_view text, std::string* breaks = nullptr) {
  std::vector<std::string> parts;
  size_t b = 0;
  for (;;) {
    size_t e = text.find_first_of("\r\n", b);
    if (e == std::string_view::npos) break;
    parts.emplace_back(text.substr(b, e - b));
    if (breaks) breaks->push_back(text[e]);
    b = e + 1;
  }
  parts.emplace_back(text.substr(b));
  return parts;
}

// Where a row's text begins: after its leading blanks and a row number
// such as "  7. " or a menu's key such as "  R  ", so that continuation
// lines line up under it.
int hanging_indent(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  size_t digits = i;
  while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
  size_t after = i;
  if (digits > i && digits < line.size() && line[digits] == '.')
    after = digits + 1;
  else if (i + 2 < line.size() && line[i] >= 'A' && line[i] <= 'Z' && line[i + 1] == ' ' &&
           line[i + 2] == ' ')
    after = i + 1;
  if (after == i) return static_cast<int>(i);
  while (after < line.size() && line[after] == ' ') ++after;
  return static_cast<int>(after);
}

}  // namespace

int line_width() {
  return std::max(hs().screen_width(), host::kMinScreenWidth) - 1;
}

int text_columns(std::string_view text) {
  int columns = 0;
  for (size_t i = 0; i < text.size();) {
    int cols = 0;
    i += unit_at(text, i, &cols);
    columns += cols;
  }
  return columns;
}

std::vector<std::string> wrap_words(std::string_view text, int width) {
  return wrap(text, width, width);
}

int natural_width(std::span<const Column> columns) {
  int width = 1;
  for (const Column& c : columns) width += c.natural + 1;
  return columns.empty() ? width : width - 1;
}

std::vector<int> fit_columns(std::span<const Column> columns, int width) {
  std::vector<int> widths;
  int total = 0;
  int give = 0;
  for (const Column& c : columns) {
    widths.push_back(c.natural);
    total += c.natural;
    give += std::max(c.natural - std::max(c.least, 1), 0);
  }
  int room = width - natural_width(columns) + total;
  int excess = total - room;
  if (excess <= 0 || give == 0) return widths;
  if (excess >= give) {
    for (size_t k = 0; k < columns.size(); ++k)
      widths[k] = std::min(columns[k].natural, std::max(columns[k].least, 1));
    return widths;
  }
  for (size_t k = 0; k < columns.size(); ++k) {
    int may = std::max(columns[k].natural - std::max(columns[k].least, 1), 0);
    int cut = static_cast<int>(static_cast<int64_t>(excess) * may / give);
    widths[k] -= cut;
    total -= cut;
  }
  // What the rounding left: one column more from each that may still give.
  for (size_t k = 0; total > room; k = (k + 1) % columns.size()) {
    if (widths[k] > std::max(columns[k].least, 1)) {
      --widths[k];
      --total;
    }
  }
  return widths;
}

std::vector<std::string> table_lines(std::span<const Column> columns,
                                     std::span<const std::string> cells, int width) {
  bool moves = false;
  for (const Column& c : columns) moves = moves || c.below;
  if (moves && natural_width(columns) > width) {
    // The row without the columns that move, then each of those under the
    // column before it, as wide as that column.
    std::vector<Column> kept;
    std::vector<std::string> kept_cells;
    std::vector<std::pair<size_t, std::string>> moved;  // column kept before it, text
    for (size_t k = 0; k < columns.size(); ++k) {
      std::string cell = k < cells.size() ? cells[k] : std::string();
      if (columns[k].below && !kept.empty()) {
        moved.emplace_back(kept.size() - 1, trimmed(cell));
      } else {
        Column c = columns[k];
        c.below = false;
        kept.push_back(c);
        kept_cells.push_back(cell);
      }
    }
    std::vector<std::string> lines = table_lines(kept, kept_cells, width);
    std::vector<int> widths = fit_columns(kept, width);
    for (const auto& [under, text] : moved) {
      if (text.empty()) continue;
      int start = 1;
      for (size_t k = 0; k < under; ++k) start += widths[k] + 1;
      for (const std::string& piece : wrap_words(text, widths[under]))
        lines.push_back(std::string(static_cast<size_t>(start), ' ') + piece + "\r");
    }
    return lines;
  }
  std::vector<int> widths = fit_columns(columns, width);
  std::vector<std::vector<std::string>> wrapped;
  size_t height = 1;
  for (size_t k = 0; k < columns.size(); ++k) {
    std::string cell = k < cells.size() ? trimmed(cells[k]) : std::string();
    wrapped.push_back(wrap_words(cell, widths[k]));
    height = std::max(height, wrapped.back().size());
  }
  std::vector<std::string> lines;
  for (size_t r = 0; r < height; ++r) {
    std::string line = " ";
    for (size_t k = 0; k < columns.size(); ++k) {
      std::string piece = r < wrapped[k].size() ? wrapped[k][r] : std::string();
      std::string pad(static_cast<size_t>(std::max(widths[k] - text_columns(piece), 0)), ' ');
      if (k > 0) line += ' ';
      line += columns[k].right ? pad + piece : piece + pad;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line + "\r");
  }
  return lines;
}

int say_table_row(int m, std::initializer_list<host::Arg> args, std::span<const Column> columns,
                  std::span<const std::string> cells) {
  // The message's own layout while the row fits the line and every cell
  // its column; a longer cell would push the columns after it aside.
  bool cells_fit = true;
  for (size_t k = 0; k < columns.size() && k < cells.size(); ++k)
    cells_fit = cells_fit && text_columns(trimmed(cells[k])) <= columns[k].natural;
  if (cells_fit && natural_width(columns) <= line_width()) {
    hs().say(m, args);
    return 1;
  }
  std::vector<std::string> lines = table_lines(columns, cells, line_width());
  for (const std::string& line : lines) hs().append_output(line);
  return static_cast<int>(lines.size());
}

void say_table_header(int m, std::span<const Column> columns) {
  int width = line_width();
  if (natural_width(columns) <= width) {
    hs().say(m);
    return;
  }
  size_t start = hs().output().size();
  hs().say(m);
  std::vector<std::string> parts = split_lines(take_output_from(start));
  std::vector<int> widths = fit_columns(columns, width);
  int row_width = 1;
  for (int w : widths) row_width += w + 1;
  row_width = std::min(row_width - 1, width);
  std::string out;
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::string& part = parts[p];
    std::string plain = plain_text(part);
    bool last = p + 1 == parts.size();
    if (plain.find_first_not_of(' ') == std::string::npos) {
      out += part;
    } else if (plain.find_first_not_of(" -") == std::string::npos) {
      out += leading_escapes(part) + " " + std::string(static_cast<size_t>(row_width - 1), '-') +
             trailing_escapes(part);
    } else {
      // Titles are parted by two blanks or more; one blank stays inside one.
      std::vector<std::string> titles;
      for (size_t i = plain.find_first_not_of(' '); i != std::string::npos;) {
        size_t e = plain.find("  ", i);
        titles.push_back(trimmed(plain.substr(i, e == std::string::npos ? e : e - i)));
        i = e == std::string::npos ? e : plain.find_first_not_of(' ', e);
      }
      while (titles.size() > columns.size() && titles.size() > 1) {
        titles[titles.size() - 2] += " " + titles.back();
        titles.pop_back();
      }
      std::vector<std::string> lines = table_lines(columns, titles, width);
      std::string pre = leading_escapes(part);
      std::string post = trailing_escapes(part);
      for (size_t k = 0; k < lines.size(); ++k) {
        std::string line = lines[k].substr(0, lines[k].size() - 1);
        out += pre + line + post + (k + 1 < lines.size() ? "\r" : "");
      }
    }
    if (!last) out += '\r';
  }
  hs().append_output(out);
}

int say_wrapped(int m, std::initializer_list<host::Arg> args) {
  size_t start = hs().output().size();
  hs().say(m, args);
  return fit_output_from(start);
}

int fit_output_from(size_t start) {
  int width = line_width();
  std::string& output = hs().output();
  if (start > output.size()) start = output.size();
  // A prompt's last character is its default answer, taken off once the
  // prompt is out: it stays last, whatever is wrapped before it.
  std::string last;
  if (output.size() > start && !is_blank(output.back()) && output.back() != '\r' &&
      output.back() != '\n') {
    last = output.substr(output.size() - 1);
    output.pop_back();
  }
  std::string breaks;
  std::vector<std::string> parts = split_lines(std::string_view(output).substr(start), &breaks);
  bool fits = true;
  for (const std::string& part : parts) fits = fits && text_columns(part) <= width;
  int lines = static_cast<int>(parts.size()) - (parts.back().empty() ? 1 : 0);
  if (fits) {
    output += last;
    return lines;
  }
  take_output_from(start);
  std::string out;
  lines = 0;
  for (size_t p = 0; p < parts.size(); ++p) {
    const std::string& part = parts[p];
    std::vector<std::string> wrapped{part};
    int indent = 0;
    if (text_columns(part) > width) {
      indent = std::min(hanging_indent(plain_text(part)), width / 2);
      wrapped = wrap(part, width, width - indent);
    }
    for (size_t k = 0; k < wrapped.size(); ++k) {
      if (k > 0) out += "\r" + std::string(static_cast<size_t>(indent), ' ');
      out += wrapped[k];
    }
    lines += static_cast<int>(wrapped.size());
    if (p < breaks.size()) out += breaks[p];
  }
  if (parts.back().empty()) --lines;
  hs().append_output(out + last);
  return lines;
}

std::string cut_at_word(std::string_view text, size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  size_t end = bytes;
  if (text[end] != ' ') {
    size_t blank = text.rfind(' ', end);
    if (blank != std::string_view::npos && blank > 0) {
      end = blank;
    } else {
      // Not inside a UTF-8 character.
      while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
  }
  std::string cut(text.substr(0, end));
  cut.erase(cut.find_last_not_of(' ') + 1);
  return cut;
}

void start_page_lines() {
  session().page_lines = 0;
  session().tallest_row = 0;
}

bool page_full_after(int lines) {
  auto& s = session();
  // Bounded, so that no session bytes can overflow the sums.
  int rows = std::clamp(lines, 0, 255);
  int written = std::clamp(static_cast<int>(s.page_lines), 0, 30000);
  s.page_lines = static_cast<int16_t>(std::min(written + rows, 30000));
  s.tallest_row = static_cast<int16_t>(std::max(std::clamp<int>(s.tallest_row, 0, 255), rows));
  return s.page_lines + s.tallest_row > page_length();
}

}  // namespace quindora::frame
