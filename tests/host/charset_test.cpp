/*
 * Converts UTF-8 to a terminal's character set and back, and picks a set from the terminal type.
 * Output falls back from the exact byte to a look-alike and then to a question mark, while CP437
 * input must survive the round trip.
 */
#include "host/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace quindora::host {
namespace {

TEST(Charset, OutputInTheSetOrItsLookAlike) {
  struct Case {
    Charset set;
    std::string utf8, shown;
  };
  // "┌─┐ Zoë “ok” – ½ ☕ ﬁ ⌐ ß"
  const std::string text =
      "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 Zo\xc3\xab \xe2\x80\x9cok\xe2\x80\x9d \xe2\x80\x93 "
      "\xc2\xbd \xe2\x98\x95 \xef\xac\x81 \xe2\x95\x90 \xc3\x9f";
  // ½ shows the fallback: one byte 0xab in CP437, 0xbd in Latin-1, but the three characters 1/2 in
  // ASCII, so the length may change.
  const Case cases[] = {
      {Charset::kUtf8, text, text},
      {Charset::kCp437, text, "\xda\xc4\xbf Zo\x89 \"ok\" - \xab ? fi \xcd \xe1"},
      {Charset::kLatin1, text, "+-+ Zo\xeb \"ok\" - \xbd ? fi = \xdf"},
      {Charset::kAscii, text, "+-+ Zoe \"ok\" - 1/2 ? fi = ss"},
      // Escape sequences and bytes that are no UTF-8.
      {Charset::kAscii, "\x1b[1mA\x1b[0m\xff", "\x1b[1mA\x1b[0m?"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_charset(c.utf8, c.set), c.shown) << charset_name(c.set);
}

TEST(Charset, InputBackToUtf8) {
  EXPECT_EQ(from_charset(0x82, Charset::kCp437), "\xc3\xa9");      // é
  EXPECT_EQ(from_charset(0xc4, Charset::kCp437), "\xe2\x94\x80");  // ─
  EXPECT_EQ(from_charset(0xe9, Charset::kLatin1), "\xc3\xa9");
  EXPECT_EQ(from_charset(0x85, Charset::kLatin1), "") << "a C1 control";
  EXPECT_EQ(from_charset(0xe9, Charset::kAscii), "");
  // Getting the same byte back proves that no two of the 128 upper bytes share a character and
  // none comes back empty.
  for (int b = 0x80; b <= 0xff; ++b) {
    std::string back = from_charset(static_cast<uint8_t>(b), Charset::kCp437);
    EXPECT_EQ(to_charset(back, Charset::kCp437), std::string(1, static_cast<char>(b))) << b;
  }
}

TEST(Charset, GuessedFromTheTerminalType) {
  EXPECT_EQ(guess_charset("ANSI"), Charset::kCp437);
  EXPECT_EQ(guess_charset("ansi-bbs"), Charset::kCp437);
  EXPECT_EQ(guess_charset("VT100"), Charset::kAscii);
  EXPECT_EQ(guess_charset("xterm-256color"), Charset::kUtf8);
  EXPECT_EQ(guess_charset(""), Charset::kUtf8);
}

}  // namespace
}  // namespace quindora::host
