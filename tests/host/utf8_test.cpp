#include "host/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quindora::host::utf8 {
namespace {

TEST(Utf8, FitNeverEndsInsideACharacter) {
  const std::string text = "Zo\xc3\xab \xf0\x9f\x9b\x92";  // "Zoë 🛒": 9 bytes
  struct Case {
    size_t max, fits;
  };
  const Case cases[] = {{0, 0}, {2, 2}, {3, 2}, {4, 4}, {5, 5}, {6, 5}, {8, 5}, {9, 9}, {50, 9}};
  for (const Case& c : cases) EXPECT_EQ(fit(text, c.max), c.fits) << c.max;
  // Bytes that are no character are cut anywhere.
  EXPECT_EQ(fit("\x80\x80\x80\x80\x80", 3), 3u);
}

TEST(Utf8, CleanKeepsLettersAndDropsControlsAndBadBytes) {
  EXPECT_EQ(clean("Zo\xc3\xab\t\xe2\x98\x95"), "Zo\xc3\xab \xe2\x98\x95");
  EXPECT_EQ(clean("a\x1b[31mb\xc2\x9b\x07\x7f\xe2\x80\xae"
                  "c"),
            "a[31mbc");
  EXPECT_EQ(clean("a\xff"
                  "b\xc3"),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_EQ(clean("a\tb", false), "ab");
  EXPECT_TRUE(valid("\xe4\xb8\xad\xf0\x9f\x9b\x92"));
  EXPECT_FALSE(valid("\xed\xa0\x80"));  // a surrogate
  EXPECT_FALSE(valid("\xc1\xbf"));      // overlong
}

TEST(Utf8, WidthsByEastAsianWidth) {
  EXPECT_EQ(width("Zo\xc3\xab"), 3);
  EXPECT_EQ(width("e\xcc\x88"), 1);                 // combining mark
  EXPECT_EQ(width("\xe4\xb8\xad\xe6\x96\x87"), 4);  // CJK
  EXPECT_EQ(width("\xf0\x9f\x9b\x92"), 2);          // emoji
  EXPECT_EQ(last_start("a\xf0\x9f\x9b\x92"), 1u);
  EXPECT_EQ(last_start("a\x9b\x92"), 2u) << "stray bytes go one at a time";
}

TEST(Utf8, NfcComposesAndLeavesAsciiAndBadBytes) {
  EXPECT_EQ(nfc("pa\xcc\x88sswo\xcc\x88rd1"), "p\xc3\xa4ssw\xc3\xb6rd1");
  EXPECT_EQ(nfc("p\xc3\xa4ssw\xc3\xb6rd1"), "p\xc3\xa4ssw\xc3\xb6rd1");
  EXPECT_EQ(nfc("ascii-pass"), "ascii-pass");
  EXPECT_EQ(nfc("a\xe4"), "a\xe4");
}

}  // namespace
}  // namespace quindora::host::utf8
