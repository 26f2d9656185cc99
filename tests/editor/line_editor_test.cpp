// The line editor: what typed lines make of the text, its limits and topic.
#include "editor/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quindora::editor {
namespace {

// One editing session: initial and mode go to the constructor, lines are fed in order, and the
// last three fields are what must hold afterwards. Finished and saved are separate because /A ends
// the session without saving.
struct Case {
  const char* name;
  std::string initial;
  int mode;
  std::vector<std::string> lines;
  std::string text;  // text() afterwards
  bool finished;
  bool saved;
};

// A typed line is stored with "\r" after it. Commands are matched in either case and with blanks
// around them, so " /s " saves. An unknown command such as "/x" adds nothing, while a lone "/" is
// text. A break is added to an unterminated initial text only when a line follows it: "a\rb" plus
// "c" gives "a\rb\rc\r", but "ab" saved at once stays "ab".
TEST(LineEditorTest, TypedLinesMakeTheText) {
  const Case cases[] = {
      {"lines then save", "", 12, {"Hello", "", "world", "/s"}, "Hello\r\rworld\r", true, true},
      {"abandon keeps nothing", "", 12, {"Hello", "/A"}, "Hello\r", true, false},
      {"mode 12 ignores the text", "old\r", 12, {"new", "/S"}, "new\r", true, true},
      {"mode 0 appends", "old\r", 0, {"new", "/S"}, "old\rnew\r", true, true},
      {"break added after a bare end", "a\rb", 0, {"c", "/S"}, "a\rb\rc\r", true, true},
      {"junk after the terminator", std::string("ab\0zz", 5), 0, {"/S"}, "ab", true, true},
      {"clear starts again", "old\r", 0, {"x", "/C", "y", " /s "}, "y\r", true, true},
      {"list and help change nothing", "a\r", 0, {"/L", "/?", "/x"}, "a\r", false, false},
      {"double slash types a slash", "", 12, {"//S", "/"}, "/S\r/\r", false, false},
      {"control bytes dropped",
       "",
       12,
       {std::string("a\rb\x1b[2J\tc\n", 10)},
       "ab[2J\tc\r",
       false,
       false},
      {"nothing after the end", "", 12, {"a", "/S", "b", "/C"}, "a\r", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments are the text size, the initial text, the topic size and the mode. A topic size
    // of 0 means that no topic is asked for, so the first line fed is already text.
    LineEditor ed(100, c.initial, 0, c.mode);
    ed.start();
    for (const auto& line : c.lines) ed.feed(line);
    EXPECT_EQ(ed.text(), c.text);
    EXPECT_EQ(ed.finished(), c.finished);
    EXPECT_EQ(ed.saved(), c.saved);
  }
}

// The prompt carries the number of the line about to be typed: two stored lines give "3> ", and
// adding one gives "4> ". A listing adds no line and so repeats the same number.
TEST(LineEditorTest, ShowsHelpListingAndPrompts) {
  LineEditor ed(100, "first\rsecond\r", 0, 0);
  std::string shown = ed.start();
  EXPECT_NE(shown.find("/S"), std::string::npos);
  EXPECT_NE(shown.find("  1: first\r  2: second\r"), std::string::npos);
  EXPECT_EQ(shown.substr(shown.size() - 3), "3> ");
  EXPECT_EQ(ed.feed("third"), "4> ");
  EXPECT_EQ(ed.feed("/l"), "  1: first\r  2: second\r  3: third\r4> ");
  // Mode 12 drops the initial text, so there is nothing to list.
  EXPECT_EQ(LineEditor(100, "x", 0, 12).start().find("1: x"), std::string::npos);
  EXPECT_EQ(ed.start().find('\n'), std::string::npos);  // breaks are "\r" only
}

TEST(LineEditorTest, RefusesLinesPastTheTextSize) {
  // Size 10 holds 9 bytes: "abc\r" + "defg\r" fills it exactly.
  LineEditor ed(10, "", 0, 12);
  ed.start();
  // The limit leaves room for the line's own break: 9 usable bytes less 1 is 8. After "abc\r"
  // takes 4, the 5 left allow 4 characters.
  EXPECT_EQ(ed.input_limit(), 8);
  ed.feed("abc");
  EXPECT_EQ(ed.input_limit(), 4);
  // "defgh" with its break needs 6 bytes where 5 are left. The line is refused whole, not cut, and
  // the message names the 9 usable bytes.
  std::string refused = ed.feed("defgh");
  EXPECT_NE(refused.find("9"), std::string::npos);
  EXPECT_EQ(ed.text(), "abc\r");
  ed.feed("defg");
  EXPECT_EQ(ed.text(), "abc\rdefg\r");
  EXPECT_EQ(ed.input_limit(), 2);  // full, yet /S can still be typed
  // Even an empty line costs one byte for its break, so a full text refuses it.
  ed.feed("");
  EXPECT_EQ(ed.text(), "abc\rdefg\r");
  ed.feed("/S");
  EXPECT_TRUE(ed.saved());
  // An initial text longer than the size is cut to it.
  EXPECT_EQ(LineEditor(5, "abcdefgh", 0, 0).text(), "abcd");
}

TEST(LineEditorTest, AsksForTheTopicFirstAndCutsIt) {
  LineEditor ed(1705, "", 6, 12);
  EXPECT_EQ(ed.start(), "Topic: ");
  EXPECT_EQ(ed.input_limit(), 5);
  std::string shown = ed.feed("Long topic line");
  EXPECT_EQ(ed.topic(), "Long ");
  EXPECT_NE(shown.find("1> "), std::string::npos);
  ed.feed("Body");
  ed.feed("/S");
  EXPECT_EQ(ed.topic(), "Long ");
  EXPECT_EQ(ed.text(), "Body\r");
  // /A at the topic abandons; /S there is just a topic.
  LineEditor quit(100, "", 10, 12);
  quit.start();
  quit.feed("/a");
  EXPECT_TRUE(quit.finished());
  EXPECT_FALSE(quit.saved());
  LineEditor slash(100, "", 10, 12);
  slash.start();
  slash.feed("/S");
  EXPECT_EQ(slash.topic(), "/S");
  EXPECT_FALSE(slash.finished());
  // "?" there is answered, and the topic is still asked for.
  LineEditor help(100, "", 10, 12);
  help.start();
  std::string answer = help.feed(" ? ");
  EXPECT_NE(answer.find("what the text is about"), std::string::npos) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 7), "Topic: ");
  help.feed("Stock");
  EXPECT_EQ(help.topic(), "Stock");
}

