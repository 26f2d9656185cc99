// Notices from one user's call to another, the host's own notices, and the
// mail the module files.
#include "core/escapes.h"
#include "core/host_core_internal.h"
#include "mail/mail_store.h"

namespace quindora::core {

// Carries notices to users' terminals and hands the module's mail to the mail store. Sending takes
// user_online, prepare_notice and send_notice in that order: the first sets the target and empties
// notice_, the second fills it, the third queues both in call_notices_. For a receiver,
// host_notice shows a text at once or, while the terminal is mid-line, holds it on the channel
// until this method can show it.
void HostCore::deliver_held_notices(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || c->held_notices.empty()) return;
  if (c->terminal != nullptr && c->terminal->mid_line()) {
    notice_marks_.add(ch);  // for a later cycle, as before
    return;
  }
  // Taken out before the loop, so that each held notice is handed over once, in the order it came.
  std::vector<std::string> notices = std::move(c->held_notices);
  c->held_notices.clear();
  for (const std::string& n : notices) deliver_notice(ch, n);
}

void HostCore::deliver_notice(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || text.empty()) return;
  c->terminal->deliver_notice(terminal_text(*c, text));
}

void HostCore::host_notice(int ch, std::string text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || !c->logged_on() || text.empty()) return;
  if (c->terminal->mid_line()) {
    c->held_notices.push_back(std::move(text));
    notice_marks_.add(ch);
  } else {
    deliver_notice(ch, text);
  }
}

// ---- ChannelServices: mail and notices -------------------------------------

host::MailCounters& HostCore::mail_counters() {
  return mail_->counters();
}

void HostCore::post_mail(const uint8_t* header, const char* recipient) {
  if (header == nullptr || recipient == nullptr) return;
  if (mail_->file(header, recipient) < 0) log_line("mail could not be filed");
}

void HostCore::mail_done() {
  if (!mail_->save_counters()) log_line("mail counters could not be saved");
}

// Filters in place: out never runs ahead of in, so no unread byte is overwritten. Tabs go, bytes
// from 0x80 up stay.
void HostCore::clean_text(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (char* in = text; *in != '\0'; ++in) {
    unsigned char c = static_cast<unsigned char>(*in);
    if ((c >= 0x20 && c != 0x7f) || c == '\r' || c == '\n') *out++ = *in;
  }
  *out = '\0';
}

bool HostCore::user_online(const char* user_id) {
  int ch = channel_of(user_id != nullptr ? user_id : "");
  notice_target_ = ch;
  notice_.clear();
  if (ch < 0 && user_id != nullptr && *user_id != '\0' && others_.on_line &&
      others_.on_line(user_id)) {
    // On line at another host: no account of theirs is loaded here.
    notice_target_ = kOtherHost;
    notice_user_ = user_id;
    // Zeroed so that other_ does not keep the account of an earlier lookup.
    other_.fill(0);
    return true;
  }
  if (ch < 0) return false;
  other_ = channels_[static_cast<size_t>(ch)].account;
  notice_user_ = channels_[static_cast<size_t>(ch)].user_id;
  return true;
}

// Borrows say: the output gathered so far is set aside and put back once the new text has been
// moved to notice_.
void HostCore::prepare_notice(int number, std::initializer_list<host::Arg> args) {
  std::string saved = std::move(output_);
  output_.clear();
  bool was_muted = muted_;
  muted_ = false;
  say(number, args);
  notice_ = std::move(output_);
  output_ = std::move(saved);
  muted_ = was_muted;
}

bool HostCore::send_notice() {
  if (notice_target_ == kOtherHost) {
    if (current_ == -1 || !others_.notice) return false;
    // User id and text travel as one string with a zero byte between: "ann" and "hi" make six
    // bytes.
    call_notices_.emplace_back(kOtherHost, notice_user_ + '\0' + notice_);
    return true;
  }
  Channel* c = valid(notice_target_);
  // The channel may have changed hands since user_online, so the user id is compared again.
  if (c == nullptr || !c->logged_on() || !same_id(c->user_id, notice_user_)) return false;
  if (current_ == -1) return false;
  call_notices_.emplace_back(notice_target_, notice_);
  return true;
}

bool HostCore::notice_from_other_host(std::string_view user_id, std::string text) {
  int ch = channel_of(user_id);
  if (ch < 0) return false;
  host_notice(ch, std::move(text));
  return true;
}

}  // namespace quindora::core
