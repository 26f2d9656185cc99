// How the host shows a filed e-mail, the same in the mail reader and in
// `quindora mail`: a one-line summary for lists, and the whole mail with
// its header fields, body and (for an order) the attachment's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_core.h"
#include "host/order_form.h"
#include "mail/mail_store.h"

namespace quindora::server {

// "2026-12-22 14:03" from the host's packed date and time words.
std::string mail_date(uint16_t date, uint16_t time);

// What the mail is about: an order's topic, a shopper's typed topic with
// the shop named after it, or a letter's topic; "(no topic)" where none
// was typed, so that a shopper's untitled message never reads as the shop's
// own mail.
std::string mail_subject(const mail::MailStore::Entry& mail);

// The topic of a reply: "Re: " before the mail's own topic, once.
std::string reply_topic(const mail::MailStore::Entry& mail);

// "  3  2026-12-22 14:03  from bob      Order from Bob's Books" (no line end).
// With a width (columns a line may fill), a summary that does not fit is
// broken at blanks into lines parted by "\r\n", the topic lined up under
// itself when room is left for it, else on lines of its own under the date;
// only a word longer than a whole line is cut.
std::string mail_summary(int number, const mail::MailStore::Entry& mail, int width = 0);

// `text` (one line) broken at blanks into lines of at most `width`
// columns parted by "\r\n"; unchanged when it fits or width is 0.
std::string fit_line(std::string_view text, int width);

// The user's order history from the module's order records (`orders`,
// oldest first): each order's date placed, shop, number, status and total.
// Below them the receipts in their `mail` from before the records were
// kept (dated before the first order on record, or all when there is
// none), each by its number in the mail reader's list. A receipt deleted
// from the mail leaves its order on record listed. Lines end in "\r\n";
// with a width, every line fits it as fit_line() makes it.
std::string order_history(const std::vector<host::Order>& orders,
                          const std::vector<mail::MailStore::Entry>& mail, int width = 0);

// Header fields, body and attachment, lines ending in "\r\n". The
// attachment is read through the core, which opens sealed attachments; a
// missing or unreadable one is said so. Without `card_data` the order
// form's card data is masked, with a line saying where it can be read.
std::string mail_text(core::HostCore& core, const mail::MailStore::Entry& mail,
                      bool card_data = true);

}  // namespace quindora::server
