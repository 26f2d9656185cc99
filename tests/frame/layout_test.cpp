// Word wrapping and column fitting on their own: where a line breaks, what
// is never split (words, UTF-8 characters, escape sequences) and how the
// columns give way.
#include "frame/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quindora::frame {
namespace {

using Lines = std::vector<std::string>;

TEST(Layout, WrapsAtBlanksAndCutsOnlyWordsLongerThanALine) {
  const struct {
    const char* text;
    int width;
    Lines lines;
  } cases[] = {
      {"", 10, {""}},
      {"Tea Corner", 10, {"Tea Corner"}},
      {"Tea Corner", 9, {"Tea", "Corner"}},
      {"Tea  Corner and more", 12, {"Tea  Corner", "and more"}},
      {"Waterproofing", 5, {"Water", "proof", "ing"}},
      {"a Waterproofing", 6, {"a", "Waterp", "roofin", "g"}},
      {"Zoë Ünal", 4, {"Zoë", "Ünal"}},  // a character, not a byte, a column
      {"\x1b[1;36mTea Corner\x1b[0m", 10, {"\x1b[1;36mTea Corner\x1b[0m"}},
      {"Prompt: ", 8, {"Prompt: "}},  // a prompt's last blank stays
      {"x", 0, {"x"}},                // no width still makes progress
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(wrap_words(c.text, c.width), c.lines);
    for (const std::string& line : wrap_words(c.text, c.width))
      EXPECT_LE(text_columns(line), std::max(c.width, 1));
  }
}

TEST(Layout, ColumnsShrinkInProportionDownToTheirLeast) {
  const Column columns[] = {{4, 4, true}, {26, 10}, {28, 8}, {10, 10, true}};
  EXPECT_EQ(fit_columns(columns, 80), (std::vector<int>{4, 26, 28, 10}));
  EXPECT_EQ(natural_width(columns), 72);
  std::vector<int> w = fit_columns(columns, 39);
  EXPECT_EQ(1 + w[0] + 1 + w[1] + 1 + w[2] + 1 + w[3], 39);
  EXPECT_EQ(w[0], 4);
  EXPECT_EQ(w[3], 10);
  EXPECT_GE(w[1], 10);
  EXPECT_GE(w[2], 8);
  // Narrower than every least: each at its least.
  EXPECT_EQ(fit_columns(columns, 10), (std::vector<int>{4, 10, 8, 10}));
}

TEST(Layout, ARowThatDoesNotFitWrapsEachCellInItsColumn) {
  const Column columns[] = {{4, 4, true}, {26, 12}, {28, 12, false, true}, {10, 10, true}};
  const std::string cells[] = {"1.", "Stoneware Teapot Bamboo", "Trail Outfitters", "1234.50"};
  EXPECT_EQ(table_lines(columns, cells, 39), (Lines{"   1. Stoneware Teapot          1234.50\r",
                                                    "      Bamboo\r", "      Trail Outfitters\r"}));
  // Wide enough: one line, the shop in its own column.
  EXPECT_EQ(table_lines(columns, cells, 79).size(), 1u);
}

TEST(Layout, NamesAreCutAtAWord) {
  EXPECT_EQ(cut_at_word("Trail Outfitters Northern", 20), "Trail Outfitters");
  EXPECT_EQ(cut_at_word("Trail Outfitters", 20), "Trail Outfitters");
  EXPECT_EQ(cut_at_word("Trail Outfitters Nor", 16), "Trail Outfitters");
  EXPECT_EQ(cut_at_word("Outfittersandmore", 10), "Outfitters");
  EXPECT_EQ(cut_at_word("ééééé", 5), "éé");  // never inside a character
}

}  // namespace
}  // namespace quindora::frame
