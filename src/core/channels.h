// The channel table: who sits at each channel, where they are (host menu,
// module, text entry), the record and session the module keeps for them,
// the index of logged-on users, and the sessions of the hosts that share
// the database. Other parts keep their own per-channel state and read this
// table (the call cycle also puts a channel's record, session and text
// entry back after a call that did not commit); only the host core
// attaches and frees channels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/accounts.h"
#include "core/other_hosts.h"
#include "core/terminal.h"
#include "editor/line_editor.h"
#include "host/channel_services.h"

namespace quindora::core {

// The users' channels and those of connections still logging in.
inline constexpr int kMaxChannels = 20000;
inline constexpr int kDefaultInputLimit = 127;
inline constexpr int kMaxInputLimit = 1024;

struct Channel {
  Terminal* terminal = nullptr;
  std::string user_id;  // empty: nobody logged on
  accounts::AccountBytes account{};
  host::ChannelRecord record;
  std::vector<uint8_t> session;
  bool in_module = false;
  int input_limit = kDefaultInputLimit;
  bool card_data = true;  // card data may be typed or shown here
  bool colour = false;    // escape sequences reach the terminal
  int columns = 80;       // the terminal's width, for the editor's wrap
  // Which attachment of the channel this is, so that output held for one
  // user never reaches the next user of the channel.
  uint64_t attachment = 0;

  // Text entry the module started; the channel is the editor's until its
  // completion runs.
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

class Channels {
 public:
  // `count` channels, none attached; accounts are loaded from `accounts`.
  Channels(int count, accounts::Accounts& accounts);
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  int size() const { return static_cast<int>(channels_.size()); }
  // The channel, null when ch is out of range (attached or not).
  Channel* valid(int ch) {
    return ch >= 0 && ch < size() ? &channels_[static_cast<size_t>(ch)] : nullptr;
  }
  const Channel* valid(int ch) const {
    return ch >= 0 && ch < size() ? &channels_[static_cast<size_t>(ch)] : nullptr;
  }

  // A fresh channel, the lowest free, for the terminal, with an attachment
  // number never given before; -1 when all are taken.
  int attach(Terminal* terminal);
  // Puts the user on the attached channel with their account, a zero
  // record and session. False when the channel has a user or there is no
  // such account.
  bool log_on(int ch, std::string_view user_id);
  // The channel is free and as new; its user is off line.
  void free(int ch);
  // The channel the user is on, -1 when off line (ids case-insensitive;
  // the lowest when on several).
  int channel_of(std::string_view user_id) const;
  // The longest line the channel takes, clamped to 1..kMaxInputLimit and
  // passed on to its terminal.
  void set_input_limit(int ch, int characters);

  // The module's number and session size, as it declared them.
  void set_module_number(uint16_t number) { module_number_ = number; }
  uint16_t module_number() const { return module_number_; }
  void set_session_size(int bytes) { session_size_ = bytes; }
  // The stretch of a session other hosts see: never the whole record,
  // which holds card data during checkout.
  void set_shared_session(int offset, int bytes) {
    shared_offset_ = offset;
    shared_size_ = bytes;
  }
  int session_size() const { return session_size_; }

  // ---- what the module sees; `ch` out of range gives scratch copies ----
  // The channel's record; another host's channel gets a scratch one that
  // says whether it is in the module.
  host::ChannelRecord& record(int ch) {
    Channel* c = valid(ch);
    return c != nullptr ? c->record : scratch_record(ch);
  }
  const uint8_t* account(int ch) const {
    const Channel* c = valid(ch);
    return c != nullptr ? c->account.data() : empty_account_.data();
  }
  uint8_t* session(int ch) {
    Channel* c = valid(ch);
    if (c != nullptr && c->session.size() == static_cast<size_t>(session_size_)) {
      return c->session.data();
    }
    return scratch_session();
  }
  // Another channel's session (here or at another host) with its account
  // loaded as the other account; null when nobody is on it.
  const uint8_t* session_of(int ch);
  // The account of another user the module last looked at.
  const uint8_t* other_account() const { return other_.data(); }
  // Makes `account` (null: none, all zero) the other account.
  void set_other_account(const accounts::AccountBytes* account);

  // ---- terminals ----
  // The text as the channel's terminal takes it: CR LF line ends, no
  // escapes unless it shows colour. Valid until the next use.
  std::string_view terminal_text(const Channel& c, std::string_view text);
  // Hands non-empty text to the channel's terminal, if attached.
  void deliver(int ch, std::string_view text) {
    Channel* c = valid(ch);
    if (c != nullptr && c->terminal != nullptr && !text.empty()) {
      c->terminal->deliver(terminal_text(*c, text));
    }
  }
  void deliver_notice(int ch, std::string_view text);

  // ---- the hosts sharing the database ----
  void set_other_hosts(std::function<void(const std::vector<SharedSession>&)> publish,
                       std::function<std::vector<SharedSession>()> sessions);
  // This host's channels and then those the other hosts published, fetched
  // once until forget_others().
  int count_with_others();
  // What the other hosts show is fetched again when next asked (at the
  // start of every call).
  void forget_others() { elsewhere_.reset(); }
  // The other host's channel numbered ch beyond ours; null when none.
  const SharedSession* elsewhere(int ch) const;
  bool publishes() const { return static_cast<bool>(publish_); }
  // Tells the other hosts of those of `called` whose session in the
  // module or text entry differs from what they were last shown.
  void publish(const std::vector<int>& called);

 private:
  void index_user(int ch, bool on);
  // What the module gets for a channel that is not one of ours (another
  // host's, or none), and for a session of the wrong size.
  host::ChannelRecord& scratch_record(int ch);
  uint8_t* scratch_session();

  accounts::Accounts& accounts_;
  std::vector<Channel> channels_;
  // The channels each user is logged on at (by the id's key form, in
  // channel order), so that finding a user's channel scans none.
  std::unordered_map<std::string, std::vector<int>> on_line_;
  uint64_t next_attachment_ = 1;
  uint16_t module_number_ = 0;
  int session_size_ = 0;
  int shared_offset_ = 0;
  int shared_size_ = 0;
  std::vector<uint8_t> elsewhere_session_;  // another host's channel, for session_of()

  std::array<uint8_t, host::kAccountRecordSize> other_{};
  // What the module gets when it asks outside a channel's call.
  host::ChannelRecord scratch_record_;
  std::vector<uint8_t> scratch_session_;
  std::array<uint8_t, host::kAccountRecordSize> empty_account_{};
  // Reused buffers: terminal_text runs for every piece of output.
  std::string plain_;
  std::string crlf_;

  std::function<void(const std::vector<SharedSession>&)> publish_;
  std::function<std::vector<SharedSession>()> sessions_;
  // What the other hosts were last shown of each channel here, and what
  // they show.
  std::vector<SharedSession> published_;
  std::optional<std::vector<SharedSession>> elsewhere_;
};

}  // namespace quindora::core
