#include "core/host_core.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "core/host_core_internal.h"
#include "core/shipped_files.h"
#include "mail/attachment_cipher.h"
#include "mail/mail_store.h"

namespace quindora::core {

// ---- start and stop --------------------------------------------------------

HostCore::HostCore(HostSettings settings) : settings_(std::move(settings)) {}

HostCore::~HostCore() {
  // The owner's hooks may be gone already; what is held is synced here.
  group_ = {};
  if (!shut_down_ && module_.input != nullptr) shutdown();
  if (module_context_ != nullptr) settings_.module.destroy(module_context_);
}

std::unique_ptr<HostCore> HostCore::start(HostSettings settings, std::string* error) {
  std::unique_ptr<HostCore> core(new HostCore(std::move(settings)));
  std::string why;
  if (!core->open(&why)) {
    if (error != nullptr) *error = why;
    core->shut_down_ = true;  // the module never started: no shutdown call
    return nullptr;
  }
  return core;
}

bool HostCore::open(std::string* error) {
  settings_.channels = std::clamp(settings_.channels, 1, kMaxChannels);
  if (settings_.share_dir.empty()) settings_.share_dir = shipped_dir();
  std::error_code ec;
  std::filesystem::create_directories(settings_.data_dir, ec);
  if (ec) {
    *error = "cannot create the data folder " + settings_.data_dir.string() + ": " + ec.message();
    return false;
  }
  log_path_ = settings_.data_dir / "audit.log";
  std::string store_error;
  store_ =
      store::open_store(settings_.data_dir / "quindora.db", settings_.postgresql, &store_error);
  if (!store_) {
    *error = "cannot open the store: " + store_error;
    return false;
  }
  accounts_ = accounts::Accounts::open(*store_, &store_error);
  if (accounts_) mail_ = mail::MailStore::open(*store_, &store_error);
  if (!mail_) {
    *error = "cannot open the store: " + store_error;
    return false;
  }
  std::filesystem::path key_path = settings_.attachment_key.empty()
                                       ? settings_.data_dir / "attachment.key"
                                       : settings_.attachment_key;
  std::string key_error;
  std::optional<mail::AttachmentCipher::Key> key =
      mail::AttachmentCipher::load_or_create_key(key_path, &key_error);
  if (!key) {
    *error = "attachment key " + key_path.string() + ": " + key_error;
    return false;
  }
  cipher_ = std::make_unique<mail::AttachmentCipher>(*key);
  channels_.resize(static_cast<size_t>(settings_.channels));
  output_marks_.resize(channels_.size());
  due_marks_.resize(channels_.size());
  notice_marks_.resize(channels_.size());

  const host::ModuleEntry& entry = settings_.module;
  if (!entry.complete()) {
    *error = "no module to run";
    return false;
  }
  module_context_ = entry.create(this, store_.get());
  if (module_context_ == nullptr) {
    *error = "the module could not make its state";
    return false;
  }
  if (!store_->begin()) {
    startup_errors_.push_back("the start-up transaction could not begin");
  } else {
    entry.start(module_context_);
    if (!store_->commit()) startup_errors_.push_back("the start-up transaction did not commit");
  }
  if (module_.input == nullptr) startup_errors_.push_back("the module registered no input handler");
  if (!startup_errors_.empty()) {
    std::string all;
    for (const std::string& e : startup_errors_) all += (all.empty() ? "" : "\n") + e;
    *error = all;
    for (const std::string& e : startup_errors_) log_line("start-up failed: " + e);
    return false;
  }
  return true;
}

void HostCore::shutdown() {
  if (shut_down_) return;
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    if (channels_[static_cast<size_t>(ch)].terminal != nullptr) hang_up(ch);
  }
  if (module_.shutdown != nullptr) host_call(-1, 0, [&] { module_.shutdown(module_.context); });
  // The goodbyes go out on disk, whatever the sync thread still has to do.
  release_all();
  shut_down_ = true;
}

void HostCore::set_shell(Shell* shell) {
  shell_ = shell;
}

