/*
 * Builds the host's parts over one store, starts the module in a transaction, and then mostly
 * routes: work from outside goes down to the channel table, the call cycle, the notices and the
 * text streams, and what those parts report comes back up to the module or the shell. Users pass
 * through attach, log_on, enter_module and hang_up in that order. The parts share the channel
 * table and refer to each other, so open() makes them in a fixed order. Once shut_down_ is set,
 * new channels, module calls and cycles are refused.
 */
#include "core/host_core.h"

#include <algorithm>

#include "accounts/accounts.h"
#include "core/channels.h"
#include "core/notices.h"
#include "core/shipped_files.h"
#include "core/text_util.h"
#include "mail/attachment_cipher.h"
#include "mail/mail_store.h"

namespace quindora::core {

// ---- start and stop --------------------------------------------------------

HostCore::HostCore(HostSettings settings) : settings_(std::move(settings)) {
  // With no path yet; open() opens it again on audit.log once the data folder exists.
  log_.open({}, settings_.keep_log_lines);
  log_.set_clock(settings_.clock);
}

HostCore::~HostCore() {
  // The owner's hooks may be gone already; what is held is synced here.
  if (calls_) calls_->drop_hooks();
  // A module that registered no input handler gets no shutdown call. Its context is destroyed only
  // afterwards, since the handlers run in shutdown() still use it.
  if (!shut_down_ && module_.input != nullptr) shutdown();
  if (module_context_ != nullptr) settings_.module.destroy(module_context_);
}

// Gives a started core or null, with the reason in *error when the caller passed one. A core that
// fails half way is destroyed here, possibly before calls_ or channels_ exist, so its destructor
// must not run shutdown().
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
  // A setting of 0 becomes 1 channel and 50000 becomes 20000.
  settings_.channels = std::clamp(settings_.channels, 1, kMaxChannels);
  if (settings_.share_dir.empty()) settings_.share_dir = shipped_dir();
  std::error_code ec;
  std::filesystem::create_directories(settings_.data_dir, ec);
  if (ec) {
    *error = "cannot create the data folder " + settings_.data_dir.string() + ": " + ec.message();
    return false;
  }
  log_.open(settings_.data_dir / "audit.log", settings_.keep_log_lines);
  std::string store_error;
  store_ = settings_.read_only
               ? store::open_store_reader(settings_.data_dir / "quindora.db", &store_error)
               : store::open_store(settings_.data_dir / "quindora.db", settings_.postgresql,
                                   &store_error);
  if (!store_) {
    *error = "cannot open the store: " + store_error;
    return false;
  }
  accounts_ = accounts::Accounts::open(*store_, &store_error);
  // Mail is opened only when the accounts were, so the one test of mail_ covers both, and
  // store_error holds the message of whichever failed.
  if (accounts_) mail_ = mail::MailStore::open(*store_, &store_error);
  if (!mail_) {
    *error = "cannot open the store: " + store_error;
    return false;
  }
  std::filesystem::path key_path = settings_.attachment_key.empty()
                                       ? settings_.data_dir / "attachment.key"
                                       : settings_.attachment_key;
  std::string key_error;
  // The key is needed even by a read-only core: without it the start fails.
  std::optional<mail::AttachmentCipher::Key> key =
      mail::AttachmentCipher::load_or_create_key(key_path, &key_error);
  if (!key) {
    *error = "attachment key " + key_path.string() + ": " + key_error;
    return false;
  }
  cipher_ = std::make_unique<mail::AttachmentCipher>(*key);
  channels_ = std::make_unique<Channels>(settings_.channels, *accounts_);
  CallCycle::Listener& call_ends = *this;
  TextStreams::PagerEnds& pager_ends = *this;
  // The call cycle comes before the notices and texts because both take a reference to it. It gets
  // no reference to them and reaches them through this core as its listener, so no call may run
  // until all three exist.
  calls_ = std::make_unique<CallCycle>(*store_, *mail_, *channels_, log_, call_ends);
  notices_ = std::make_unique<Notices>(*channels_, *calls_, log_);
  texts_ = std::make_unique<TextStreams>(settings_.data_dir, *store_, *cipher_, *channels_, *calls_,
                                         log_, pager_ends);
  if (settings_.read_only) {
    shut_down_ = true;  // takes no calls
    return true;
  }
  return start_module(error);
}

