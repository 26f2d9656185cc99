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

namespace quindora::server {
namespace {

// The history lists the orders on record whatever the mail holds; of the
// receipts only those older than the first order on record (a mall's
// orders from before statuses) are listed, by their mail numbers.
TEST(MailText, TheOrderHistoryReadsTheRecordsAndOnlyOlderReceipts) {
  auto receipt = [](uint16_t day, const char* topic) {
    mail::MailStore::Entry m;
    m.flags = host::kMailFlagReceipt;
    m.date = static_cast<uint16_t>((46 << 9) | (1 << 5) | day);  // 2026-01-DAY
    m.time = static_cast<uint16_t>(10 << 11);
    m.topic = topic;
    return m;
  };
  host::Order o;
  o.date = "2026-01-05 10:00";
  o.number = "7";
  o.shop_name = "Harbour Books";
  o.status = "shipped";
  o.total = "12.50";
  std::vector<mail::MailStore::Entry> mail = {receipt(2, "Receipt for order 3 of old"),
                                              receipt(5, "Receipt for order 7"),
                                              receipt(6, "Order 7 is now shipped")};
  struct Case {
    const char* what;
    std::vector<host::Order> orders;
    std::vector<mail::MailStore::Entry> mail;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"records and an older receipt",
       {o},
       mail,
       {"2026-01-05 10:00  Harbour Books, order 7: shipped, 12.50", "   1  2026-01-02 10:00",
        "order 3 of old"},
       {"Receipt for order 7", "now shipped"}},
      {"the receipts deleted", {o}, {}, {"Harbour Books, order 7: shipped"}, {"receipts"}},
      {"a mall from before", {}, {mail[0]}, {"order 3 of old"}, {"Your orders:"}},
      {"nothing", {}, {}, {"You have no orders on record."}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string history = order_history(c.orders, c.mail);
    for (const std::string& s : c.shown) EXPECT_NE(history.find(s), std::string::npos) << history;
    for (const std::string& s : c.hidden) EXPECT_EQ(history.find(s), std::string::npos) << history;
  }
  // On a narrow screen every line fits, each word whole.
  std::string narrow = order_history({o}, mail, 30);
  for (size_t b = 0; b < narrow.size();) {
    size_t e = narrow.find("\r\n", b);
    if (e == std::string::npos) e = narrow.size();
    EXPECT_LE(e - b, 30u) << narrow.substr(b, e - b);
    b = e + 2;
  }
  EXPECT_NE(narrow.find("Harbour"), std::string::npos) << narrow;
}

}  // namespace
}  // namespace quindora::server
