/*
 * Keeps the table of channels: a terminal takes a slot, a log-on fills it with the account, a
 * fresh record and a zeroed session, and freeing it empties the slot again. An index by user id is
 * kept in step with log-ons and frees. Sessions of other hosts are numbered after the local
 * channels and read from a fetched list, while local ones are published only when their shared
 * part changes. Several lookups answer from member buffers that the next lookup overwrites, so
 * callers must use a result before asking again.
 */
#include "core/channels.h"

#include <algorithm>
#include <climits>

#include "core/escapes.h"
#include "core/text_util.h"

namespace quindora::core {

Channels::Channels(int count, accounts::Accounts& accounts)
    : accounts_(accounts), channels_(static_cast<size_t>(count)) {}

// Takes the lowest slot without a terminal, or gives -1 when all are taken. The slot is reset
// first, so nothing of its last user remains, and its new attachment number tells it from earlier
// uses of the same slot.
int Channels::attach(Terminal* terminal) {
  for (int ch = 0; ch < size(); ++ch) {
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

bool Channels::log_on(int ch, std::string_view user_id) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || c->logged_on()) return false;
  std::optional<accounts::AccountBytes> record = accounts_.load(user_id);
  if (!record) return false;
  c->account = *record;
  c->account[accounts::kScreenLengthAt] =
      accounts::clamp_screen_length(c->account[accounts::kScreenLengthAt]);
  // The id comes from the stored record, not from what the caller passed, and must be set before
  // index_user(), which reads it from the channel.
  c->user_id = field_text(c->account.data(), accounts::kIdAt, host::kUserIdSize);
  index_user(ch, true);
  c->record = host::ChannelRecord();
  c->session.assign(static_cast<size_t>(session_size_), 0);
  return true;
}

void Channels::free(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  // Must come before the reset: index_user() finds the entry through the channel's user_id, which
  // the reset clears.
  index_user(ch, false);
  *c = Channel();
}

void Channels::index_user(int ch, bool on) {
  const std::string& id = channels_[static_cast<size_t>(ch)].user_id;
  if (id.empty()) return;
  auto it = on_line_.find(host::utf8::key_form(id));
  if (on) {
    if (it == on_line_.end())
      it = on_line_.emplace(host::utf8::key_form(id), std::vector<int>()).first;
    std::vector<int>& chs = it->second;
    // Kept sorted because one user may be on several channels: with 2 and 7 listed, adding 5 gives
    // 2, 5, 7, and channel_of() answers 2.
    chs.insert(std::lower_bound(chs.begin(), chs.end(), ch), ch);
    return;
  }
  if (it == on_line_.end()) return;
  std::erase(it->second, ch);
  // An id with no channels left is erased, so channel_of() can call front() on whatever it finds.
  if (it->second.empty()) on_line_.erase(it);
}

int Channels::channel_of(std::string_view user_id) const {
  if (user_id.empty()) return -1;
  auto it = on_line_.find(host::utf8::key_form(user_id));
  return it == on_line_.end() ? -1 : it->second.front();
}

void Channels::set_input_limit(int ch, int characters) {
  Channel* c = valid(ch);
  if (c == nullptr) return;
  c->input_limit = std::clamp(characters, 1, kMaxInputLimit);
  if (c->terminal != nullptr) c->terminal->set_input_limit(c->input_limit);
}

// ---- what the module sees --------------------------------------------------

host::ChannelRecord& Channels::scratch_record(int ch) {
  // Outside a channel's call the module gets a scratch record, never
  // another channel's; another host's channel, one that says whether it is
  // in the module.
  scratch_record_ = host::ChannelRecord();
  if (const SharedSession* s = elsewhere(ch); s != nullptr && s->in_module) {
    scratch_record_.module = module_number_;
  }
  return scratch_record_;
}

uint8_t* Channels::scratch_session() {
  scratch_session_.assign(static_cast<size_t>(session_size_), 0);
  return scratch_session_.data();
}

// Also sets other_ to the account belonging to the session returned. When the result is null,
// other_ keeps what it held before.
const uint8_t* Channels::session_of(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr) {
    auto* s = const_cast<SharedSession*>(elsewhere(ch));
    if (s == nullptr) return nullptr;
    std::optional<accounts::AccountBytes> record = accounts_.load(s->user_id);
    // An account that no longer loads zeroes other_, so the previous lookup's account is not taken
    // for this one.
    set_other_account(record ? &*record : nullptr);
    // Only the shared stretch came; the rest reads as zeros. A host of
    // another build may have sent a stretch of another size.
    std::vector<uint8_t>& full = elsewhere_session_;
    full.assign(static_cast<size_t>(session_size_), 0);
    size_t from = std::min(static_cast<size_t>(shared_offset_), full.size());
    // Bounded by what came, by the shared size and by the room left. With a session of 100 bytes,
    // offset 90, shared size 20 and 15 bytes received, 10 are copied.
    size_t size =
        std::min({s->bytes.size(), static_cast<size_t>(shared_size_), full.size() - from});
    if (size > 0) std::memcpy(full.data() + from, s->bytes.data(), size);
    return full.data();
  }
  if (!c->logged_on()) return nullptr;
  other_ = c->account;
  // A buffer of another size than session_size_ is replaced by zeros, its contents lost, so the
  // caller can always read session_size_ bytes.
  if (c->session.size() != static_cast<size_t>(session_size_)) {
    c->session.assign(static_cast<size_t>(session_size_), 0);
  }
  return c->session.data();
}

