// Lists on narrow terminals, with the shipped wording: no line wider than
// the screen, no name broken inside a word, and a page that fits the
// screen's rows however many lines its rows wrap into.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "frame/word_index.h"
#include "records/files.h"
#include "support/records_builder.h"
#include "support/test_host.h"

namespace quindora::mall {
namespace {

using ::testing::HasSubstr;

// Terminal columns of a received line: escape sequences take none, a UTF-8
// character one.
int columns(const std::string& line) {
  int n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      i += 2;
      while (i < line.size() && !(line[i] >= 0x40 && line[i] <= 0x7E)) ++i;
      continue;
    }
    n += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
  }
  return n;
}

std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Words of the names below, each of which must reach the screen whole.
const char* const kNameWords[] = {"Corner",   "Kettle",     "Supplies",  "Outfitters",
                                  "Northern", "Waterproof", "rucksacks", "Stoneware",
                                  "Teapot",   "Bamboo",     "Handle",    "Cast-iron"};

class NarrowScreenTest : public ::testing::Test {
 protected:
  NarrowScreenTest() : host_(testing::TestHostOptions{.shipped_messages = true}) {
    host_.add_user({.id = "carol"});
    put(records::kDepartments,
        testing::mall_department_record("TEA", "Tea Corner Kettle Supplies"));
    records::Shop shop = testing::shop_record("trail", "Trail Outfitters Northern");
    testing::put_text(shop.short_description, "Waterproof boots, rucksacks and maps");
    put(records::kShops, shop);
    put(records::kLinks, testing::link_record("TEA", "trail"));
    item("T01", "Stoneware Teapot Bamboo Handle", 123450);
    item("T02", "Cast-iron Teapot", 2500);
  }

  template <typename R>
  void put(int index, const R& record) {
    ASSERT_TRUE(testing::insert_record(host_, index, &record));
  }
  void item(const std::string& code, const std::string& name, int32_t price) {
    records::Item it = testing::item_record("trail", "MAIN", code, name, price);
    ASSERT_TRUE(testing::insert_record(host_, records::kItems, &it));
    EXPECT_TRUE(frame::index_item(it, host_.files().position()));
  }

  // Every line within `width` columns (one is left, so that a full line
  // never wraps by itself); the output is shown on failure.
  static ::testing::AssertionResult FitsWidth(const std::string& out, int width) {
    for (const std::string& line : lines_of(out)) {
      if (columns(line) >= width)
        return ::testing::AssertionFailure()
               << "wider than " << width << ": \"" << line << "\" in:\n"
               << out;
    }
    return ::testing::AssertionSuccess();
  }

  testing::TestHost host_;
};

TEST_F(NarrowScreenTest, EveryListFitsTheWidthAndKeepsItsWordsWhole) {
  struct Step {
    const char* what;
    const char* line;
    const char* shows;  // a text the screen must show
  } steps[] = {
      {"mall departments", "L", "MALL DEPARTMENTS"},
      {"a department's shops", "1", "Waterproof"},
      {"the shop", "1", "Trail Outfitters Northern"},
      {"the shop's items", "B", "1234.50"},
      {"the shop menu", "X", "Trail Outfitters,"},  // its short form cuts at a word
      {"the main menu", "X", ""},
      {"every shop", "E", "ALL SHOPS"},
      {"the main menu", "X", ""},
      {"search", "I", ""},
      {"search results", "teapot", "Cast-iron"},
      {"the main menu", "X", ""},
      {"the shop", "E 1", ""},
      {"an item", "B 1", "Stoneware"},
      {"its quantity", "Y", ""},
      {"the cart line", "1", "1234.50"},
      {"added", "Y", ""},
      {"the shop menu", "X", ""},
      {"the cart menu", "X", "YOUR CART"},
      {"a cart line under review", "R", "1234.50"},
      {"a wrong answer", "perhaps later", ""},
  };
  for (int width : {40, 80}) {
    SCOPED_TRACE(width);
    int ch = host_.log_on("carol");
    host_.core().set_screen_width(ch, width);
    host_.enter_mall_on(ch);
    std::string all = host_.read(ch);
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      std::string out = host_.type(ch, step.line);
      EXPECT_TRUE(FitsWidth(out, width));
      EXPECT_THAT(out, HasSubstr(step.shows));
      all += out;
    }
    for (const char* word : kNameWords) EXPECT_THAT(all, HasSubstr(word)) << all;
    host_.hang_up(ch);
  }
}

// Fourteen items whose names wrap at 40 columns: each page, header and
// prompt included, fits a 24-line screen, and the next page goes on with
// the next number.
TEST_F(NarrowScreenTest, APageOfWrappedRowsFitsTheScreen) {
  for (int i = 3; i <= 14; ++i) {
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    item("T" + n, "Stoneware Teapot Bamboo " + n, 1000 + i);
  }
  for (int width : {40, 80}) {
    SCOPED_TRACE(width);
    int ch = host_.log_on("carol");
    host_.core().set_screen_width(ch, width);
    host_.enter_mall_on(ch);
    host_.read(ch);
    host_.type(ch, "E 1");
    int next = 1;
    std::string out = host_.type(ch, "B");
    for (int page = 0; page < 14 && next <= 14; ++page) {
      SCOPED_TRACE(page);
      // The lines of the page, the one it was asked on not counted.
      int rows = static_cast<int>(std::count(out.begin(), out.end(), '\n')) + 1;
      EXPECT_LE(rows, 24) << out;
      EXPECT_TRUE(FitsWidth(out, width));
      int shown = 0;
      while (next <= 14 && out.find(" " + std::to_string(next) + ". ") != std::string::npos) {
        ++next;
        ++shown;
      }
      EXPECT_GT(shown, 0) << out;
      if (width == 80) {
        EXPECT_EQ(shown, 14) << out;  // one line a row
      }
      if (next <= 14) {
        EXPECT_THAT(out, HasSubstr("More items follow"));
        out = host_.type(ch, "");
      }
    }
    EXPECT_EQ(next, 15);
    EXPECT_THAT(out, HasSubstr("End of the list"));
    host_.hang_up(ch);
  }
}

}  // namespace
}  // namespace quindora::mall
