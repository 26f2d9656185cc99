// The words items are found by, and the index built for a mall from before.
#include "frame/word_index.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "frame_fixture.h"

namespace quindora::frame::test {
namespace {

TEST(FoldedWords, CaseAccentsAndWhatSeparatesWords) {
  using Words = std::vector<std::string>;
  const struct {
    const char* text;
    Words words;
  } cases[] = {
      {"Stoneware TEAPOT, 2 cups", {"stoneware", "teapot", "2", "cups"}},
      {"Café CRÈME-brûlée", {"cafe", "creme", "brulee"}},
      {"Straße Æbleskiver Łódź ŒUVRE", {"strasse", "aebleskiver", "lodz", "oeuvre"}},
      {"Cafe\xcc\x81 e\xcc\x81te\xcc\x81", {"cafe", "ete"}},  // combining accents
      {"yo-yo Yo YO", {"yo"}},
      {"tea\xe2\x98\x95pot 3\xc3\x97"
       "4",
       {"tea", "pot", "3", "4"}},  // a symbol, times
      {"ΚΑΦΕ Чай", {"καφε", "чай"}},
      {"\xff\xc3kite\xe2\x82", {"kite"}},  // broken sequences separate
      {"", {}},
      {"abcdefghijklmnopqrstuvwxyz", {"abcdefghijklmnopqrstuvw"}},
      {"abcdefghijklmnopqrstuvé", {"abcdefghijklmnopqrstuve"}},
      {"abcdefghijklmnopqrstuvwäöü", {"abcdefghijklmnopqrstuvw"}},
      {"abcdefghijklmnopqrstuvœ x", {"abcdefghijklmnopqrstuv", "x"}},  // "oe" would not fit
      {"abcdefghijklmnopqrstuv€ x", {"abcdefghijklmnopqrstuv", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(folded_words(c.text), c.words);
  }
  EXPECT_EQ(folded_words("one two three", 2), (Words{"one", "two"}));
}

// Items put in from outside the module (a mall from before the index) are
// indexed when a host starts on a word file that is empty.
TEST(WordIndexStartUp, BuiltFromTheItemsWhenEmpty) {
  char templ[] = "/tmp/quindora-words-XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::filesystem::path dir = templ;
  {
    testing::TestHost host({.data_dir = dir});
    records::Shop shop = testing::shop_record("alice", "Alice Toys");
    ASSERT_TRUE(testing::insert_record(host, records::kShops, &shop));
    for (const char* name : {"Red Kite", "Kite string"}) {
      records::Item item = testing::item_record("alice", "MAIN", name, name, 100);
      ASSERT_TRUE(testing::insert_record(host, records::kItems, &item));
    }
  }
  testing::TestHost host({.data_dir = dir});
  host.add_user({.id = "carol"});
  int ch = host.enter_mall("carol");
  std::string out = host.type(ch, "I kite");
  EXPECT_HAS(out, "{292|1|Kite string|Alice Toys|1.00}");
  EXPECT_HAS(out, "{292|2|Red Kite|Alice Toys|1.00}");
  bool logged = false;
  for (const std::string& line : host.log_lines())
    logged = logged || line.find("word index built for 2 items") != std::string::npos;
  EXPECT_TRUE(logged);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quindora::frame::test
