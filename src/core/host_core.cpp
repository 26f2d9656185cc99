#include "core/host_core.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "accounts/accounts.h"
#include "core/shipped_files.h"
#include "core/text_file.h"
#include "core/text_path.h"
#include "editor/line_editor.h"
#include "mail/attachment_cipher.h"
#include "mail/mail_store.h"

namespace quindora::core {

namespace {

constexpr int kMaxChannels = 1024;
constexpr int kDefaultInputLimit = 127;
constexpr int kMaxInputLimit = 1024;
// A text file shown or paged is read up to this size; more is not shown.
constexpr size_t kMaxPagedBytes = 1 << 20;
constexpr int kMaxListedAccounts = 20;
constexpr const char* kMorePrompt = "-- More: Enter for the next page, any other line stops --";

// "\r", "\n" and "\r\n" all become CR LF on the terminal.
std::string to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && InputLine::blank(s[b])) ++b;
  while (e > b && InputLine::blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = InputLine::upper(c);
  return out;
}

bool same_id(std::string_view a, std::string_view b) {
  return upper(a) == upper(b);
}

// The text of a zero-terminated field of at most `size` bytes.
std::string field_text(const uint8_t* record, int at, int size) {
  const char* p = reinterpret_cast<const char*>(record + at);
  size_t n = 0;
  while (n < static_cast<size_t>(size) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// A file in `dir` named `name`, or one whose name differs only in letter
// case (the module's names are upper case, our shipped files mixed).
std::filesystem::path find_file(const std::filesystem::path& dir, std::string_view name) {
  std::error_code ec;
  std::filesystem::path exact = dir / std::string(name);
  if (std::filesystem::exists(exact, ec)) return exact;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (same_id(entry.path().filename().string(), name)) return entry.path();
  }
  return exact;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(current);
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current += c;
    }
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

}  // namespace

// ---- per-channel state -----------------------------------------------------

struct HostCore::Channel {
  Terminal* terminal = nullptr;
  std::string user_id;  // empty: nobody logged on
  accounts::AccountBytes account{};
  host::ChannelRecord record;
  std::vector<uint8_t> session;
  bool in_module = false;
  int input_limit = kDefaultInputLimit;

  // Output of this channel handed over in the current call; it reaches the
  // terminal after the commit.
  std::string flushed;

  bool notify = false;      // status 5 after drained output
  bool drain_wait = false;  // delivered, the terminal is still writing
  bool due5 = false;
  bool due240 = false;
  std::vector<std::string> held_notices;

  struct Pager {
    std::vector<std::string> lines;
    size_t next = 0;
    bool for_shell = false;
  };
  std::optional<Pager> pager;

  struct Editor {
    host::EditorDone done = nullptr;
    char* text = nullptr;
    int text_size = 0;
    char* topic = nullptr;
    int topic_size = 0;
    int limit_before = 0;
    std::unique_ptr<editor::LineEditor> editor;
  };
  std::optional<Editor> editor;