bool HostCore::start_module(std::string* error) {
  const host::ModuleEntry& entry = settings_.module;
  if (!entry.complete()) {
    *error = "no module to run";
    return false;
  }
  // The module's state is made before the transaction opens; only entry.start() runs inside it.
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
  // Errors are gathered rather than returned one at a time, so the caller sees them all in one
  // text, a line each, and the log gets each as its own line.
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
  // Users go first, so that the module's hangup handler has run for everyone logged on before its
  // shutdown handler does. The flag is set last, and a second shutdown() then returns at once.
  for (int ch = 0; ch < channels_->size(); ++ch) {
    if (attached(ch)) hang_up(ch);
  }
  if (module_.shutdown != nullptr) host_call(-1, 0, [&] { module_.shutdown(module_.context); });
  // The goodbyes go out on disk, whatever the sync thread still has to do.
  calls_->release_all();
  shut_down_ = true;
}

void HostCore::set_shell(Shell* shell) {
  shell_ = shell;
}

void HostCore::set_clock(std::function<std::time_t()> clock) {
  settings_.clock = clock;
  log_.set_clock(std::move(clock));
}

// ---- driving ---------------------------------------------------------------

int HostCore::attach(Terminal* terminal) {
  if (terminal == nullptr || shut_down_) return -1;
  int ch = channels_->attach(terminal);
  // Nothing the call cycle, notices or text streams kept for an earlier user of this number may
  // reach the new one.
  if (ch >= 0) forget_channel(ch);
  return ch;
}

bool HostCore::log_on(int ch, std::string_view user_id) {
  return channels_->log_on(ch, user_id);
}

bool HostCore::enter_module(int ch) {
  Channel* c = channels_->valid(ch);
  if (c == nullptr || !c->logged_on() || c->in_module || shut_down_) return false;
  // The record and session are made ready before the first call, which has empty input. The
  // session must be exactly session_size() bytes, or the channel table would hand the module a
  // scratch one instead.
  c->in_module = true;
  c->record.module = channels_->module_number();
  c->record.substate = 0;
  c->record.option = 0;
  c->record.flags = 0;
  c->session.assign(static_cast<size_t>(channels_->session_size()), 0);
  notices_->stop_statuses(ch);  // none from before is due
  call_input(ch, "");
  return true;
}

void HostCore::hang_up(int ch) {
  const Channel* c = channels_->valid(ch);
  if (c == nullptr || c->terminal == nullptr) return;
  // The module's handler runs for every user who hangs up, in the mall or
  // not: it deletes the user's cart lines either way.
  if (c->logged_on() && module_.hangup != nullptr) {
    // Runs while the channel still has its user, record and session; free() below takes them away.
    // A user who is not logged on gets no such call.
    host_call(ch, 0, [&] { module_.hangup(module_.context); });
  }
  // What the user wrote before hanging up is kept, as a close keeps it.
  texts_->close_all(ch);
  channels_->free(ch);
  forget_channel(ch);
}

void HostCore::forget_channel(int ch) {
  calls_->forget(ch);
  notices_->forget(ch);
  texts_->forget(ch);
}

