// How a filed mail is named in lists and answered: the host's letters, a
// shopper's message to a shop (with and without a typed topic), an order
// and its receipt each read as what they are.
#include "shell/mail_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A summary fits the columns it is given: broken at blanks, never inside a
// word, the topic under itself while it has room, else under the date.
TEST(MailText, ASummaryFitsTheWidthAtWords) {
  const char* topic = "Receipt for order 1 from Trail Outfitters";
  struct Case {
    int width;
    const char* from;
    int lines;
    const char* second_line_start;  // empty: one line
  } cases[] = {
      {0, "bob", 1, ""},
      {120, "bob", 1, ""},
      {79, "bob", 2, "                                          Outfitters"},
      {79, "a-very-long-user-identifier", 2, "      "},
      {39, "bob", 3, "      Receipt for order 1 from Trail"},
      {39, "a-very-long-user-identifier", 4, "      a-very"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + c.from);
    mail::MailStore::Entry m;
    m.flags = host::kMailFlagReceipt;
    m.topic = topic;
    m.from = c.from;
    std::string summary = mail_summary(12, m, c.width);
    std::vector<std::string> lines;
    for (size_t b = 0;;) {
      size_t e = summary.find("\r\n", b);
      lines.push_back(summary.substr(b, e == std::string::npos ? e : e - b));
      if (e == std::string::npos) break;
      b = e + 2;
    }
    EXPECT_EQ(static_cast<int>(lines.size()), c.lines) << summary;
    for (const std::string& line : lines) {
      if (c.width > 0) {
        EXPECT_LE(static_cast<int>(line.size()), c.width) << line;
      }
    }
    if (lines.size() > 1) {
      EXPECT_EQ(lines[1].rfind(c.second_line_start, 0), 0u) << summary;
    }
    // Every word reaches one line whole.
    for (const char* word : {"Receipt", "order", "Trail", "Outfitters", c.from}) {
      bool whole = false;
      for (const std::string& line : lines) whole = whole || line.find(word) != std::string::npos;
      EXPECT_TRUE(whole) << word << " in " << summary;
    }
  }
}

}  // namespace
}  // namespace quindora::server
