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

// The key form: ASCII as keys always were (lower case, nothing else
// touched), accents and case of any script folded, and what is neither a
// letter nor a mark left alone.
TEST(Utf8, KeyFormFoldsCaseAndAccents) {
  struct Case {
    const char* text;
    const char* key;
  };
  const Case cases[] = {
      // ASCII: only the letters' case, so keys stored before compare the same.
      {"BOB", "bob"},
      {"bob_42-X.Y", "bob_42-x.y"},
      {"", ""},
      // Latin accents, precomposed or combining, and the letters no
      // decomposition takes apart.
      {"Zoë", "zoe"},
      {"Zoe\xcc\x88", "zoe"},
      {"ZOË ÜNAL", "zoe unal"},
      {"Çà Œuvre Ærø Łódź", "ca oeuvre aero lodz"},
      {"Þór Ðóra", "thor dora"},
      // German sharp s, both cases.
      {"Straße", "strasse"},
      {"STRAẞE", "strasse"},
      // Greek: capitals, tonos and the final sigma.
      {"ΟΔΌΣ", "οδοσ"},
      {"οδός", "οδοσ"},
      // Cyrillic capitals, and Ё by its decomposition.
      {"МОСКВА Ёлка", "москва елка"},
      // Neither letters nor marks: as they are; Hangul composed again.
      {"中文 🛒 한국", "中文 🛒 한국"},
      // Not UTF-8: the ASCII letters only.
      {"AB\xff\xc3", "ab\xff\xc3"},
  };
  for (const Case& c : cases) EXPECT_EQ(key_form(c.text), c.key) << c.text;
  EXPECT_TRUE(same_key("zoe", "Zoë"));
  EXPECT_TRUE(same_key("ZOE", "zoë"));
  EXPECT_TRUE(same_key("Bob", "BOB"));
  EXPECT_FALSE(same_key("Zoe", "Zoey"));
  EXPECT_FALSE(same_key("bob", "bib"));
}

// A key form longer than its field is cut between characters: "ﬓ" (three
// bytes) folds to two two-byte letters, of which a field of three keeps one.
TEST(Utf8, AKeyFormCutToItsFieldEndsBetweenCharacters) {
  std::string key = key_form("\xef\xac\x93");
  EXPECT_EQ(key, "\xd5\xb4\xd5\xb6");
  EXPECT_EQ(cut(key, 3), "\xd5\xb4");
  EXPECT_EQ(key_form("ŉ"), "\xca\xbcn");
  EXPECT_EQ(cut(key_form("aŉ"), 2), "a");
}

}  // namespace
}  // namespace quindora::host::utf8