  bool logged_on() const { return !user_id.empty(); }
};

struct HostCore::Stream {
  int channel = -1;
  std::filesystem::path path;  // where the writes go
  bool writing = false;
  bool attachment = false;
  // A plain file written aside: the file it replaces when it is closed.
  std::filesystem::path replaces;
};

// ---- start and stop --------------------------------------------------------

HostCore::HostCore(HostSettings settings) : settings_(std::move(settings)) {}

HostCore::~HostCore() {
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
  store_ = store::Store::open(settings_.data_dir / "quindora.db", &store_error);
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

// ---- the call wrapper ------------------------------------------------------

template <typename Body>
void HostCore::host_call(int ch, int status, Body&& body) {
  if (current_ != -1 || in_call_) {
    log_line("host call refused: another call is running");
    return;
  }
  in_call_ = true;
  current_ = ch;
  status_ = status;
  left_module_ = false;
  muted_ = false;
  output_.clear();
  call_notices_.clear();
  notice_target_ = -1;
  // What the call may change in memory, put back when it does not commit,
  // so that the dialogue stays in step with the files.
  host::ChannelRecord record_before;
  std::vector<uint8_t> session_before;
  bool editor_before = false;
  if (const Channel* c = valid(ch)) {
    record_before = c->record;
    session_before = c->session;
    editor_before = c->editor.has_value();
  }
  // Without a transaction the call would write outside one: it does not run.
  bool began = store_->begin();
  if (began) {
    if (module_messages_ >= 0) selected_messages_ = module_messages_;
    body();
  }

  if (Channel* c = valid(ch); c != nullptr && !output_.empty()) c->flushed += output_;
  output_.clear();
  bool committed = began && store_->commit();
  current_ = -1;
  in_call_ = false;
  if (!committed) {
    for (Channel& other : channels_) other.flushed.clear();
    call_notices_.clear();
    // The counters in memory may have moved with the call; read back the
    // ones that last.
    if (!mail_->reload_counters()) log_line("the mail counters could not be read back");
    log_line("a host call did not commit; its changes and output were dropped");
    if (Channel* c = valid(ch)) {
      c->record = record_before;
      c->session = std::move(session_before);
      if (!editor_before) c->editor.reset();
      left_module_ = false;
      c->flushed = "\r(That could not be done just now; please try again.)\r";
    }
  }
  for (int i = 0; i < static_cast<int>(channels_.size()); ++i) {
    Channel& other = channels_[static_cast<size_t>(i)];
    if (other.flushed.empty()) continue;
    std::string text = std::move(other.flushed);
    other.flushed.clear();
    deliver(i, text);
  }
  for (auto& [target, text] : call_notices_) {
    Channel* t = valid(target);
    if (t == nullptr || !t->logged_on()) continue;
    if (t->terminal != nullptr && t->terminal->mid_line()) {
      t->held_notices.push_back(std::move(text));
    } else {
      deliver_notice(target, text);
    }
  }
  call_notices_.clear();

  if (Channel* c = valid(ch); c != nullptr) {
    if (c->notify && c->in_module) {
      if (c->terminal != nullptr && c->terminal->output_pending()) {
        c->drain_wait = true;
      } else {
        c->due5 = true;
      }
    }
    if (left_module_) after_leave(ch);
  }
}

void HostCore::after_leave(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->in_module = false;
  c->record.module = 0;
  c->notify = false;
  c->due5 = c->due240 = c->drain_wait = false;
  if (c->pager && !c->pager->for_shell) c->pager.reset();
  left_module_ = false;
  if (shell_ != nullptr) shell_->left_module(ch);
}

void HostCore::deliver(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || text.empty()) return;
  c->terminal->deliver(to_crlf(text));
}

void HostCore::deliver_held_notices(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || c->held_notices.empty()) return;
  if (c->terminal != nullptr && c->terminal->mid_line()) return;
  std::vector<std::string> notices = std::move(c->held_notices);
  c->held_notices.clear();
  for (const std::string& n : notices) deliver_notice(ch, n);
}

void HostCore::deliver_notice(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || text.empty()) return;
  c->terminal->deliver_notice(to_crlf(text));
}

// ---- driving ---------------------------------------------------------------

int HostCore::attach(Terminal* terminal) {
  if (terminal == nullptr || shut_down_) return -1;
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.terminal == nullptr) {
      c = Channel();
      c.terminal = terminal;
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

void HostCore::call_input(int ch, std::string_view text) {
  host_call(ch, 0, [&] {
    input_.reset(text);
    int stay = module_.input != nullptr ? module_.input(module_.context) : 0;
    if (stay == 0) left_module_ = true;
  });
}

void HostCore::call_status(int ch, int code) {
  host_call(ch, code, [&] {
    input_.reset("");
    if (module_.status != nullptr) module_.status(module_.context);
  });
}

void HostCore::line(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || shut_down_) return;
  std::string typed(text.substr(0, static_cast<size_t>(std::max(c->input_limit, 0))));
  // The host keeps no type-ahead: a line typed while output is still being
  // written answers (or interrupts) like any other.
  c->record.flags &= static_cast<uint16_t>(~(host::kChanTypeAhead | host::kChanInterrupt));

  if (c->editor) {
    editor_line(ch, typed);
  } else if (c->pager && trim(typed).empty()) {
    pager_next_page(ch);
  } else if (c->in_module) {
    call_input(ch, typed);
  } else if (c->pager) {
    pager_stop(ch, true);
  } else if (shell_ != nullptr) {
    shell_->line(ch, typed);
  }
  deliver_held_notices(ch);
}

