// The host's line editor: a state machine with no I/O that the host core
// drives for one channel. It collects a text line by line ("\r" between
// lines, each line ending in one, as the module keeps its texts) and, when
// asked for, a topic line first. Everything it returns to show uses "\r" for
// line breaks.
#pragma once

#include <string>
#include <string_view>

namespace quindora::editor {

class LineEditor {
 public:
  // Mode of the text to start from.
  static constexpr int kStartEmpty = 12;  // any other mode starts from the text given

  // `text_size` and `topic_size` count the terminator the module keeps, so
  // the text holds at most text_size - 1 bytes and the topic topic_size - 1;
  // topic_size 0 asks for no topic. An initial text longer than the text may
  // hold is cut.
  LineEditor(int text_size, std::string initial_text, int topic_size, int mode);

  // What to show first: the topic prompt when a topic is asked for, else a
  // line of help, the numbered text when starting from one, and the line
  // prompt.
  std::string start();

  // One typed line (no line break): a topic, a command (/S save, /A abandon,
  // /L list, /C clear, /? help; any case) or a line of text ("//" at the
  // start stands for one "/"), wrapped at the width. Returns what to show.
  // A lone "?" at the topic prompt is answered with a line of help and the
  // prompt again. Lines after the end are ignored. When a topic was asked, /S with both
  // the topic and the text empty is refused, saying why: there is nothing
  // to send.
  std::string feed(std::string_view line);

  // After /S or /A.
  bool finished() const { return finished_; }
  // After /S: the text and topic are to be kept.
  bool saved() const { return saved_; }

  const std::string& text() const { return text_; }
  const std::string& topic() const { return topic_; }

  // Lines longer than `columns` are broken at their last blank within it
  // (a word longer than that at the width), so that no stored line runs
  // past the screen. At least 20; 79 until set.
  void set_width(int columns);

  // Longest line to accept now: what still fits (never less than a command
  // needs), at most kMaxLine.
  int input_limit() const;

  static constexpr int kMaxLine = 254;

 private:
  std::string help() const;
  std::string listing() const;
  std::string prompt() const;
  std::string command(std::string_view cmd);
  int room() const;
  int line_count() const;

  std::string add_line(const std::string& line);

  size_t width_ = 79;
  size_t text_max_;
  size_t topic_max_;
  std::string text_;
  std::string topic_;
  bool asking_topic_;
  bool topic_asked_;
  bool list_first_;
  bool finished_ = false;
  bool saved_ = false;
};

}  // namespace quindora::editor