void HostCore::set_clock(std::function<std::time_t()> clock) {
  settings_.clock = std::move(clock);
}

std::time_t HostCore::now() const {
  return settings_.clock ? settings_.clock() : std::time(nullptr);
}

HostCore::Channel* HostCore::valid(int ch) {
  if (ch < 0 || ch >= static_cast<int>(channels_.size())) return nullptr;
  return &channels_[static_cast<size_t>(ch)];
}

const HostCore::Channel* HostCore::valid(int ch) const {
  if (ch < 0 || ch >= static_cast<int>(channels_.size())) return nullptr;
  return &channels_[static_cast<size_t>(ch)];
}

// ---- driving ---------------------------------------------------------------

int HostCore::attach(Terminal* terminal) {
  if (terminal == nullptr || shut_down_) return -1;
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.terminal == nullptr) {
      c = Channel();
      c.terminal = terminal;
      c.attachment = next_attachment_++;
      terminal->set_input_limit(c.input_limit);
      return ch;
    }
  }
  return -1;
}

bool HostCore::log_on(int ch, std::string_view user_id) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || c->logged_on()) return false;
  std::optional<accounts::AccountBytes> record = accounts_->load(user_id);
  if (!record) return false;
  c->account = *record;
  c->account[accounts::kScreenLengthAt] =
      accounts::clamp_screen_length(c->account[accounts::kScreenLengthAt]);
  c->user_id = field_text(c->account.data(), accounts::kIdAt, host::kUserIdSize);
  index_user(ch, true);
  c->record = host::ChannelRecord();
  c->session.assign(static_cast<size_t>(session_size_), 0);
  return true;
}

bool HostCore::enter_module(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->logged_on() || c->in_module || shut_down_) return false;
  c->in_module = true;
  c->record.module = module_number_;
  c->record.substate = 0;
  c->record.option = 0;
  c->record.flags = 0;
  c->session.assign(static_cast<size_t>(session_size_), 0);
  c->notify = false;
  c->due5 = c->due240 = c->drain_wait = false;
  call_input(ch, "");
  return true;
}

void HostCore::hang_up(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr) return;
  // The module's handler runs for every user who hangs up, in the mall or
  // not: it deletes the user's cart lines either way.
  if (!c->user_id.empty() && module_.hangup != nullptr) {
    host_call(ch, 0, [&] { module_.hangup(module_.context); });
  }
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (it->second->channel != ch) {
      ++it;
      continue;
    }
    // What the user wrote before hanging up is kept, as a close keeps it.
    finish_stream(*it->second);
    it = streams_.erase(it);
  }
  index_user(ch, false);
  *c = Channel();
}

void HostCore::index_user(int ch, bool on) {
  const std::string& id = channels_[static_cast<size_t>(ch)].user_id;
  if (id.empty()) return;
  auto it = on_line_.find(upper(id));
  if (on) {
    if (it == on_line_.end()) it = on_line_.emplace(upper(id), std::vector<int>()).first;
    std::vector<int>& chs = it->second;
    chs.insert(std::lower_bound(chs.begin(), chs.end(), ch), ch);
    return;
  }
  if (it == on_line_.end()) return;
  std::erase(it->second, ch);
  if (it->second.empty()) on_line_.erase(it);
}

bool HostCore::delete_account(std::string_view user_id,
                              const std::function<bool(const std::string&)>& also) {
  if (shut_down_ || channel_of(user_id) >= 0) return false;
  std::optional<accounts::AccountBytes> record = accounts_->load(user_id);
  if (!record) return false;
  std::string id = field_text(record->data(), accounts::kIdAt, host::kUserIdSize);
  bool removed = false;
  host_call(-1, 0, [&] {
    if (module_.account_deleted != nullptr) module_.account_deleted(module_.context, id.c_str());
    // An account made later with the same id must not find this one's mail.
    removed = (!also || also(id)) && mail_->remove_all(id) && accounts_->remove(id);
    if (!removed) store_->rollback();
  });
  // A call that did not commit removed nothing.
  return removed && !accounts_->exists(id);
}