void HostCore::output_written(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->drain_wait) return;
  c->drain_wait = false;
  if (c->notify && c->in_module) c->due5 = true;
}

bool HostCore::events_due() const {
  for (const Channel& c : channels_) {
    if (c.due5 || c.due240) return true;
  }
  return false;
}

int HostCore::run_cycle(int max_events) {
  if (shut_down_) return 0;
  struct Due {
    int ch;
    int code;
  };
  std::vector<Due> due;
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    const Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.due5) due.push_back({ch, host::kStatusDrained});
    if (c.due240) due.push_back({ch, host::kStatusCycle});
  }
  int ran = 0;
  for (const Due& d : due) {
    if (ran >= max_events) break;
    Channel* c = valid(d.ch);
    bool& flag = d.code == host::kStatusDrained ? c->due5 : c->due240;
    if (!flag) continue;  // hung up or left meanwhile
    flag = false;
    // The channel went to the editor or left: the module has no business
    // with it until it is back.
    if (!c->in_module || c->editor) continue;
    call_status(d.ch, d.code);
    ++ran;
  }
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) deliver_held_notices(ch);
  return ran;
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
  *c = Channel();
}

bool HostCore::delete_account(std::string_view user_id) {
  if (shut_down_ || channel_of(user_id) >= 0) return false;
  std::optional<accounts::AccountBytes> record = accounts_->load(user_id);
  if (!record) return false;
  std::string id = field_text(record->data(), accounts::kIdAt, host::kUserIdSize);
  bool removed = false;
  host_call(-1, 0, [&] {
    if (module_.account_deleted != nullptr) module_.account_deleted(module_.context, id.c_str());
    removed = accounts_->remove(id);
  });
  // A call that did not commit removed nothing.
  return removed && !accounts_->exists(id);
}

void HostCore::write(int ch, std::string_view text) {
  deliver(ch, text);
}

void HostCore::host_notice(int ch, std::string text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || !c->logged_on() || text.empty()) return;
  if (c->terminal->mid_line()) {
    c->held_notices.push_back(std::move(text));
  } else {
    deliver_notice(ch, text);
  }
}

void HostCore::page_text(int ch, std::string text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr) return;
  c->pager = Channel::Pager{split_lines(text), 0, true};
  pager_next_page(ch);
}

void HostCore::set_screen_length(int ch, int lines) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->account[accounts::kScreenLengthAt] = accounts::clamp_screen_length(lines);
}

// ---- the pager -------------------------------------------------------------

namespace {
int screen_lines(uint8_t byte) {
  return byte == 2 ? 24 : std::clamp<int>(byte, 16, 255);
}
}  // namespace

// Shows the channel's next page: into the call's output when the channel is
// being served, else straight to its terminal.
void HostCore::pager_next_page(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->pager) return;
  Channel::Pager& p = *c->pager;
  size_t rows = static_cast<size_t>(screen_lines(c->account[accounts::kScreenLengthAt]) - 1);
  std::string page;
  for (size_t n = 0; n < rows && p.next < p.lines.size(); ++n, ++p.next) {
    page += p.lines[p.next];
    page += '\r';
  }
  bool more = p.next < p.lines.size();
  if (more) page += kMorePrompt;
  if (current_ == ch) {
    append_output(page);
  } else {
    deliver(ch, page);
  }
  if (!more) pager_stop(ch, true);
}

void HostCore::pager_stop(int ch, bool schedule_status) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->pager) return;
  bool for_shell = c->pager->for_shell;
  c->pager.reset();
  if (!schedule_status) return;
  if (for_shell) {
    if (shell_ != nullptr) shell_->paging_done(ch);
  } else if (c->in_module) {
    // The module learns of the end at its next cycle status.
    c->due240 = true;
  }
}

// ---- the editor ------------------------------------------------------------

void HostCore::start_editor(int text_size, char* text, int topic_size, char* topic,
                            host::EditorDone done, int mode) {
  Channel* c = valid(current_);
  if (c == nullptr || text == nullptr || text_size <= 0 || done == nullptr) return;
  Channel::Editor e;
  e.done = done;
  e.text = text;
  e.text_size = text_size;
  e.topic = topic_size > 0 ? topic : nullptr;
  e.topic_size = e.topic != nullptr ? topic_size : 0;
  e.limit_before = c->input_limit;
  std::string initial(text, strnlen(text, static_cast<size_t>(text_size - 1)));
  e.editor =
      std::make_unique<editor::LineEditor>(text_size, std::move(initial), e.topic_size, mode);
  append_output(e.editor->start());
  int limit = e.editor->input_limit();
  c->editor = std::move(e);
  set_input_limit(current_, limit);
  // The channel belongs to the editor until the completion runs.
  c->record.module = 0;
}