TEST(LineEditorTest, WrapsLongLinesAtBlanksWithinTheWidth) {
  struct WrapCase {
    std::string line;
    std::string text;
  } cases[] = {
      {"short line", "short line\r"},
      {std::string(25, 'a') + " " + std::string(10, 'b'),
       std::string(20, 'a') + "\raaaaa " + std::string(10, 'b') + "\r"},
      {"one two three four five six seven", "one two three four\rfive six seven\r"},
      {std::string(45, 'x'),
       std::string(20, 'x') + "\r" + std::string(20, 'x') + "\r" + std::string(5, 'x') + "\r"},
      {"ends at the width exactly", "ends at the width\rexactly\r"},
      {"", "\r"},
      // By columns, never inside a character: an e with diaeresis takes one
      // column and two bytes, an emoji two columns and four bytes.
      {"\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab"
       "\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab",
       "\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab"
       "\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\r\xc3\xab\xc3\xab"
       "\r"},
      {"\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f"
       "\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92",
       "\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f"
       "\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92\r\xf0\x9f\x9b\x92"
       "\r"},
      {"Merci Zo\xc3\xab xxxxxxxx \xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87",
       "Merci Zo\xc3\xab xxxxxxxx\r\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\xad\xe6\x96\x87\r"},
  };
  for (const WrapCase& c : cases) {
    LineEditor ed(1000, "", 0, 12);
    ed.set_width(20);
    ed.start();
    ed.feed(c.line);
    EXPECT_EQ(ed.text(), c.text) << c.line;
  }
  // The pieces go in whole or not at all.
  LineEditor full(30, "", 0, 12);
  full.set_width(20);
  full.start();
  std::string shown = full.feed("aaaa bbbb cccc dddd eeee ffff gggg");
  EXPECT_NE(shown.find("Line not added"), std::string::npos) << shown;
  EXPECT_EQ(full.text(), "");
}

TEST(LineEditorTest, CutsTopicAndTextBetweenCharacters) {
  LineEditor ed(8, "ab\xc3\xab\xf0\x9f\x9b\x92", 6, 0);  // room for 7 bytes of text, 5 of topic
  ed.start();
  ed.feed("\xc3\xab\xc3\xab\xc3\xab");
  EXPECT_EQ(ed.topic(), "\xc3\xab\xc3\xab");
  EXPECT_EQ(ed.text(), "ab\xc3\xab") << "the emoji would end past the text's room";
  // C1 controls and the bidi overrides are controls too; bad bytes become
  // U+FFFD.
  LineEditor other(100, "", 0, 12);
  other.start();
  other.feed(
      "a\xc2\x9b"
      "b\xe2\x80\xae"
      "c\xff");
  EXPECT_EQ(other.text(), "abc\xef\xbf\xbd\r");
}

TEST(LineEditorTest, AnEmptyMailIsNotSaved) {
  LineEditor ed(100, "", 10, 12);
  ed.start();
  // The first empty line answers the topic question; the blank one after it is body text and does
  // not count as content. The refused /S leaves the editor open, so "Hello" can still be added and
  // saved.
  ed.feed("");
  ed.feed("  ");
  std::string shown = ed.feed("/S");
  EXPECT_FALSE(ed.finished());
  EXPECT_NE(shown.find("Nothing to send"), std::string::npos) << shown;
  ed.feed("Hello");
  ed.feed("/S");
  EXPECT_TRUE(ed.saved());
  // A topic alone is worth sending, and a text without a topic asked for
  // may be empty.
  LineEditor topic_only(100, "", 10, 12);
  topic_only.start();
  topic_only.feed("Question");
  topic_only.feed("/S");
  EXPECT_TRUE(topic_only.saved());
  LineEditor no_topic(100, "", 0, 12);
  no_topic.start();
  no_topic.feed("/S");
  EXPECT_TRUE(no_topic.saved());
}

}  // namespace
}  // namespace quindora::editor
