// Long texts typed in the host's editor and what the module does with them.
#include <cstring>
#include <string>

#include "frame/frame.h"
#include "frame_fixture.h"
#include "support/said.h"

namespace quindora::frame::test {
namespace {

class TextEntry : public FrameTest {
 protected:
  // The manager at the mall manager's menu, then W: the mall welcome text.
  int open_welcome_editor() {
    int ch = host_.enter_mall("mia");
    host_.type(ch, "O");
    host_.type(ch, "W");
    EXPECT_TRUE(host_.core().in_editor(ch));
    EXPECT_NE(session(ch).flags & records::kInEditor, 0);
    return ch;
  }

  // The stored mall welcome text; empty when there is no record.
  std::string stored_welcome() {
    char key[30] = {};
    std::strcpy(key, records::kMallWelcomeKey);
    records::WelcomeMessage m;
    auto& f = host_.files();
    f.select_file(host_.file(records::kMessages));
    if (!f.acquire(&m, key, 0, host::kEqual)) return {};
    return std::string(m.text, strnlen(m.text, sizeof m.text));
  }

  void store_welcome(const char* text) {
    records::WelcomeMessage m = testing::welcome_record(records::kMallWelcomeKey, text);
    insert(records::kMessages, &m);
  }
};

TEST_F(TextEntry, KeptTextReplacesTheWelcomeMessage) {
  store_welcome("Old welcome");
  int ch = open_welcome_editor();
  host_.type(ch, "/C");  // the editor starts from the stored text
  host_.type(ch, "New welcome to all");
  std::string out = host_.type(ch, "/S");
  EXPECT_HAS(stored_welcome(), "New welcome to all");
  EXPECT_LACKS(stored_welcome(), "Old welcome");
  EXPECT_EQ(count_key0(records::kMessages, records::kMallWelcomeKey), 1);
  EXPECT_HAS(out,
             said_with_args(msg::kManagerMenuShort));  // back at the manager's menu, short form
  EXPECT_EQ(host_.state(ch), number(State::kManagerMenu));
  EXPECT_EQ(session(ch).flags & records::kInEditor, 0);
  EXPECT_TRUE(host_.in_mall(ch));
}

TEST_F(TextEntry, AbandonedTextChangesNoFile) {
  store_welcome("Old welcome");
  int ch = open_welcome_editor();
  // Lines in the editor are text, not commands: no state sees them.
  host_.type(ch, "X");
  host_.type(ch, "?");
  EXPECT_TRUE(host_.core().in_editor(ch));
  std::string out = host_.type(ch, "/A");
  EXPECT_EQ(stored_welcome(), "Old welcome");
  EXPECT_HAS(out, said_with_args(msg::kManagerMenuShort));
  EXPECT_EQ(host_.state(ch), number(State::kManagerMenu));
  EXPECT_EQ(session(ch).flags & records::kInEditor, 0);
  for (const std::string& line : host_.log_lines()) EXPECT_LACKS(line, "STATE ERROR");
}

TEST_F(TextEntry, AWelcomeMessageEmptiedInTheEditorIsDeleted) {
  store_welcome("Old welcome");
  int ch = open_welcome_editor();
  host_.type(ch, "/C");
  host_.type(ch, "/S");
  EXPECT_EQ(count_key0(records::kMessages, records::kMallWelcomeKey), 0);
  EXPECT_EQ(host_.state(ch), number(State::kManagerMenu));
}

TEST_F(TextEntry, KeepingAnUnchangedTextRewritesIt) {
  store_welcome("Old welcome");
  int ch = open_welcome_editor();
  host_.type(ch, "/S");
  EXPECT_EQ(stored_welcome(), "Old welcome");
  EXPECT_EQ(count_key0(records::kMessages, records::kMallWelcomeKey), 1);
}

TEST_F(TextEntry, ANewWelcomeMessageIsInsertedAndAnEmptyOneIsNot) {
  int ch = open_welcome_editor();
  host_.type(ch, "/S");  // nothing typed: nothing stored
  EXPECT_EQ(count_key0(records::kMessages, records::kMallWelcomeKey), 0);
  host_.type(ch, "W");
  host_.type(ch, "Hello shoppers");
  host_.type(ch, "/S");
  EXPECT_HAS(stored_welcome(), "Hello shoppers");
  // The next shopper sees it before the menu.
  int other = host_.enter_mall("ann");
  EXPECT_HAS(host_.read(other), "Hello shoppers");
}

// The editor may start on a line that also answered an earlier state; its
// completion must still act on the state that started it.
TEST_F(TextEntry, AnEditorStartedLaterOnTheLineCompletesForItsOwnState) {
  add_shop("owen", "Owen's Oddments", 1);
  int ch = host_.enter_mall("owen");
  host_.type(ch, "O");
  host_.type(ch, "I");
  host_.type(ch, "WIDGET");
  host_.type(ch, "Y");
  ASSERT_EQ(host_.state(ch), number(State::kItemField));
  for (const char* line : {"6", "5.00 7"}) host_.type(ch, line);  // price, then description
  ASSERT_TRUE(host_.core().in_editor(ch));
  host_.type(ch, "A fine widget");
  std::string out = host_.type(ch, "/S");
  EXPECT_HAS(out, said(State::kItemField));
  EXPECT_EQ(host_.state(ch), number(State::kItemField));
  EXPECT_NE(session(ch).item.flags & records::kItemUnsaved, 0);
  EXPECT_HAS(session(ch).message.text, "A fine widget");
  // No welcome message was made of the description.
  auto& f = host_.files();
  f.select_file(host_.file(records::kMessages));
  EXPECT_FALSE(f.query_key(nullptr, 0, host::kQueryFirst));
}

}  // namespace
}  // namespace quindora::frame::test