bool HostCore::delete_account(std::string_view user_id,
                              const std::function<bool(const std::string&)>& also) {
  // An account in use on a channel here is refused, as is one that does not load.
  if (shut_down_ || channel_of(user_id) >= 0) return false;
  std::optional<accounts::AccountBytes> record = accounts_->load(user_id);
  if (!record) return false;
  // The id as the account record holds it, not as the caller typed it, goes to the module, the
  // mail and the removal.
  std::string id = field_text(record->data(), accounts::kIdAt, host::kUserIdSize);
  bool removed = false;
  auto body = [&] {
    if (module_.account_deleted != nullptr) module_.account_deleted(module_.context, id.c_str());
    // An account made later with the same id must not find this one's mail.
    removed = (!also || also(id)) && mail_->remove_all(id) && accounts_->remove(id);
    // The steps stop at the first that fails, and the rollback takes back what the earlier ones
    // and the module's handler wrote.
    if (!removed) store_->rollback();
  };
  // A call cannot be started inside another, so within one the body simply joins it.
  if (calls_->in_call()) {
    body();
  } else {
    host_call(-1, 0, body);
  }
  // A call that did not commit removed nothing.
  return removed && !accounts_->exists(id);
}

bool HostCore::module_call(const std::function<void()>& body) {
  if (shut_down_) return false;
  // Inside a call already (a sysop's request, say): part of that call.
  if (calls_->in_call()) return body(), true;
  return calls_->run(-1, 0, body);
}

void HostCore::sysop_call(const std::function<void()>& body,
                          std::function<void(bool kept)> released) {
  if (shut_down_) {
    // The caller still hears back when no call can run, and does so before this returns.
    released(false);
    return;
  }
  calls_->run(-1, 0, body, std::move(released));
}

int HostCore::finish_left_over(std::string_view user_id) {
  if (shut_down_ || settings_.module.finish_left_over == nullptr) return 0;
  std::string id(user_id);
  // Stays -1 when the body never gets to run, so a failure differs from 0, which means there was
  // nothing to finish or no handler for it.
  int found = -1;
  host_call(-1, 0, [&] {
    int n = settings_.module.finish_left_over(module_context_, id.c_str());
    // Its host is gone: so is its row in the on-line table.
    bool gone = store_->presence_table().logged_off(id);
    found = gone && store_->call_failure().empty() ? n : -1;
  });
  return found;
}

bool HostCore::set_group_commit(GroupCommit hooks) {
  return calls_->set_group_commit(std::move(hooks));
}

void HostCore::set_other_hosts(OtherHosts hooks) {
  // The hooks are split by use: sessions belong to the channel table, user look-up and notices to
  // Notices.
  channels_->set_other_hosts(std::move(hooks.publish), std::move(hooks.sessions));
  notices_->set_other_hosts(std::move(hooks.on_line), std::move(hooks.notice));
}

bool HostCore::notice_from_other_host(std::string_view user_id, std::string text) {
  return notices_->from_other_host(user_id, std::move(text));
}

bool HostCore::sync_durable() {
  return calls_->sync_durable();
}

void HostCore::end_batch() {
  calls_->end_batch();
}

void HostCore::batch_durable(uint64_t batch) {
  calls_->batch_durable(batch);
}

void HostCore::output_written(int ch) {
  notices_->output_written(ch);
}

int HostCore::run_cycle(int max_events) {
  if (shut_down_) return 0;
  // Notices picks which statuses are due; the calls themselves are made here, through the function
  // passed in.
  return notices_->run_cycle(max_events, [this](int ch, int code) { call_status(ch, code); });
}

bool HostCore::events_due() const {
  return notices_->events_due();
}

bool HostCore::output_held(int ch) const {
  return calls_->output_held(ch);
}

void HostCore::write(int ch, std::string_view text) {
  calls_->deliver(ch, text);
}

void HostCore::host_notice(int ch, std::string text) {
  notices_->host_notice(ch, std::move(text));
}

void HostCore::page_text(int ch, std::string text) {
  texts_->page_text(ch, std::move(text));
}

void HostCore::set_screen_length(int ch, int lines) {
  if (Channel* c = channels_->valid(ch)) {
    // Changes the channel's copy of the account only; nothing is saved to the store here.
    c->account[accounts::kScreenLengthAt] = accounts::clamp_screen_length(lines);
  }
}

void HostCore::set_screen_width(int ch, int columns) {
  Channel* c = channels_->valid(ch);
  if (c == nullptr || columns <= 0) return;
  c->columns = std::min(columns, 1000);
  // An open editor wraps one column short of the edge: a width of 80 gives it 79, and 5000 is
  // first cut to 1000 and gives 999. Zero or less changes nothing.
  if (c->editor) c->editor->editor->set_width(c->columns - 1);
}

