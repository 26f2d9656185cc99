// Plain channels get the same text without its escape sequences; the first
// guess of colour comes from the terminal's type.
#include "core/escapes.h"

#include <gtest/gtest.h>

#include "core/text_util.h"

namespace quindora::core {
namespace {

// Sequences end in different ways: ESC [ at its final letter, ESC ] at BEL or ESC backslash, ESC 7
// after that one character. One cut off by the end of the text is dropped up to there.
TEST(EscapesTest, StripTakesOutEverySequenceAndNothingElse) {
  // Some literals break off before 7 and 8 because a hex escape takes in the hex digits that
  // follow it.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain text\r\n", "plain text\r\n"},
      {"\x1b[1;36mMALL MAIN MENU\x1b[0m\r", "MALL MAIN MENU\r"},
      {"a\x1b[mb\x1b[38;5;208mc", "abc"},
      {"\x1b]0;title\a"
       "after",
       "after"},
      {"\x1b]0;title\x1b\\after", "after"},
      {"\x1b"
       "7saved\x1b"
       "8",
       "saved"},
      {"cut \x1b[1;3", "cut "},  // a sequence cut off at the end
      {"cut \x1b", "cut "},
      {"100%% \x1b[31m-\x1b[0m 5", "100%% - 5"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_escapes(in), out) << in;
}

// CR LF counts as one line end but LF CR as two, so \r\r\n\n is a lone CR, a pair and a lone LF:
// three in all.
TEST(EscapesTest, LineEndsBecomeCrLfAndTextIsAppended) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"no end", "no end"},
      {"a\rb", "a\r\nb"},
      {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {"ends\r", "ends\r\n"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(to_crlf(in), out) << in;
    std::string onto = "kept";
    to_crlf_onto(in, &onto);
    EXPECT_EQ(onto, "kept" + std::string(out)) << in;
  }
  std::string onto = "kept";
  strip_escapes_onto("\x1b[1mbold\x1b[0m", &onto);
  EXPECT_EQ(onto, "keptbold");
}

TEST(EscapesTest, ColourIsGuessedFromTheTerminalType) {
  // Case does not matter, and a vt name alone does not decide: vt220 shows colour, vt100 does not.
  for (const char* yes : {"xterm", "xterm-256color", "XTERM", "screen.xterm", "tmux-256color",
                          "linux", "ansi", "vt220", "putty"}) {
    EXPECT_TRUE(terminal_shows_colour(yes)) << yes;
  }
  for (const char* no : {"", "dumb", "unknown", "vt100", "network"}) {
    EXPECT_FALSE(terminal_shows_colour(no)) << no;
  }
}

}  // namespace
}  // namespace quindora::core