void HostCore::write(int ch, std::string_view text) {
  deliver(ch, text);
}

void HostCore::set_card_entry_allowed(int ch, bool allowed) {
  if (Channel* c = valid(ch)) c->card_entry = allowed;
}

bool HostCore::card_entry_allowed() {
  const Channel* c = valid(current_);
  return c != nullptr && c->card_entry;
}

void HostCore::set_colour(int ch, bool on) {
  if (Channel* c = valid(ch)) c->colour = on;
}

bool HostCore::colour(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr && c->colour;
}

void HostCore::set_screen_length(int ch, int lines) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->account[accounts::kScreenLengthAt] = accounts::clamp_screen_length(lines);
}

void HostCore::set_screen_width(int ch, int columns) {
  Channel* c = valid(ch);
  if (c == nullptr || columns <= 0) return;
  c->columns = std::min(columns, 1000);
  if (c->editor) c->editor->editor->set_width(c->columns - 1);
}

int HostCore::screen_width(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr ? c->columns : 80;
}

// ---- inspection ------------------------------------------------------------

bool HostCore::attached(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr && c->terminal != nullptr;
}

std::string HostCore::user_of(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr ? c->user_id : std::string();
}

int HostCore::channel_of(std::string_view user_id) const {
  if (user_id.empty()) return -1;
  auto it = on_line_.find(upper(user_id));
  return it == on_line_.end() ? -1 : it->second.front();
}

bool HostCore::in_module(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr && c->in_module;
}

bool HostCore::in_editor(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr && c->editor.has_value();
}

bool HostCore::paging(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr && c->pager.has_value();
}

int HostCore::input_limit(int ch) const {
  const Channel* c = valid(ch);
  return c != nullptr ? c->input_limit : 0;
}

// ---- ChannelServices: the current channel ---------------------------------

int HostCore::channel() const {
  return current_;
}

int HostCore::channel_count() const {
  int here = static_cast<int>(channels_.size());
  // A module call that looks at other channels sees those of the hosts
  // sharing the database after this host's own.
  if (!in_call_ || current_ < 0 || !others_.sessions) return here;
  if (!elsewhere_) elsewhere_ = others_.sessions();
  return here + static_cast<int>(std::min(elsewhere_->size(), static_cast<size_t>(INT_MAX - here)));
}

const HostCore::SharedSession* HostCore::elsewhere(int ch) const {
  int here = static_cast<int>(channels_.size());
  if (!elsewhere_ || ch < here || static_cast<size_t>(ch - here) >= elsewhere_->size()) {
    return nullptr;
  }
  return &(*elsewhere_)[static_cast<size_t>(ch - here)];
}

int HostCore::screen_width() const {
  const Channel* c = valid(current_);
  if (c == nullptr) return host::kDefaultScreenWidth;
  return std::clamp(c->columns, host::kMinScreenWidth, host::kMaxScreenWidth);
}

host::ChannelRecord& HostCore::channel_state() {
  return channel_record(current_);
}

host::ChannelRecord& HostCore::channel_record(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) {
    // Outside a channel's call the module gets a scratch record, never
    // another channel's; another host's channel, one that says whether it
    // is in the module.
    scratch_record_ = host::ChannelRecord();
    if (const SharedSession* s = elsewhere(ch); s != nullptr && s->in_module) {
      scratch_record_.module = module_number_;
    }
    return scratch_record_;
  }
  return c->record;
}

const uint8_t* HostCore::account() const {
  const Channel* c = valid(current_);
  return c != nullptr ? c->account.data() : empty_account_.data();
}

const uint8_t* HostCore::other_account() const {
  return other_.data();
}

uint8_t* HostCore::session() {
  Channel* c = valid(current_);
  if (c == nullptr || c->session.size() != static_cast<size_t>(session_size_)) {
    scratch_session_.assign(static_cast<size_t>(session_size_), 0);
    return scratch_session_.data();
  }
  return c->session.data();
}

