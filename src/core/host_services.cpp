// What the module calls (host::ChannelServices), passed on to the part
// that does it; the accounts and mail services are the host core's own.
#include <algorithm>
#include <ctime>

#include "accounts/accounts.h"
#include "core/channels.h"
#include "core/host_core.h"
#include "core/metrics.h"
#include "core/notices.h"
#include "core/text_util.h"
#include "mail/mail_store.h"

namespace quindora::core {

namespace {
// Answers the module's calls, mostly by handing each to the part that keeps the state: channels,
// calls, text files, notices, accounts or mail. Many methods take no channel and act on
// calls_->current(), so their answer depends on the call being served. Some work in pairs:
// find_account leaves its result in found_ for found_account to read, and user_online,
// prepare_notice and send_notice pass their steps to notices_. Dates and times come from the log's
// clock.
constexpr int kMaxListedAccounts = 20;
}  // namespace

// ---- ChannelServices: the current channel ---------------------------------

int HostCore::channel() const {
  return calls_->current();
}

int HostCore::channel_count() const {
  // A module call that looks at other channels sees those of the hosts
  // sharing the database after this host's own.
  if (!calls_->in_call() || calls_->current() < 0) return channels_->size();
  return channels_->count_with_others();
}

// The channel's own column count is held within the host's limits; without a valid channel the
// default width is given.
int HostCore::screen_width() const {
  const Channel* c = channels_->valid(calls_->current());
  if (c == nullptr) return host::kDefaultScreenWidth;
  return std::clamp(c->columns, host::kMinScreenWidth, host::kMaxScreenWidth);
}

host::ChannelRecord& HostCore::channel_state() {
  return channels_->record(calls_->current());
}

host::ChannelRecord& HostCore::channel_record(int ch) {
  return channels_->record(ch);
}

const uint8_t* HostCore::account() const {
  return channels_->account(calls_->current());
}

const uint8_t* HostCore::other_account() const {
  return channels_->other_account();
}

uint8_t* HostCore::session() {
  return channels_->session(calls_->current());
}

const uint8_t* HostCore::session_of(int ch) {
  return channels_->session_of(ch);
}

// A channel that is not valid counts as not allowed.
bool HostCore::card_data_allowed(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr && c->card_data;
}

bool HostCore::card_data_allowed() {
  return card_data_allowed(calls_->current());
}

// ---- ChannelServices: output -----------------------------------------------

std::string& HostCore::output() {
  return calls_->output();
}

void HostCore::append_output(std::string_view text) {
  calls_->append_output(text);
}

void HostCore::discard_output() {
  calls_->discard_output();
}

void HostCore::flush_output(int ch) {
  calls_->flush_output(ch);
}

void HostCore::discard_channel_output(int ch) {
  calls_->discard_channel_output(ch);
}

void HostCore::notify_output_drained(int ch, bool on) {
  notices_->notify_output_drained(ch, on);
}

void HostCore::inject_status(int ch, int code) {
  notices_->inject_status(ch, code);
}

int HostCore::status_code() const {
  return calls_->status();
}

int HostCore::default_status() {
  return 0;
}

// ---- ChannelServices: users ------------------------------------------------

bool HostCore::has_key(const char* key_name) {
  const Channel* c = channels_->valid(calls_->current());
  if (c == nullptr || !c->logged_on() || key_name == nullptr || key_name[0] == '\0') return false;
  return accounts_->has_key(c->user_id, key_name);
}

// Returns 1 with the id in found_, -1 when the text is blank or matches nobody, and -2 when
// several match and a list has gone to the output. found_ is emptied first, so after -1 or -2 it
// holds no id.
int HostCore::find_account(const char* text) {
  std::string wanted = trim(text != nullptr ? text : "");
  found_.clear();
  if (wanted.empty()) return -1;
  // A whole id is settled here, even if the search below would find several. The id is taken from
  // the stored record, not from the typed text.
  if (std::optional<accounts::AccountBytes> exact = accounts_->load(wanted)) {
    found_ = field_text(exact->data(), accounts::kIdAt, host::kUserIdSize);
    return 1;
  }
  // One more than is listed is asked for, to tell a full list from a cut one: 20 ids are all
  // shown, 21 show 20 and then "...".
  std::vector<std::string> ids = accounts_->ids(wanted, kMaxListedAccounts + 1);
  if (ids.empty()) return -1;
  if (ids.size() == 1) {
    found_ = ids[0];
    return 1;
  }
  std::string list = "Several users match \"" + wanted + "\":\r";
  for (size_t i = 0; i < ids.size() && i < static_cast<size_t>(kMaxListedAccounts); ++i) {
    list += "  " + ids[i] + "\r";
  }
  if (ids.size() > static_cast<size_t>(kMaxListedAccounts)) list += "  ...\r";
  // The caller shows no prompt after a list, so the list ends in one of its
  // own: the next line goes to the same question.
  list += "Type more of the user id, or X to go back: ";
  append_output(list);
  return -2;
}

// Points into found_, so the next find_account can change the text or leave the pointer stale;
// copy it to keep it.
const char* HostCore::found_account() const {
  return found_.c_str();
}

host::FileHandle HostCore::account_file() {
  return accounts_->file();
}

void HostCore::return_to_host_menu() {
  if (channels_->valid(calls_->current()) == nullptr) return;
  calls_->leave_module(true);
}

// ---- ChannelServices: text files -------------------------------------------

bool HostCore::show_text_file(const char* name) {
  return texts_->show(name);
}

bool HostCore::text_file_busy() {
  return texts_->paging(calls_->current());
}

void HostCore::stop_text_file() {
  texts_->stop(calls_->current(), false);
}

// Turns what the call has written so far into paged text. The text is moved out before the output
// is discarded, or it would be lost.
void HostCore::page_output(bool last) {
  std::string text = std::move(calls_->output());
  calls_->discard_output();
  texts_->page_more(text, last);
}

int32_t HostCore::open_text(const char* name, const char* mode) {
  return texts_->open(name, mode);
}

void HostCore::write_text(int32_t stream, std::string_view text) {
  texts_->write(stream, text);
}

void HostCore::close_text(int32_t stream) {
  texts_->close(stream);
}

int32_t HostCore::resume_text(const char* name, int64_t place) {
  return texts_->resume(name, place);
}

int64_t HostCore::text_place(int32_t stream) {
  return texts_->place(stream);
}

// ---- ChannelServices: mail and notices -------------------------------------

host::MailCounters& HostCore::mail_counters() {
  return mail_->counters();
}

void HostCore::post_mail(const uint8_t* header, const char* recipient) {
  if (header == nullptr || recipient == nullptr) return;
  // A negative result means the mail was not filed. That is logged and also recorded on the
  // store's call, while the metric counts filed mails alone.
  if (mail_->file(header, recipient) >= 0) {
    ++metrics().mails_filed;
  } else {
    log_line("mail could not be filed");
    store_->fail_call(std::string("mail to ") + recipient + ": could not be filed");
  }
}

void HostCore::mail_done() {
  if (!mail_->save_counters()) {
    log_line("mail counters could not be saved");
    store_->fail_call("the mail counters could not be saved");
  }
}

void HostCore::clean_text(char* text) {
  if (text == nullptr) return;
  char* out = text;
  for (char* in = text; *in != '\0'; ++in) {
    // Compared as unsigned, since a plain char may be negative and bytes from 0x80 up would then
    // fail the 0x20 test and be dropped.
    unsigned char c = static_cast<unsigned char>(*in);
    if ((c >= 0x20 && c != 0x7f) || c == '\r' || c == '\n') *out++ = *in;
  }
  *out = '\0';
}

bool HostCore::user_online(const char* user_id) {
  return notices_->user_online(user_id);
}

// Formats the text apart from the call's output, so what the current user is about to see is left
// as it was.
void HostCore::prepare_notice(int number, std::initializer_list<host::Arg> args) {
  notices_->prepare(format_message(number, args));
}

bool HostCore::send_notice() {
  return notices_->send();
}

// ---- ChannelServices: date, time, log --------------------------------------

uint16_t HostCore::today() {
  std::time_t t = log_.now();
  std::tm tm{};
  localtime_r(&t, &tm);
  // The year is counted from 1980 and held to 0..127 so that the packed date fits 16 bits. 15
  // March 2024 gives 44 * 512 + 3 * 32 + 15 = 22639; a year before 1980 is stored as 1980.
  int years = std::clamp(tm.tm_year + 1900 - 1980, 0, 127);
  return static_cast<uint16_t>(years * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
}

uint16_t HostCore::time_now() {
  std::time_t t = log_.now();
  std::tm tm{};
  localtime_r(&t, &tm);
  // Seconds are kept in steps of two, so 13:45:30 and 13:45:31 both give 13 * 2048 + 45 * 32 + 15
  // = 28079. A leap second of 60 is taken as 59, which keeps the seconds part at 29 or less.
  return static_cast<uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + std::min(tm.tm_sec, 59) / 2);
}

void HostCore::log_line(std::string_view line) {
  log_.line(line);
}

}  // namespace quindora::core
