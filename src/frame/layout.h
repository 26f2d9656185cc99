// Rows laid out to the channel's width: text wrapped at words, table
// columns shrunk to fit, and pages counted in screen lines, so that a narrow
// terminal never breaks a word and a page never scrolls its top away.
//
// On a screen wide enough for a message's own layout the message is said as
// it stands; only narrower screens get the layout built here.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/message_args.h"

namespace quindora::frame {

// Columns a line may fill on the current channel: one less than its width,
// so that a full line never makes the terminal wrap on its own.
int line_width();

// Screen columns `text` takes: escape sequences take none, and a UTF-8
// character one.
int text_columns(std::string_view text);

// `text` (one line, no line breaks) broken at blanks into lines of at most
// `width` columns. Only a word longer than a whole line is cut, between
// characters. At least one line, empty when the text is.
std::vector<std::string> wrap_words(std::string_view text, int width);

// One column of a table row.
struct Column {
  int natural;         // its width in the message's own layout
  int least;           // the narrowest it becomes (natural: never shrinks)
  bool right = false;  // amounts: aligned to the right
  // When the row does not fit, the column leaves the row and goes on lines
  // of its own under the column before it (a search result's shop).
  bool below = false;
};

// The widths of `columns` in a row of `width` columns that starts with one
// blank and has one blank between columns: the natural widths when they
// fit, else each shrinkable column shrunk in proportion to what it may
// give, none below its least.
std::vector<int> fit_columns(std::span<const Column> columns, int width);

// Natural width of a row of `columns`: the leading blank, the columns and
// the blanks between them.
int natural_width(std::span<const Column> columns);

// A row of `cells` in the widths fit_columns() gives, each cell wrapped at
// words within its column; its lines, each ended by "\r". When the row does
// not fit, the `below` columns go under the column before them first.
std::vector<std::string> table_lines(std::span<const Column> columns,
                                     std::span<const std::string> cells, int width);

// Says table row message `m` with `args` when the row fits the line width;
// else writes `cells` laid out by table_lines(). Returns the lines written.
int say_table_row(int m, std::initializer_list<host::Arg> args, std::span<const Column> columns,
                  std::span<const std::string> cells);

// Says header message `m` of a table of `columns`. On a narrow screen its
// title lines are laid out again: the titles (parted by two or more blanks)
// go in the columns in order, and a ruled line becomes as wide as the row.
void say_table_header(int m, std::span<const Column> columns);

// Says message `m` with `args`; every line it makes that is wider than the
// line width is wrapped at words, continuation lines indented to the text
// after a row number ("  7. "). Returns the lines written.
int say_wrapped(int m, std::initializer_list<host::Arg> args = {});

// Wraps the lines of the pending output after byte `start` as say_wrapped()
// does, keeping a prompt's default answer (its last character) last.
// Returns the lines that part of the output takes.
int fit_output_from(size_t start);

// The longest start of `text` of at most `bytes` bytes that ends where a
// word does; a first word longer than that is cut between characters.
std::string cut_at_word(std::string_view text, size_t bytes);

// ---- pages counted in lines -------------------------------------------

// A new page starts: no lines on it yet.
void start_page_lines();
// A row of `lines` lines was written; true when the page is full, that is
// when a row as tall as the tallest on it would not fit its page_length()
// lines any more.
bool page_full_after(int lines);

}  // namespace quindora::frame
