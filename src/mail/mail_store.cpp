/*
 * Files, lists and marks mail through the store's mail table and keeps the mail counters in memory
 * between calls. With shared numbers, prepare_call() comes before a host call, save_counters()
 * keeps the numbers it used, and reload_counters() takes them back if the call did not commit.
 * Without them, the counters are simply read from and written to the table.
 */
#include "mail/mail_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host/mail_header.h"
#include "host/utf8.h"

namespace quindora::mail {
namespace {

// A fixed text field: up to its first NUL, never past its end.
template <size_t N>
std::string field(const char (&f)[N]) {
  return std::string(f, strnlen(f, N));
}

}  // namespace

std::unique_ptr<MailStore> MailStore::open(store::Store& store, std::string* error) {
  // The constructor is private, so std::make_unique cannot reach it. The object keeps a reference
  // to the table, which must outlive it.
  std::unique_ptr<MailStore> mail(new MailStore(store.mail_table()));
  if (!mail->reload_counters()) {
    if (error != nullptr) *error = "cannot read the mail counters";
    return nullptr;
  }
  return mail;
}

namespace {

int32_t saturated(int64_t n) {
  return static_cast<int32_t>(std::clamp<int64_t>(n, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool MailStore::reload_counters() {
  // While end_ is 0 no block has been reserved, so the counters come from the table.
  if (table_.shared_numbers() && end_ > 0) {
    // Nothing of the call that did not commit lasts: its numbers go to the
    // next call.
    next_ = call_first_;
    saved_count_ = call_count_;
    counters_.last_number = saturated(next_ - 1);
    counters_.count = saved_count_;
    return true;
  }
  std::optional<store::MailCounterRow> row = table_.counters();
  if (!row) return false;
  counters_.last_number = row->last_number;
  counters_.count = saved_count_ = row->count;
  return true;
}

bool MailStore::prepare_call() {
  if (!table_.shared_numbers()) return true;
  // With next_ at 93 and end_ at 100 only 7 numbers are left, fewer than 8: a new block starts and
  // those 7 are skipped.
  if (end_ - next_ < kCallReserve) {
    std::optional<int64_t> first = table_.reserve_numbers();
    if (!first) return false;
    next_ = *first;
    end_ = *first + store::MailTable::kNumberBlock;
  }
  call_first_ = next_;
  call_count_ = saved_count_;
  counters_.last_number = saturated(next_ - 1);
  counters_.count = saved_count_;
  return true;
}

bool MailStore::save_counters() {
  if (!table_.shared_numbers())
    return table_.set_counters({counters_.last_number, counters_.count});
  saved_count_ = counters_.count;
  // next_ moves past the last number used, 41 giving 42, and never back.
  if (counters_.last_number >= next_) next_ = int64_t{counters_.last_number} + 1;
  // Numbers past the block may be another host's.
  if (next_ <= end_) return true;
  end_ = next_;
  return false;
}

int64_t MailStore::file(const uint8_t* header, std::string_view recipient) {
  if (!header) return -1;
  // Copied whole: the layout is packed, so its fields are read from a copy.
  host::MailHeader h;
  std::memcpy(&h, header, sizeof h);
  Entry mail;
  mail.number = h.number;
  mail.to = std::string(recipient.substr(0, recipient.find('\0')));
  mail.from = field(h.sender);
  mail.topic = field(h.topic);
  mail.date = h.date;
  mail.time = h.time;
  mail.flags = h.flags;
  mail.body = field(h.body);
  mail.attachment = field(h.attachment);
  return table_.insert(mail).value_or(-1);
}

int64_t MailStore::file(const Letter& letter) {
  // The same bounds as a header the module builds would give.
  host::MailHeader h{};
  auto put = [](auto& field, const std::string& text) {
    // `field` is a reference to the array, so sizeof gives its full size; one byte stays for the
    // NUL.
    std::memcpy(field, text.data(), host::utf8::fit(text, sizeof field - 1));
  };
  put(h.sender, letter.from);
  put(h.recipient, letter.to);
  put(h.topic, letter.topic);
  put(h.body, letter.body);
  h.date = letter.date;
  h.time = letter.time;
  return file(reinterpret_cast<const uint8_t*>(&h), field(h.recipient));
}

int MailStore::unread(std::string_view user) const {
  return static_cast<int>(std::min<int64_t>(table_.unread(user), INT32_MAX));
}

bool MailStore::remove_all(std::string_view user) {
  return table_.remove_all(user);
}

std::vector<MailStore::Entry> MailStore::list(std::string_view user) const {
  return table_.for_recipient(user);
}

std::optional<MailStore::Entry> MailStore::read(int64_t id, std::string_view user, bool mark) {
  std::optional<Entry> mail = table_.find(id, user);
  if (!mail || !mark) return mail;
  // mark_read() takes no user: find() above has already matched the recipient. The row was fetched
  // before the mark, so its flag is set by hand.
  if (!table_.mark_read(id)) return std::nullopt;
  mail->read = true;
  return mail;
}

bool MailStore::remove(int64_t id, std::string_view user) {
  return table_.remove(id, user);
}

}  // namespace quindora::mail