void HostCore::editor_line(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->editor) return;
  Channel::Editor& e = *c->editor;
  deliver(ch, e.editor->feed(text));
  if (!e.editor->finished()) {
    set_input_limit(ch, e.editor->input_limit());
    return;
  }
  Channel::Editor done = std::move(e);
  c->editor.reset();
  set_input_limit(ch, done.limit_before);
  bool saved = done.editor->saved();
  host_call(ch, 0, [&] {
    input_.reset("");
    if (saved) {
      const std::string& body = done.editor->text();
      size_t n = std::min(body.size(), static_cast<size_t>(done.text_size - 1));
      std::memcpy(done.text, body.data(), n);
      done.text[n] = '\0';
      if (done.topic != nullptr) {
        const std::string& topic = done.editor->topic();
        size_t t = std::min(topic.size(), static_cast<size_t>(done.topic_size - 1));
        std::memcpy(done.topic, topic.data(), t);
        done.topic[t] = '\0';
      }
    }
    done.done(module_.context, saved ? 0 : host::kEditorAbandoned);
  });
}

bool HostCore::in_editor_with(int ch, host::EditorDone done) {
  const Channel* c = valid(ch);
  return c != nullptr && c->editor && c->editor->done == done;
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
  for (int ch = 0; ch < static_cast<int>(channels_.size()); ++ch) {
    const Channel& c = channels_[static_cast<size_t>(ch)];
    if (c.logged_on() && same_id(c.user_id, user_id)) return ch;
  }
  return -1;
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

std::filesystem::path HostCore::resolve_text_file(std::string_view name) const {
  return resolve_text_path(settings_.data_dir, name);
}

std::optional<std::string> HostCore::read_text_file(std::string_view name) const {
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) return std::nullopt;
  if (is_attachment_name(name)) return cipher_->read_all(path);
  return read_text_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir),
                           SIZE_MAX);
}

// ---- ChannelServices: the current channel ---------------------------------

int HostCore::channel() const {
  return current_;
}

int HostCore::channel_count() const {
  return static_cast<int>(channels_.size());
}

host::ChannelRecord& HostCore::channel_state() {
  return channel_record(current_);
}

host::ChannelRecord& HostCore::channel_record(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) {
    // Outside a channel's call the module gets a scratch record, never
    // another channel's.
    scratch_record_ = host::ChannelRecord();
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
  if (c == nullptr || !c->logged_on()) return nullptr;
  other_ = c->account;
  if (c->session.size() != static_cast<size_t>(session_size_)) {
    c->session.assign(static_cast<size_t>(session_size_), 0);
  }
  return c->session.data();
}

// ---- ChannelServices: input ------------------------------------------------

void HostCore::begin_command() {
  input_.skip_blanks();
}
bool HostCore::end_of_commands() {
  return input_.at_end();
}
char HostCore::next_char() {
  return input_.next_char();
}
char HostCore::peek_char() {
  return input_.peek_char();
}
int HostCore::next_number() {
  return static_cast<int>(input_.next_integer(INT16_MIN, INT16_MAX));
}
int32_t HostCore::next_long() {
  return static_cast<int32_t>(input_.next_integer(INT32_MIN, INT32_MAX));
}
char HostCore::next_yes_no() {
  const char* word = input_.next_word();
  return InputLine::upper(word[0]);
}
const char* HostCore::next_word_text() {
  return input_.next_word();
}
const char* HostCore::rest_of_input() {
  return input_.rest();
}
const std::string& HostCore::input_line() const {
  return input_.line();
}
int HostCore::word_count() const {
  return input_.word_count();
}
void HostCore::replace_input(std::string_view line) {
  input_.reset(line);
}
int HostCore::input_cursor() const {
  return input_.cursor();
}
void HostCore::set_input_cursor(int cursor) {
  input_.set_cursor(cursor);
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
  if (c != nullptr && current_ != -1) c->flushed += output_;
  output_.clear();
}

