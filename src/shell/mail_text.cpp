#include "shell/mail_text.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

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

// Columns of a UTF-8 text: one a character.
int columns_of(std::string_view text) {
  int n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Bytes of the longest start of `word` that takes at most `room` columns,
// never ending inside a character; at least one character.
size_t fitting_bytes(std::string_view word, int room) {
  size_t i = 0;
  int used = 0;
  while (i < word.size()) {
    size_t n = 1;
    while (i + n < word.size() && (static_cast<unsigned char>(word[i + n]) & 0xC0) == 0x80) ++n;
    if (used + 1 > room && i > 0) break;
    i += n;
    ++used;
  }
  return i;
}

// `text` broken at blanks into lines of `first` columns, then of `next`
// columns each preceded by `indent` blanks, parted by "\r\n".
std::string wrap_text(std::string_view text, int first, int next, int indent) {
  std::string out;
  int used = 0;
  int room = std::max(first, 1);
  size_t i = 0;
  auto new_line = [&] {
    out += "\r\n" + std::string(static_cast<size_t>(indent), ' ');
    used = 0;
    room = std::max(next, 1);
  };
  while (i < text.size()) {
    size_t b = text.find_first_not_of(' ', i);
    if (b == std::string_view::npos) break;
    size_t e = std::min(text.find(' ', b), text.size());
    std::string_view word = text.substr(b, e - b);
    int blanks = used > 0 ? static_cast<int>(b - i) : 0;
    if (used > 0 && used + blanks + columns_of(word) > room) {
      new_line();
      blanks = 0;
    }
    out.append(static_cast<size_t>(blanks), ' ');
    used += blanks;
    while (!word.empty()) {
      if (used > 0 && used + columns_of(word) > room) new_line();
      size_t n = fitting_bytes(word, room - used);
      out.append(word.substr(0, n));
      used += columns_of(word.substr(0, n));
      word.remove_prefix(n);
    }
    i = e;
  }
  return out;
}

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

std::string mail_summary(int number, const mail::MailStore::Entry& mail, int width) {
  std::string subject = mail_subject(mail);
  char head[96];
  std::snprintf(head, sizeof head, "%4d%s %s  from %-12s ", number, mail.read ? " " : "*",
                mail_date(mail.date, mail.time).c_str(), mail.from.c_str());
  std::string line = head + subject;
  if (width <= 0 || columns_of(line) <= width) return line;
  // The topic keeps a column of its own while at least this much is left.
  constexpr int kLeastTopicColumns = 24;
  constexpr int kDateColumn = 6;
  int head_columns = columns_of(head);
  if (width - head_columns >= kLeastTopicColumns)
    return head + wrap_text(subject, width - head_columns, width - head_columns, head_columns);
  std::string short_head = head;
  short_head.erase(short_head.find_last_not_of(' ') + 1);
  std::string indent(static_cast<size_t>(kDateColumn), ' ');
  return wrap_text(short_head, width, width - kDateColumn, kDateColumn) + "\r\n" + indent +
         wrap_text(subject, width - kDateColumn, width - kDateColumn, kDateColumn);
}

std::string fit_line(std::string_view text, int width) {
  if (width <= 0 || columns_of(text) <= width) return std::string(text);
  return wrap_text(text, width, width, 0);
}

namespace {

// A row of the history: `head` (its date) with `rest` after it, wrapped
// under itself when the row does not fit.
std::string history_row(const std::string& head, const std::string& rest, int width) {
  int head_columns = columns_of(head);
  if (width > 0 && columns_of(head + rest) > width)
    return head + wrap_text(rest, width - head_columns, width - head_columns, head_columns) +
           "\r\n";
  return head + rest + "\r\n";
}

}  // namespace

std::string order_history(const std::vector<host::Order>& orders,
                          const std::vector<mail::MailStore::Entry>& mail, int width) {
  std::string out;
  for (const host::Order& o : orders) {
    std::string shop = o.shop_name.empty() ? o.shop_key : o.shop_name;
    out += history_row("  " + o.date + "  ",
                       shop + ", order " + o.number + ": " + o.status + ", " + o.total, width);
  }
  if (!out.empty()) {
    out = "\r\n" + fit_line("Your orders:", width) + "\r\n" + out +
          fit_line(
              "H at the mall's main menu shows one with its history, and cancels one not "
              "yet shipped.",
              width) +
          "\r\n";
  }
  // Receipts filed with an order on record are as old as it or newer.
  std::string first = orders.empty() ? std::string() : orders.front().date;
  std::string receipts;
  for (size_t i = 0; i < mail.size(); ++i) {
    if ((mail[i].flags & host::kMailFlagReceipt) == 0) continue;
    std::string date = mail_date(mail[i].date, mail[i].time);
    if (!first.empty() && date >= first) continue;
    char head[48];
    std::snprintf(head, sizeof head, "%4zu  %s  ", i + 1, date.c_str());
    receipts += history_row(head, mail[i].topic, width);
  }
  if (!receipts.empty()) {
    out +=
        "\r\n" +
        fit_line("Orders from before statuses were kept (receipts in your e-mail):", width) +
        "\r\n" + receipts +
        fit_line("E and the number reads a receipt; one deleted from your mail leaves this list.",
                 width) +
        "\r\n";
  }
  if (out.empty()) {
    return "\r\n" + fit_line("You have no orders on record.", width > 0 ? width : 75) + "\r\n";
  }
  return out;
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
