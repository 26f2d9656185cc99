// The host core: what the mall module and the serving host talk to. It
// owns the module and calls it for one channel at a time; each call is one
// transaction whose output waits until it is on disk (see call_cycle.h).
//
// A facade over parts with one job each, which it holds and wires:
// channels.h (who is where), call_cycle.h (calls, batches and the release
// of their output), notices.h (status events and notices), text_streams.h
// (text files and the pager), audit_log.h. What is its own: the module's
// binding and messages (host_module_setup.cpp), the typed line and the
// editor (host_input.cpp), accounts and mail for the module
// (host_services.cpp, with the forwards of what the module calls), and
// start, stop and the owner's driving (host_core.cpp).
//
// Single-threaded: the owner (server event loop or test host) drives it.
#pragma once

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/audit_log.h"
#include "core/call_cycle.h"
#include "core/host_settings.h"
#include "core/input_line.h"
#include "core/message_file.h"
#include "core/metrics.h"
#include "core/other_hosts.h"
#include "core/terminal.h"
#include "core/text_streams.h"
#include "host/channel_services.h"
#include "store/store.h"

namespace quindora::accounts {
class Accounts;
}
namespace quindora::mail {
class AttachmentCipher;
class MailStore;
}  // namespace quindora::mail

namespace quindora::core {

class Channels;
class Notices;

class HostCore final : public host::ChannelServices,
                       private CallCycle::Listener,
                       private TextStreams::PagerEnds {
 public:
  // Opens the store <data_dir>/quindora.db, binds the module and runs its
  // start-up routine inside one transaction. Null, with *error naming what
  // failed (a missing message, a conversion that does not fit, a store that
  // cannot open), when start-up fails.
  static std::unique_ptr<HostCore> start(HostSettings settings, std::string* error);
  ~HostCore() override;
  HostCore(const HostCore&) = delete;
  HostCore& operator=(const HostCore&) = delete;

  // ---- driving, for the server and the test host ------------------------

  // Lines of channels outside the module, editor and pager go to `shell`
  // (may be null: they are dropped).
  void set_shell(Shell* shell);
  // Gives the terminal the lowest free channel; -1 when all are taken. The
  // terminal must stay alive until hang_up(ch) (the destructor hangs up
  // every channel still attached).
  int attach(Terminal* terminal);
  // Puts the user on the channel at the host menu. False when the channel is
  // not attached or has a user, or there is no such account.
  bool log_on(int ch, std::string_view user_id);
  // Takes the logged-on user into the module: module number set, substate
  // 0, session zero-filled, then the input handler on an empty line. False
  // when the channel has no user or is already in the module.
  bool enter_module(int ch);
  // One typed line of the channel. In the module it is one input call; in
  // the editor it goes to the editor; at a pager prompt an empty line shows
  // the next page; otherwise it goes to the shell. Cut to the input limit.
  void line(int ch, std::string_view text);
  // Group commit: `end_pass` is asked once when a batch opens, to have
  // end_batch() run at the end of the owner's pass; `sync(batch)` is asked
  // for each committed batch that wrote, to make the store's log durable
  // (sync_durable(), on any thread) and then call batch_durable(batch)
  // from the owner's thread. Empty hooks: every call commits, synced, on
  // its own and its output goes out at once (what is held is put on disk
  // and released first). False when the store cannot defer its syncs.
  using GroupCommit = core::GroupCommit;
  bool set_group_commit(GroupCommit hooks);
  // Hosts that share this host's database (see other_hosts.h). Empty
  // hooks: this host is the only one.
  using SharedSession = core::SharedSession;
  using OtherHosts = core::OtherHosts;
  void set_other_hosts(OtherHosts hooks);
  // A notice another host passed on: shown to the user when on line here
  // (held while they type, as every notice). False when they are not.
  bool notice_from_other_host(std::string_view user_id, std::string text);
  // Puts the store's log on disk: what a batch needs before its output
  // goes out.
  // Safe from another thread while the owner goes on. False when the disk
  // refused any of it.
  [[nodiscard]] bool sync_durable();
  // Commits the open batch and asks for its sync; a batch that wrote
  // nothing goes out as soon as the batches before it have.
  void end_batch();
  // Every batch up to `batch` is on disk: their output and notices go out,
  // in order.
  void batch_durable(uint64_t batch);
  // The terminal has written everything delivered (see Terminal).
  void output_written(int ch);
  // Delivers the status events due when it was called, channel by channel,
  // at most `max_events`: status 5 after drained output while notify is on,
  // status 240 after inject_status or when a pager ended. Returns how many
  // ran.
  int run_cycle(int max_events = INT_MAX);
  // Whether run_cycle would deliver anything now.
  bool events_due() const;
  // Whether output of the channel's calls waits for its batch's sync.
  bool output_held(int ch) const;
  // The user has gone: the module's hang-up handler for every logged-on
  // user (in the module or not: it tells by the channel's module number),
  // open text streams closed, the channel freed.
  void hang_up(int ch);
  // Deletes the account with its keys, password and mail after the module's
  // account-deletion handler, in one call; `also` (given the id as stored)
  // runs in the same call, and its false rolls everything back. False when
  // there is no such account, the user is on line or the call did not
  // commit.
  // Inside a call (a sysop's, say) it is part of that call instead.
  bool delete_account(std::string_view user_id,
                      const std::function<bool(const std::string&)>& also = {});
  // Runs `body` as one call of the module for no channel, in one
  // transaction: for the host's own look at the module's records through
  // the entry's functions that ask for a call. A call run again (it met
  // another host's transaction) runs `body` again from its start. Inside a
  // call, `body` is part of that call. False when the host has shut down or
  // the call was undone.
  bool module_call(const std::function<void()>& body);
  // Runs `body` as one call for no channel (the sysop's command, say): it
  // joins the open batch as a user's call does, and is kept or undone by
  // the same rule. `released(kept)` is told true once the call's batch is
  // on disk, false as soon as the call or its batch was undone (or the
  // host has shut down), so that what the body found is answered only
  // once it lasts.
  void sysop_call(const std::function<void()>& body, std::function<void(bool kept)> released);
  // For a user who was on line at another host of the shared store that
  // ended without hanging them up: in one call, the module finishes the
  // order form they were writing and empties their cart. How much it found
  // (0: nothing was left), -1 when the call failed; a caller that wants the
  // work committed runs it again until it answers 0.
  int finish_left_over(std::string_view user_id);
  // The module's shutdown handler, once; the host takes no calls after it.
  void shutdown();

  // Output of the host's own dialogue (shell), delivered at once outside any
  // module call, "\r" and "\n" becoming CR LF.
  void write(int ch, std::string_view text);
  // A notice from the host itself (new mail, the sysop's broadcast) for the
  // logged-on user on the channel: shown now, or as soon as the line being
  // typed is finished, so that it never breaks into it.
  void host_notice(int ch, std::string text);
  // Pages `text` on the channel by its screen length, for the shell; the
  // shell's paging_done follows its end.
  void page_text(int ch, std::string text);
  // The terminal's screen length (e.g. from the window size), clamped to
  // 16..255, into the channel's copy of the account record.
  void set_screen_length(int ch, int lines);
  // The terminal's screen width in columns (80 until told); the line
  // editors of the channel wrap their lines to fit it.
  void set_screen_width(int ch, int columns);
  int screen_width(int ch) const;
  // Whether card data may be typed on or shown to the channel (true until
  // said otherwise; hanging up forgets it).
  void set_card_data_allowed(int ch, bool allowed);
  // As set_card_data_allowed() left it; false for a channel not attached.
  bool card_data_allowed(int ch) const;
  // Colour on: output reaches the terminal as it is; off (the start of
  // every channel): with every escape sequence taken out.
  void set_colour(int ch, bool on);
  bool colour(int ch) const;
  // Replaces the clock behind today(), time_now() and the log's stamps.
  void set_clock(std::function<std::time_t()> clock);

  // ---- inspection -------------------------------------------------------

  bool attached(int ch) const;
  // The user id on the channel; empty when none.
  std::string user_of(int ch) const;
  // The channel the user is on, -1 when off line (ids case-insensitive).
  int channel_of(std::string_view user_id) const;
  bool in_module(int ch) const;
  bool in_editor(int ch) const;
  bool paging(int ch) const;
  int input_limit(int ch) const;
  // Lines of the audit log written since start, without their time stamps
  // (only with HostSettings::keep_log_lines).
  const std::vector<std::string>& log_lines() const;
  // Module number given by register_module (0 before).
  uint16_t module_number() const;
  // The module's state the entry's create made for this host, to pass to
  // the entry's other functions; null when start-up never made one.
  void* module_context() const { return module_context_; }
  int session_size() const;

  store::Store& store() { return *store_; }
  accounts::Accounts& accounts() { return *accounts_; }
  mail::MailStore& mail() { return *mail_; }
  const HostSettings& settings() const { return settings_; }
  // Reads every message file the module opened again, the module's own
  // from `module_file` when that is not empty (a changed setting), and
  // uses them from the next call on. All or nothing: when any fails its
  // check, false with one error per problem, and the old texts stay.
  // Between calls only (at the owner's turn, never inside one).
  bool reload_messages(const std::filesystem::path& module_file, std::vector<std::string>* errors);
  // Where the module's own message file was read from; empty before.
  std::filesystem::path module_message_file() const;
  // Absolute path of a text file name as the module forms it, resolved
  // inside the data folder; empty when the name is refused.
  std::filesystem::path resolve_text_file(std::string_view name) const;
  // The text of a file in the data folder, order attachments decrypted;
  // nothing when the name is refused, the file is missing or does not
  // decrypt.
  std::optional<std::string> read_text_file(std::string_view name) const;

  // ---- host::ChannelServices --------------------------------------------
  int channel() const override;
  int channel_count() const override;
  int screen_width() const override;
  host::ChannelRecord& channel_state() override;
  host::ChannelRecord& channel_record(int ch) override;
  const uint8_t* account() const override;
  const uint8_t* other_account() const override;
  uint8_t* session() override;
  const uint8_t* session_of(int ch) override;

  void begin_command() override;
  bool end_of_commands() override;
  char next_char() override;
  char peek_char() override;
  int next_number() override;
  int32_t next_long() override;
  char next_yes_no() override;
  const char* next_word_text() override;
  const char* rest_of_input() override;
  const std::string& input_line() const override;
  int word_count() const override;
  void replace_input(std::string_view line) override;
  int input_cursor() const override;
  void set_input_cursor(int cursor) override;

  void say(int number, std::initializer_list<host::Arg> args = {}) override;
  std::string& output() override;
  void append_output(std::string_view text) override;
  void discard_output() override;
  void flush_output(int ch) override;
  void discard_channel_output(int ch) override;

  void set_input_limit(int ch, int characters) override;
  void notify_output_drained(int ch, bool on) override;
  void inject_status(int ch, int code) override;
  int status_code() const override;
  int default_status() override;

  std::string string_option(int n) override;
  int number_option(int n, int min, int max) override;
  bool yes_no_option(int n) override;
  bool sole_host() const override;
  bool call_failed() const override;
  std::string module_description(const char* file_name) override;
  uint16_t register_module(const host::ModuleRecord& record) override;
  void declare_session_size(int bytes) override;
  void declare_shared_session(int offset, int bytes) override;
  int open_messages(const char* file_name, host::MessageCatalogue catalogue) override;
  void close_messages(int handle) override;
  void select_messages(int handle) override;

  bool has_key(const char* key_name) override;
  int find_account(const char* text) override;
  const char* found_account() const override;
  host::FileHandle account_file() override;
  bool in_editor_with(int ch, host::EditorDone done) override;
  void return_to_host_menu() override;

  bool show_text_file(const char* name) override;
  bool text_file_busy() override;
  void stop_text_file() override;
  void page_output(bool last) override;
  int32_t open_text(const char* name, const char* mode) override;
  void write_text(int32_t stream, std::string_view text) override;
  void close_text(int32_t stream) override;
  int32_t resume_text(const char* name, int64_t place) override;
  int64_t text_place(int32_t stream) override;

  void start_editor(int text_size, char* text, int topic_size, char* topic, host::EditorDone done,
                    int mode) override;

  host::MailCounters& mail_counters() override;
  void post_mail(const uint8_t* header, const char* recipient) override;
  void mail_done() override;
  void clean_text(char* text) override;
  bool user_online(const char* user_id) override;
  void prepare_notice(int number, std::initializer_list<host::Arg> args = {}) override;
  bool send_notice() override;

  bool card_data_allowed() override;

  uint16_t today() override;
  uint16_t time_now() override;
  // Inside a call the line waits for the call's end: a try that is run
  // again (it met another host's transaction) leaves no line.
  void log_line(std::string_view line) override;
  // Calls run again since the start, after meeting another transaction.
  int64_t reruns() const { return static_cast<int64_t>(metrics().call_reruns.load()); }

 private:
  // What the parts tell the core, which passes it on to the part concerned.
  void call_began() override;
  void left_module(int ch) override;
  void notice_released(int ch, std::string text) override;
  void notice_for_other_host(std::string_view user_id, std::string_view text) override;
  void call_released(int ch) override;
  bool notifies_drained(int ch) const override;
  void notify_drained_again(int ch, bool on) override;
  std::optional<TextStreams::Pager> pager_of(int ch) const override;
  void put_back_pager(int ch, std::optional<TextStreams::Pager> pager) override;
  void pager_ended(int ch, bool for_shell) override;

  explicit HostCore(HostSettings settings);
  bool open(std::string* error);
  // Binds the module and runs its start-up routine in one transaction.
  bool start_module(std::string* error);
  // The parts' own state of the channel is as new.
  void forget_channel(int ch);
  // Runs `body` as one call of the module for channel ch (-1: no channel);
  // each run of it starts with the module's messages selected.
  void host_call(int ch, int status, const std::function<void()>& body);
  void call_input(int ch, std::string_view text);
  void call_status(int ch, int code);
  void editor_line(int ch, std::string_view text);
  // The message's text in the selected file; empty (and logged) when it
  // cannot be had.
  std::string format_message(int number, std::initializer_list<host::Arg> args);
  // The selected message file; null (and logged) when there is none.
  const MessageFile* selected_file(int number) {
    if (selected_messages_ >= 0 && static_cast<size_t>(selected_messages_) < messages_.size() &&
        messages_[static_cast<size_t>(selected_messages_)]) {
      return &*messages_[static_cast<size_t>(selected_messages_)];
    }
    return no_file(number);
  }
  const MessageFile* no_file(int number);

  HostSettings settings_;
  AuditLog log_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<accounts::Accounts> accounts_;
  std::unique_ptr<mail::MailStore> mail_;
  std::unique_ptr<mail::AttachmentCipher> cipher_;
  // The parts, made once the store is open (none when start-up failed
  // before), in the order they depend on each other.
  std::unique_ptr<Channels> channels_;
  std::unique_ptr<CallCycle> calls_;
  std::unique_ptr<Notices> notices_;
  std::unique_ptr<TextStreams> texts_;

  // The module's binding.
  std::vector<std::optional<MessageFile>> messages_;
  // Where each of messages_ was read from, to read it again.
  struct MessageSource {
    std::filesystem::path path;
    host::MessageCatalogue catalogue;
  };
  std::vector<MessageSource> message_sources_;
  int module_messages_ = -1;  // the first file the module opened
  int selected_messages_ = -1;
  std::vector<std::string> startup_errors_;
  host::ModuleRecord module_{};
  void* module_context_ = nullptr;  // made by the entry's create, for this host only
  bool shut_down_ = false;
  Shell* shell_ = nullptr;

  // The line the module's call reads, and the account find_account found.
  InputLine input_;
  std::string found_;
};

}  // namespace quindora::core