void Channels::set_other_account(const accounts::AccountBytes* account) {
  if (account == nullptr) {
    other_.fill(0);
  } else {
    other_ = *account;
  }
}

// ---- terminals -------------------------------------------------------------

std::string_view Channels::terminal_text(const Channel& c, std::string_view text) {
  // The result views crlf_ and lasts only until the next call. Without colour, the escapes are
  // stripped before the line ends are converted.
  std::string_view plain = text;
  if (!c.colour) {
    plain_.clear();
    strip_escapes_onto(text, &plain_);
    plain = plain_;
  }
  crlf_.clear();
  to_crlf_onto(plain, &crlf_);
  return crlf_;
}

void Channels::deliver_notice(int ch, std::string_view text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr || text.empty()) return;
  c->terminal->deliver_notice(terminal_text(*c, text));
}

// ---- the hosts sharing the database ----------------------------------------

void Channels::set_other_hosts(std::function<void(const std::vector<SharedSession>&)> publish,
                               std::function<std::vector<SharedSession>()> sessions) {
  publish_ = std::move(publish);
  sessions_ = std::move(sessions);
}

int Channels::count_with_others() {
  int here = size();
  if (!sessions_) return here;
  // Fetched only while no list is held. elsewhere() never fetches, so until this has run it finds
  // no channel of another host.
  if (!elsewhere_) elsewhere_ = sessions_();
  return here + static_cast<int>(std::min(elsewhere_->size(), static_cast<size_t>(INT_MAX - here)));
}

const SharedSession* Channels::elsewhere(int ch) const {
  int here = size();
  if (!elsewhere_ || ch < here || static_cast<size_t>(ch - here) >= elsewhere_->size()) {
    return nullptr;
  }
  // With 8 channels here, channel 10 is entry 2 of the list.
  return &(*elsewhere_)[static_cast<size_t>(ch - here)];
}

void Channels::publish(const std::vector<int>& called) {
  if (!publish_) return;
  if (published_.size() < channels_.size()) published_.resize(channels_.size());
  std::vector<SharedSession> changed;
  for (int ch : called) {
    const Channel* c = valid(ch);
    if (c == nullptr) continue;
    SharedSession now;
    now.channel = ch;
    bool shown = c->logged_on() && c->in_module && !c->session.empty();
    now.in_module = shown && c->record.module == module_number_;
    now.in_editor = shown && c->editor.has_value();
    // Outside both module and editor, the user id and bytes stay empty, so leaving counts as a
    // change and is published once.
    if (now.in_module || now.in_editor) {
      now.user_id = c->user_id;
      size_t from = std::min(static_cast<size_t>(shared_offset_), c->session.size());
      size_t size = std::min(static_cast<size_t>(shared_size_), c->session.size() - from);
      now.bytes.assign(c->session.begin() + static_cast<std::ptrdiff_t>(from),
                       c->session.begin() + static_cast<std::ptrdiff_t>(from + size));
    }
    SharedSession& was = published_[static_cast<size_t>(ch)];
    if (was.in_module == now.in_module && was.in_editor == now.in_editor &&
        was.user_id == now.user_id && was.bytes == now.bytes) {
      continue;
    }
    // Copied before the move below, which empties now.
    was = now;
    changed.push_back(std::move(now));
  }
  if (!changed.empty()) publish_(changed);
}

}  // namespace quindora::core