const uint8_t* HostCore::session_of(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) {
    auto* s = const_cast<SharedSession*>(elsewhere(ch));
    if (s == nullptr) return nullptr;
    std::optional<accounts::AccountBytes> record = accounts_->load(s->user_id);
    other_.fill(0);
    if (record) other_ = *record;
    // A host of another build may keep a record of another size.
    s->bytes.resize(static_cast<size_t>(session_size_), '\0');
    return reinterpret_cast<const uint8_t*>(s->bytes.data());
  }
  if (!c->logged_on()) return nullptr;
  other_ = c->account;
  if (c->session.size() != static_cast<size_t>(session_size_)) {
    c->session.assign(static_cast<size_t>(session_size_), 0);
  }
  return c->session.data();
}

// ---- ChannelServices: output -----------------------------------------------

void HostCore::say(int number, std::initializer_list<host::Arg> args) {
  const MessageFile* file = nullptr;
  if (selected_messages_ >= 0 && selected_messages_ < static_cast<int>(messages_.size()) &&
      messages_[static_cast<size_t>(selected_messages_)]) {
    file = &*messages_[static_cast<size_t>(selected_messages_)];
  }
  if (file == nullptr) {
    log_line("say " + std::to_string(number) + ": no message file selected");
    return;
  }
  std::string problem;
  std::string text = file->format(number, args, &problem);
  if (!problem.empty()) log_line("message " + std::to_string(number) + ": " + problem);
  append_output(text);
}

std::string& HostCore::output() {
  return output_;
}

void HostCore::append_output(std::string_view text) {
  if (muted_) return;
  output_.append(text);
}

void HostCore::discard_output() {
  output_.clear();
}

void HostCore::flush_output(int ch) {
  Channel* c = valid(ch);
  if (c != nullptr && current_ != -1) {
    c->flushed += output_;
    output_marks_.add(ch);
  }
  output_.clear();
}

void HostCore::discard_channel_output(int ch) {
  if (Channel* c = valid(ch)) c->flushed.clear();
}

// ---- ChannelServices: users ------------------------------------------------

bool HostCore::has_key(const char* key_name) {
  const Channel* c = valid(current_);
  if (c == nullptr || !c->logged_on() || key_name == nullptr || key_name[0] == '\0') return false;
  return accounts_->has_key(c->user_id, key_name);
}

int HostCore::find_account(const char* text) {
  std::string wanted = trim(text != nullptr ? text : "");
  found_.clear();
  if (wanted.empty()) return -1;
  if (std::optional<accounts::AccountBytes> exact = accounts_->load(wanted)) {
    found_ = field_text(exact->data(), accounts::kIdAt, host::kUserIdSize);
    return 1;
  }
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

const char* HostCore::found_account() const {
  return found_.c_str();
}

host::FileHandle HostCore::account_file() {
  return accounts_->file();
}

void HostCore::return_to_host_menu() {
  if (valid(current_) == nullptr) return;
  left_module_ = true;
  muted_ = true;
}

// ---- ChannelServices: date, time, log --------------------------------------

uint16_t HostCore::today() {
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  int years = std::clamp(tm.tm_year + 1900 - 1980, 0, 127);
  return static_cast<uint16_t>(years * 512 + (tm.tm_mon + 1) * 32 + tm.tm_mday);
}

uint16_t HostCore::time_now() {
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  return static_cast<uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + std::min(tm.tm_sec, 59) / 2);
}

void HostCore::log_line(std::string_view line) {
  if (in_call_) {
    call_log_.emplace_back(line);
    return;
  }
  // One event, one line: breaks and control characters inside are blanked.
  std::string clean(line);
  for (char& c : clean) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  if (settings_.keep_log_lines) log_lines_.push_back(clean);
  std::time_t t = now();
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  if (log_path_.empty()) return;
  if (FILE* f = std::fopen(log_path_.c_str(), "a")) {
    std::fprintf(f, "%s %s\n", stamp, clean.c_str());
    std::fclose(f);
  }
}

}  // namespace quindora::core
