// The word index follows every change the workshop makes to an item, in the
// same call: adding, renaming, describing, copying, moving and deleting.
#include <initializer_list>
#include <set>

#include "records/word_entry.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

class WordIndex : public Workshop {
 protected:
  // The owner's item maintenance of a department: the lines, then back to
  // the owner's menu.
  void in_department(const char* department, std::initializer_list<const char*> lines) {
    type("I");
    type(department);
    for (const char* line : lines) type(line);
    for (int i = 0; i < 4 && host_.state(owner_) != 91; ++i) type("x");
    ASSERT_EQ(host_.state(owner_), 91);
  }

  // Every entry as "word name-or-text sort-name @ item-code", the code read
  // back through the entry's item position.
  std::set<std::string> entries() {
    std::set<std::string> all;
    auto& f = host_.files();
    f.select_file(host_.file(records::kWordIndex));
    records::WordEntry e;
    uint8_t none[records::kWordKey0Size] = {};
    for (bool found = f.acquire(&e, none, 0, host::kGreaterOrEqual); found;
         found = f.step(&e, host::kStepNext)) {
      records::Item it;
      std::string code = "(gone)";
      f.select_file(host_.file(records::kItems));
      if (f.get_at(&it, e.position, 0)) code = std::string(it.head.department) + "/" + it.head.code;
      f.select_file(host_.file(records::kWordIndex));
      (void)f.get_at(nullptr, f.position(), 0);
      all.insert(std::string(e.word) + (e.place == records::kWordInName ? " name " : " text ") +
                 e.sort_name + " @ " + code);
    }
    return all;
  }
};

TEST_F(WordIndex, FollowsEveryChangeOfAnItem) {
  add_department("TOYS", "Toys");
  add_item("TOYS", "K1", "Red Kite", "5");
  EXPECT_EQ(entries(),
            (std::set<std::string>{"kite name red kite @ TOYS/K1", "red name red kite @ TOYS/K1"}));

  // A description and a new name: the words of both, a name word once.
  in_department("TOYS",
                {"K1", "1", "Rote Drachen", "7", "Ein roter DRACHEN, très", "léger", "/S", "N"});
  const std::set<std::string> words = {
      "drachen name rote drachen @ TOYS/K1", "rote name rote drachen @ TOYS/K1",
      "ein text rote drachen @ TOYS/K1",     "roter text rote drachen @ TOYS/K1",
      "tres text rote drachen @ TOYS/K1",    "leger text rote drachen @ TOYS/K1"};
  EXPECT_EQ(entries(), words);

  // A new price leaves the words as they are; a copy has words of its own.
  in_department("TOYS", {"K1", "6", "7", "N"});
  EXPECT_EQ(entries(), words);
  in_department("MAIN", {"C", "TOYS", "K1"});
  std::set<std::string> copied = words;
  for (std::string e : words) copied.insert(e.replace(e.find("TOYS"), 4, "MAIN"));
  EXPECT_EQ(entries(), copied);

  // Deleted, the item's words go; moved, its words follow it.
  in_department("TOYS", {"K1", "D"});
  std::set<std::string> left;
  for (const std::string& e : copied)
    if (e.find("MAIN") != std::string::npos) left.insert(e);
  EXPECT_EQ(entries(), left);
  in_department("TOYS", {"M", "MAIN", "K1"});
  EXPECT_EQ(entries(), words);
  in_department("TOYS", {"K1", "D"});
  EXPECT_TRUE(entries().empty());
}

}  // namespace
}  // namespace quindora::workshop_test