void HostCore::discard_channel_output(int ch) {
  if (Channel* c = valid(ch)) c->flushed.clear();
}

// ---- ChannelServices: channel control --------------------------------------

void HostCore::set_input_limit(int ch, int characters) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->input_limit = std::clamp(characters, 1, kMaxInputLimit);
  if (c->terminal != nullptr) c->terminal->set_input_limit(c->input_limit);
}

void HostCore::notify_output_drained(int ch, bool on) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->notify = on;
  if (!on) c->due5 = c->drain_wait = false;
}

void HostCore::inject_status(int ch, int code) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  if (code == host::kStatusCycle) {
    c->due240 = true;
  } else if (code == host::kStatusDrained) {
    c->due5 = true;
  } else {
    log_line("inject_status: unknown status " + std::to_string(code));
  }
}

int HostCore::status_code() const {
  return status_;
}

int HostCore::default_status() {
  return 0;
}

// ---- ChannelServices: start-up ---------------------------------------------

std::string HostCore::string_option(int n) {
  auto it = settings_.options.find(n);
  return it != settings_.options.end() ? it->second : std::string();
}

int HostCore::number_option(int n, int min, int max) {
  if (max < min) return min;
  std::string text = trim(string_option(n));
  InputLine reader;
  reader.reset(text);
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+')) {
    return min;
  }
  int cursor_before = reader.cursor();
  int64_t value = reader.next_integer(min, max);
  if (reader.cursor() == cursor_before) return min;
  return static_cast<int>(value);
}

bool HostCore::yes_no_option(int n) {
  std::string v = upper(trim(string_option(n)));
  return v == "YES" || v == "Y" || v == "1" || v == "TRUE" || v == "ON";
}

std::string HostCore::module_description(const char* file_name) {
  if (file_name == nullptr) return {};
  std::ifstream in(find_file(settings_.share_dir, file_name), std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return {};
  while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.pop_back();
  return first;
}

uint16_t HostCore::register_module(const host::ModuleRecord& record) {
  module_ = record;
  module_number_ = 1;
  return module_number_;
}

void HostCore::declare_session_size(int bytes) {
  session_size_ = std::clamp(bytes, 0, 65535);
}

int HostCore::open_messages(const char* file_name, host::MessageCatalogue catalogue) {
  std::filesystem::path path = settings_.message_file;
  if (path.empty()) path = find_file(settings_.share_dir, file_name != nullptr ? file_name : "");
  MessageFile file;
  std::vector<std::string> errors;
  if (settings_.test_messages) {
    // The shipped file lends its default answers; its own state does not
    // matter to a test.
    MessageFile shipped;
    shipped.load(path, catalogue, nullptr);
    file.load_text(MessageFile::test_file_text(catalogue, &shipped), catalogue, &errors);
  } else {
    file.load(path, catalogue, &errors);
  }
  for (const std::string& e : errors) startup_errors_.push_back(path.string() + ": " + e);
  messages_.push_back(std::move(file));
  int handle = static_cast<int>(messages_.size()) - 1;
  if (module_messages_ < 0) module_messages_ = handle;
  selected_messages_ = handle;
  return handle;
}

void HostCore::close_messages(int handle) {
  if (handle >= 0 && handle < static_cast<int>(messages_.size())) {
    messages_[static_cast<size_t>(handle)].reset();
  }
}

void HostCore::select_messages(int handle) {
  if (handle >= 0 && handle < static_cast<int>(messages_.size())) selected_messages_ = handle;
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

// ---- ChannelServices: text files -------------------------------------------

bool HostCore::show_text_file(const char* name) {
  Channel* c = valid(current_);
  if (c == nullptr || name == nullptr) return false;
  std::filesystem::path path = resolve_text_file(name);
  // A folder or a link is nothing to show.
  if (path.empty()) return false;
  std::optional<std::string> text = read_text_beneath(
      settings_.data_dir, path.lexically_relative(settings_.data_dir), kMaxPagedBytes);
  if (!text) return false;
  c->pager = Channel::Pager{split_lines(*text), 0, false};
  pager_next_page(current_);
  return true;
}

bool HostCore::text_file_busy() {
  const Channel* c = valid(current_);
  return c != nullptr && c->pager.has_value();
}

void HostCore::stop_text_file() {
  Channel* c = valid(current_);
  if (c != nullptr) c->pager.reset();
}

int32_t HostCore::open_text(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) {
    log_line(std::string("text file refused: ") + name);
    return 0;
  }
  bool writing = mode[0] == 'w';
  std::error_code ec;
  bool attachment = is_attachment_name(name);
  std::filesystem::path replaces;
  std::filesystem::path relative = path.lexically_relative(settings_.data_dir);
  if (writing) {
    if (attachment) {
      std::filesystem::create_directories(path.parent_path(), ec);
      // A new attachment: the mail that names it commits after this call.
      if (!cipher_->create(path) || !sync_folder_beneath(settings_.data_dir, relative)) return 0;
    } else {
      // Written aside and put in place on closing: a reader meanwhile, or
      // a crash, finds the old text whole.
      // What stands at the name must be a plain file reached without links
      // (or nothing): a link or a pipe there is refused, not replaced.
      if (std::filesystem::symlink_status(path, ec).type() !=
              std::filesystem::file_type::not_found &&
          !is_text_file_beneath(settings_.data_dir, relative)) {
        log_line(std::string("text file refused: ") + name);
        return 0;
      }
      replaces = path;
      path += ".new";
      if (!write_text_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir), {},
                              false, true)) {
        log_line(std::string("text file refused: ") + name);
        return 0;
      }
    }
  } else if (!is_text_file_beneath(settings_.data_dir,
                                   path.lexically_relative(settings_.data_dir))) {
    return 0;
  }
  return add_stream(path, writing, attachment, replaces);
}

