#include "shell/mail_text.h"

#include <cstdio>

#include "host/mail_header.h"

namespace quindora::server {

namespace {

// Line breaks of a stored text as CR LF; other control characters were
// cleaned when the mail was filed, and are blanked here all the same.
std::string crlf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out += "\r\n";
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    }
  }
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out;
}

bool is_order(const mail::MailStore::Entry& mail) {
  return (mail.flags & host::kMailFlagOrder) == host::kMailFlagOrder;
}

// A shopper's message to a shop: the shop's name in the topic, the typed
// topic in the attachment field. The module numbers what it files; the
// host's own letters carry no number.
bool is_shop_message(const mail::MailStore::Entry& mail) {
  if (is_order(mail) || (mail.flags & host::kMailFlagReceipt) != 0) return false;
  return !mail.attachment.empty() || mail.number > 0;
}

// The topic a shopper typed, or a word that there was none.
std::string typed_topic(const mail::MailStore::Entry& mail) {
  return mail.attachment.empty() ? std::string("(no topic)") : mail.attachment;
}

// Told under a form shown without its card data.
constexpr const char* kCardDataElsewhere =
    "(Card data is masked on this unencrypted line. The full form can be read\r\n"
    " over SSH, on the mall's web page, or by telnet on the host's own machine.)\r\n";

}  // namespace

std::string mail_date(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 15,
                date & 31, time >> 11, (time >> 5) & 63);
  return text;
}

std::string mail_subject(const mail::MailStore::Entry& mail) {
  if (!is_shop_message(mail)) return mail.topic.empty() ? std::string("(no topic)") : mail.topic;
  return typed_topic(mail) + " (" + mail.topic + ")";
}

std::string reply_topic(const mail::MailStore::Entry& mail) {
  // A shopper's message keeps its typed topic in the attachment field; one
  // typed without a topic is answered about its shop.
  std::string topic =
      is_shop_message(mail) && !mail.attachment.empty() ? mail.attachment : mail.topic;
  if (topic.size() >= 4 && (topic[0] == 'R' || topic[0] == 'r') &&
      (topic[1] == 'E' || topic[1] == 'e') && topic[2] == ':' && topic[3] == ' ') {
    return topic;
  }
  return "Re: " + topic;
}

std::string mail_summary(int number, const mail::MailStore::Entry& mail) {
  std::string subject = mail_subject(mail);
  char head[96];
  std::snprintf(head, sizeof head, "%4d%s %s  from %-12s ", number, mail.read ? " " : "*",
                mail_date(mail.date, mail.time).c_str(), mail.from.c_str());
  return head + subject;
}

std::string order_history(const std::vector<mail::MailStore::Entry>& mail) {
  std::string rows;
  for (size_t i = 0; i < mail.size(); ++i) {
    if ((mail[i].flags & host::kMailFlagReceipt) == 0) continue;
    char head[48];
    std::snprintf(head, sizeof head, "%4zu  %s  ", i + 1,
                  mail_date(mail[i].date, mail[i].time).c_str());
    rows += head + mail[i].topic + "\r\n";
  }
  if (rows.empty()) {
    return "\r\nYou have no orders on record. A receipt comes by e-mail with every order;\r\n"
           "one deleted from your mail is no longer listed here.\r\n";
  }
  return "\r\nYour orders (their receipts in your e-mail):\r\n" + rows +
         "E and the number reads a receipt; one deleted from your mail leaves this list.\r\n";
}

std::string mail_text(core::HostCore& core, const mail::MailStore::Entry& mail, bool card_data) {
  std::string out;
  out += "From:    " + mail.from + "\r\n";
  out += "To:      " + mail.to + "\r\n";
  out += "Date:    " + mail_date(mail.date, mail.time) + "\r\n";
  if (!is_shop_message(mail)) {
    out += "Topic:   " + mail.topic + "\r\n";
  } else {
    // A shopper's message: the typed topic, about the shop named.
    out += "Topic:   " + typed_topic(mail) + "\r\n";
    out += "Shop:    " + mail.topic + "\r\n";
  }
  out += "\r\n" + crlf(mail.body);
  if (is_order(mail) && !mail.attachment.empty()) {
    // The file's name in the data folder means nothing to the reader.
    out += "\r\n--- Attached: the order form ---\r\n";
    std::optional<std::string> text = core.read_text_file(mail.attachment);
    auto mask = core.settings().module.masked_order_form;
    if (!text) {
      out += "(the order form cannot be read)\r\n";
    } else if (card_data) {
      out += crlf(*text);
    } else {
      if (mask != nullptr) out += crlf(mask(*text));
      out += kCardDataElsewhere;
    }
    out += "--- End of the order form ---\r\n";
  }
  return out;
}

}  // namespace quindora::server
