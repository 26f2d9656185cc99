// How a filed mail is named in lists and answered: the host's letters, a
// shopper's message to a shop (with and without a typed topic), an order
// and its receipt each read as what they are.
#include "shell/mail_text.h"

#include <gtest/gtest.h>

#include "host/mail_header.h"

namespace quindora::server {
namespace {

TEST(MailText, EachKindOfMailIsNamedAndAnsweredAsWhatItIs) {
  struct Case {
    const char* what;
    int32_t number;  // the module numbers what it files, the host does not
    uint16_t flags;
    const char* topic;
    const char* attachment;
    const char* subject;
    const char* reply;
  } cases[] = {
      {"letter", 0, 0, "Lunch", "", "Lunch", "Re: Lunch"},
      {"reply", 0, 0, "re: Lunch", "", "re: Lunch", "re: Lunch"},
      {"letter without topic", 0, 0, "", "", "(no topic)", "Re: "},
      {"message", 4, 0, "Harbour Books", "Shipping", "Shipping (Harbour Books)", "Re: Shipping"},
      {"message without topic", 5, 0, "Harbour Books", "", "(no topic) (Harbour Books)",
       "Re: Harbour Books"},
      {"order", 6, host::kMailFlagOrder, "Order 12 from Harbour Books", "ORD00012.TXT",
       "Order 12 from Harbour Books", "Re: Order 12 from Harbour Books"},
      {"receipt", 7, host::kMailFlagReceipt, "Order 12 from Harbour Books", "",
       "Order 12 from Harbour Books", "Re: Order 12 from Harbour Books"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mail::MailStore::Entry m;
    m.number = c.number;
    m.flags = c.flags;
    m.topic = c.topic;
    m.attachment = c.attachment;
    EXPECT_EQ(mail_subject(m), c.subject);
    EXPECT_EQ(reply_topic(m), c.reply);
  }
}

}  // namespace
}  // namespace quindora::server