int32_t HostCore::add_stream(const std::filesystem::path& path, bool writing, bool attachment,
                             const std::filesystem::path& replaces) {
  if (next_stream_ == INT32_MAX) return 0;
  int32_t handle = next_stream_++;
  auto stream = std::make_unique<Stream>();
  stream->channel = current_;
  stream->path = path;
  stream->writing = writing;
  stream->attachment = attachment;
  stream->replaces = replaces;
  streams_[handle] = std::move(stream);
  return handle;
}

int32_t HostCore::resume_text(const char* name, int64_t place) {
  if (name == nullptr) return 0;
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) return 0;
  bool attachment = is_attachment_name(name);
  // An attachment holds at least its magic; anything shorter is not one.
  if (attachment && place < 4) return 0;
  if (!cut_text_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir), place))
    return 0;
  return add_stream(path, true, attachment, {});
}

int64_t HostCore::text_place(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return -1;
  return text_size_beneath(settings_.data_dir,
                           it->second->path.lexically_relative(settings_.data_dir));
}

void HostCore::write_text(int32_t stream, std::string_view text) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return;
  const Stream& s = *it->second;
  if (s.attachment) {
    for (size_t at = 0; at < text.size(); at += mail::AttachmentCipher::kMaxChunk) {
      if (!cipher_->append(s.path, text.substr(at, mail::AttachmentCipher::kMaxChunk))) {
        log_line("an attachment line could not be written");
        return;
      }
    }
    return;
  }
  // A file written aside is synced once, when it goes into place; one
  // written in place is synced now, before the call commits.
  if (!write_text_beneath(settings_.data_dir, s.path.lexically_relative(settings_.data_dir), text,
                          true, s.replaces.empty())) {
    log_line("a text file line could not be written");
  }
}

void HostCore::finish_stream(const Stream& s) {
  if (!s.writing || s.replaces.empty()) return;
  if (!replace_text_beneath(settings_.data_dir, s.path.lexically_relative(settings_.data_dir),
                            s.replaces.lexically_relative(settings_.data_dir))) {
    log_line("a text file could not be put in place: " + s.replaces.filename().string());
  }
}

void HostCore::close_text(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  finish_stream(*it->second);
  streams_.erase(it);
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
  if (ch < 0) return false;
  other_ = channels_[static_cast<size_t>(ch)].account;
  notice_user_ = channels_[static_cast<size_t>(ch)].user_id;
  return true;
}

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
  Channel* c = valid(notice_target_);
  if (c == nullptr || !c->logged_on() || !same_id(c->user_id, notice_user_)) return false;
  if (current_ == -1) return false;
  call_notices_.emplace_back(notice_target_, notice_);
  return true;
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
