// Mail to a shop's owner, with its header fields, and the notice to an owner
// who is on line.
#include <string>

#include "frame/frame.h"
#include "frame_fixture.h"
#include "mail/mail_store.h"
#include "support/said.h"

namespace quindora::frame::test {
namespace {

// Every test starts with one shop in the mall whose owner is owen, so his mailbox is where each
// message must turn up.
class MailPosting : public FrameTest {
 protected:
  MailPosting() { add_shop("owen", "Owen's Oddments"); }

  // The user sends a message to the owner from the shop front.
  std::string send_feedback(int ch, const char* topic, const char* body) {
    // Only one shop was added, so it is number 1. The command works from the shop front too, which
    // lets a test call this helper twice in a row.
    host_.type(ch, "E 1");
    EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
    host_.type(ch, "F");
    EXPECT_TRUE(host_.core().in_editor(ch));
    // Both lines go to the editor and their order matters: the first becomes the topic line, the
    // next the body.
    host_.type(ch, topic);
    host_.type(ch, body);
    return host_.type(ch, "/S");
  }
};

TEST_F(MailPosting, FeedbackIsFiledWithItsHeaderFields) {
  int ch = host_.enter_mall("ann");
  std::string out = send_feedback(ch, "Shipping", "Do you ship abroad?");
  EXPECT_HAS(out, said(msg::kMessageSent));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
  EXPECT_FALSE(host_.core().in_editor(ch));

  auto mail = host_.core().mail().list("owen");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].from, "ann");
  EXPECT_EQ(mail[0].to, "owen");
  EXPECT_EQ(mail[0].topic, "Owen's Oddments");
  EXPECT_EQ(mail[0].attachment, "Shipping");  // the typed topic line
  EXPECT_HAS(mail[0].body, "Do you ship abroad?");
  EXPECT_EQ(mail[0].date, host_.core().today());
  EXPECT_EQ(mail[0].flags, 0);

  // Each mail takes the next number of the shared counters.
  int32_t first = mail[0].number;
  send_feedback(ch, "Again", "Second message");
  mail = host_.core().mail().list("owen");
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[1].number, first + 1);
}

TEST_F(MailPosting, NoticeReachesAnOwnerOnLineOnly) {
  struct Case {
    const char* name;
    bool owner_on_line;
    bool sender_takes_no_notices;  // channel flag 0x4000 of the sender
    bool noticed;
  } cases[] = {
      {"on line", true, false, true},
      {"off line", false, false, false},
      {"sender's channel takes no notices", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner must be on line before the message is sent. -1 stands for no channel and skips the
    // read and the hang-up below.
    int owner = c.owner_on_line ? host_.log_on("owen") : -1;
    int ch = host_.enter_mall("ann");
    // The flag sits on the sender's channel, yet it also keeps the notice from an owner who is on
    // line.
    if (c.sender_takes_no_notices) host_.core().channel_record(ch).flags |= host::kChanNoNotices;
    // The cases share one host and one mailbox, so the mail adds up: the count before is 0, 1 and
    // 2 in turn. The mail is filed whether or not the owner is told.
    size_t before = host_.core().mail().list("owen").size();
    std::string out = send_feedback(ch, "Hello", "A question");
    EXPECT_EQ(host_.core().mail().list("owen").size(), before + 1);
    EXPECT_EQ(contains(out, said(msg::kOwnerTold, "owen")), c.noticed) << out;
    if (owner >= 0) {
      EXPECT_EQ(contains(host_.read(owner), said(msg::kShopperMessageNotice, "ann")), c.noticed);
      host_.hang_up(owner);
    }
    host_.hang_up(ch);
  }
}

TEST_F(MailPosting, AnOwnerWritingToTheOwnShopGetsNoNotice) {
  // The owner is the shopper here, so sender and receiver are the same user: the mail is filed,
  // but neither side of the notice may be said.
  int ch = host_.enter_mall("owen");
  std::string out = send_feedback(ch, "Note", "To myself");
  EXPECT_EQ(host_.core().mail().list("owen").size(), 1u);
  EXPECT_LACKS(out, said_with_args(msg::kOwnerTold));
  EXPECT_LACKS(out, said_with_args(msg::kShopperMessageNotice));
}

}  // namespace
}  // namespace quindora::frame::test