int HostCore::screen_width(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr ? c->columns : 80;
}

void HostCore::set_card_data_allowed(int ch, bool allowed) {
  if (Channel* c = channels_->valid(ch)) c->card_data = allowed;
}

void HostCore::set_colour(int ch, bool on) {
  if (Channel* c = channels_->valid(ch)) c->colour = on;
}

bool HostCore::colour(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr && c->colour;
}

// ---- what the parts tell ---------------------------------------------------

void HostCore::call_began() {
  // Each call starts from the module's own message file, whatever an earlier call selected; a
  // negative number means there is none to go back to.
  if (module_messages_ >= 0) selected_messages_ = module_messages_;
}

void HostCore::left_module(int ch) {
  Channel& c = *channels_->valid(ch);
  c.in_module = false;
  c.record.module = 0;
  // Statuses and texts are settled before the shell hears of it, so it takes over a channel with
  // none of the module's business left.
  notices_->stop_statuses(ch);
  texts_->left_module(ch);
  if (shell_ != nullptr) shell_->left_module(ch);
}

void HostCore::notice_released(int ch, std::string text) {
  notices_->host_notice(ch, std::move(text));
}

void HostCore::notice_for_other_host(std::string_view user_id, std::string_view text) {
  notices_->pass_on(user_id, text);
}

void HostCore::call_released(int ch) {
  notices_->call_released(ch);
}

std::optional<TextStreams::Pager> HostCore::pager_of(int ch) const {
  return texts_->pager_of(ch);
}

// The pager lives in the text streams, not in the channel table, so a channel's pager is put back
// through here.
void HostCore::put_back_pager(int ch, std::optional<TextStreams::Pager> pager) {
  texts_->put_back_pager(ch, std::move(pager));
}

bool HostCore::notifies_drained(int ch) const {
  return notices_->notifies_drained(ch);
}

void HostCore::notify_drained_again(int ch, bool on) {
  notices_->notify_output_drained(ch, on);
}

// Whoever started the pager is told of its end. When that was the module and the user has left it
// meanwhile, nobody is.
void HostCore::pager_ended(int ch, bool for_shell) {
  if (for_shell) {
    if (shell_ != nullptr) shell_->paging_done(ch);
  } else if (in_module(ch)) {
    // The module learns of the end at its next cycle status.
    notices_->inject_status(ch, host::kStatusCycle);
  }
}

// ---- inspection ------------------------------------------------------------

bool HostCore::attached(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr && c->terminal != nullptr;
}

// Empty both for a number out of range and for a channel where nobody is logged on.
std::string HostCore::user_of(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr ? c->user_id : std::string();
}

int HostCore::channel_of(std::string_view user_id) const {
  return channels_->channel_of(user_id);
}

bool HostCore::in_module(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr && c->in_module;
}

bool HostCore::in_editor(int ch) const {
  const Channel* c = channels_->valid(ch);
  return c != nullptr && c->editor.has_value();
}

bool HostCore::paging(int ch) const {
  return texts_->paging(ch);
}

int HostCore::input_limit(int ch) const {
  const Channel* c = channels_->valid(ch);
  // No real channel has 0, as set_input_limit() keeps limits at 1 or more.
  return c != nullptr ? c->input_limit : 0;
}

const std::vector<std::string>& HostCore::log_lines() const {
  return log_.lines();
}

uint16_t HostCore::module_number() const {
  // The channel table does not exist until open() has got past the store and the key; until then
  // the answer is 0.
  return channels_ ? channels_->module_number() : 0;
}

int HostCore::session_size() const {
  return channels_ ? channels_->session_size() : 0;
}

std::filesystem::path HostCore::resolve_text_file(std::string_view name) const {
  return texts_->resolve(name);
}

std::optional<std::string> HostCore::read_text_file(std::string_view name) const {
  return texts_->read(name);
}

}  // namespace quindora::core
