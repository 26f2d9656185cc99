// The host core: channels, the typed line and its parsing, output and the
// module's messages, status events, options, accounts, text files, the
// editor, mail and notices, date, time and the audit log, over the record
// store. It owns the module and calls it for one channel at a time.
//
// Every call into the module (a typed line, a status event, an editor
// completion, a hang-up, an account deletion) runs as one transaction:
// begin, select the module's message file, call, commit, and only then hand
// the channel's output to its terminal. When the commit fails the call is
// rolled back, its output and notices are dropped and the failure is logged.
// With group commit on, the calls of one pass of the owner's loop share one
// transaction (each still undone alone) and one sync, and their output and
// notices wait until that sync is done.
//
// Single-threaded: the owner (server event loop or test host) drives it.
//
// One class, its implementation split by responsibility: host_call.cpp (the
// call cycle and status events), host_input.cpp (the typed line and the
// editor), host_pager.cpp, host_text_streams.cpp, host_notices.cpp (notices
// and mail), host_module_setup.cpp (what the module asks at start-up), and
// host_core.cpp (start, stop, channels, users, clock and log).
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

#include "core/host_settings.h"
#include "core/input_line.h"
#include "core/message_file.h"
#include "core/terminal.h"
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

class HostCore final : public host::ChannelServices {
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
  struct GroupCommit {
    std::function<void()> end_pass;
    std::function<void(uint64_t batch)> sync;
  };
  bool set_group_commit(GroupCommit hooks);
  // Hosts that share this host's database: `on_line(id)` says whether the
  // user is on line at another of them, `notice(id, text)` passes a notice
  // on to them; it is asked only once the call that sent it has committed.
  // Empty hooks: this host is the only one.
  //
  // `publish(changed)` is asked, once a batch has committed, with the
  // channels here whose session record in the module (or its text entry)
  // changed or that left it (no bytes); `sessions()` gives those the other
  // hosts published, which a module call that asks for the channel count
  // then finds beyond this host's own channels.
  struct SharedSession {
    int channel = -1;
    std::string user_id;
    bool in_module = false;
    bool in_editor = false;
    std::string bytes;
  };
  struct OtherHosts {
    std::function<bool(std::string_view user_id)> on_line;
    std::function<void(std::string_view user_id, std::string_view text)> notice;
    std::function<void(const std::vector<SharedSession>& changed)> publish;
    std::function<std::vector<SharedSession>()> sessions;
  };
  void set_other_hosts(OtherHosts hooks) { others_ = std::move(hooks); }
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
  bool delete_account(std::string_view user_id,
                      const std::function<bool(const std::string&)>& also = {});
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
  // Whether card numbers may be typed on the channel (true until said
  // otherwise; hanging up forgets it).
  void set_card_entry_allowed(int ch, bool allowed);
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
  const std::vector<std::string>& log_lines() const { return log_lines_; }
  // Module number given by register_module (0 before).
  uint16_t module_number() const { return module_number_; }
  // The module's state the entry's create made for this host, to pass to
  // the entry's other functions; null when start-up never made one.
  void* module_context() const { return module_context_; }
  int session_size() const { return session_size_; }

  store::Store& store() { return *store_; }
  accounts::Accounts& accounts() { return *accounts_; }
  mail::MailStore& mail() { return *mail_; }
  const HostSettings& settings() const { return settings_; }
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
  bool sole_host() const override { return settings_.sole_host; }
  std::string module_description(const char* file_name) override;
  uint16_t register_module(const host::ModuleRecord& record) override;
  void declare_session_size(int bytes) override;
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

  bool card_entry_allowed() override;

  uint16_t today() override;
  uint16_t time_now() override;
  // Inside a call the line waits for the call's end: a try that is run
  // again (it met another host's transaction) leaves no line.
  void log_line(std::string_view line) override;
  // Calls run again since the start, after meeting another transaction.
  int64_t reruns() const { return reruns_; }

 private:
  struct Channel;
  struct Stream;

  int32_t add_stream(std::string key, bool writing, bool attachment, std::string replaces);
  // Puts a file written aside in place of the one it replaces.
  void finish_stream(const Stream& s);
  // The text-file table's name of a resolved path.
  std::string text_key(const std::filesystem::path& path) const;
  // The bytes of a text file as stored (the table's, else the folder's), at
  // most `max_bytes`; nothing when the name is refused or there is none.
  std::optional<std::string> stored_text(std::string_view name, size_t max_bytes) const;
  // Runs store work in the call's transaction, or in one of its own
  // outside a call; false when it failed (and was undone).
  bool with_store(const std::function<bool()>& work);

  explicit HostCore(HostSettings settings);
  bool open(std::string* error);

  // Runs `body` as one host call for channel ch (-1: no channel), as the
  // file comment says. Refuses to nest.
  void host_call(int ch, int status, const std::function<void()>& body);
  // The pieces of a call, in their order.
  struct CallSnapshot;
  CallSnapshot begin_call(int ch, int status);
  void undo_call(int ch, CallSnapshot before);
  // The store undid the call because of another host: everything it did
  // is dropped and the channel is as before it, ready to run it again.
  void restart_call(int ch, const CallSnapshot& before, int status);
  // The text as the channel's terminal takes it: CR LF line ends, no
  // escapes unless it shows colour. Valid until the next use.
  std::string_view terminal_text(const Channel& c, std::string_view text);
  std::string plain_;
  std::string crlf_;
  // Keeps a snapshot's session buffer for a later call's.
  void spare_session(std::vector<uint8_t> buffer);
  std::vector<std::vector<uint8_t>> spare_sessions_;
  // Runs of one call beyond the first when the store says it may succeed.
  static constexpr int kCallRetries = 4;
  struct Batch;
  void keep_call_output(bool kept);
  void undo_batch(Batch& batch);
  void release_durable();
  // Ends the batch, syncs the store here and releases everything held.
  void release_all();
  // Holds text for channel ch in the batch.
  void hold(Batch& batch, int ch, std::string text);
  void release(Batch& batch);
  void after_call(int ch);
  void call_input(int ch, std::string_view text);
  void call_status(int ch, int code);
  void after_leave(int ch);
  void deliver(int ch, std::string_view text);
  void deliver_held_notices(int ch);
  void deliver_notice(int ch, std::string_view text);
  void pager_next_page(int ch);
  void pager_stop(int ch, bool schedule_status);
  void editor_line(int ch, std::string_view text);
  Channel* valid(int ch);
  const Channel* valid(int ch) const;
  std::time_t now() const;
  // Lists the channel for run_cycle: it has a status due.
  void mark_due(int ch) { due_marks_.add(ch); }
  // Empties every channel's output of the call.
  void clear_flushed();

  // The channels that may have something waiting of one kind, each listed
  // once: a pass then costs what the busy channels need, however many are
  // on line. An entry may be stale; whoever reads the list checks.
  class ChannelMarks {
   public:
    void resize(size_t n) {
      listed_.assign(n, 0);
      list_.clear();
    }
    void add(int ch) {
      if (ch < 0 || static_cast<size_t>(ch) >= listed_.size() || listed_[static_cast<size_t>(ch)])
        return;
      listed_[static_cast<size_t>(ch)] = 1;
      list_.push_back(ch);
    }
    // The listed channels in channel order, the list left empty.
    std::vector<int> take() {
      std::vector<int> out;
      out.swap(list_);
      for (int ch : out) listed_[static_cast<size_t>(ch)] = 0;
      std::sort(out.begin(), out.end());
      return out;
    }
    // Drops the entries for which `keep` says false.
    template <typename Keep>
    void keep_if(Keep keep) {
      auto end = std::remove_if(list_.begin(), list_.end(), [&](int ch) {
        if (keep(ch)) return false;
        listed_[static_cast<size_t>(ch)] = 0;
        return true;
      });
      list_.erase(end, list_.end());
    }
    bool empty() const { return list_.empty(); }

   private:
    std::vector<char> listed_;
    std::vector<int> list_;
  };

  HostSettings settings_;
  std::unique_ptr<store::Store> store_;
  std::unique_ptr<accounts::Accounts> accounts_;
  std::unique_ptr<mail::MailStore> mail_;
  std::unique_ptr<mail::AttachmentCipher> cipher_;
  std::vector<Channel> channels_;
  // The channels each user is logged on at (by the id in capitals, in
  // channel order), so that finding a user's channel scans none.
  std::unordered_map<std::string, std::vector<int>> on_line_;
  void index_user(int ch, bool on);
  // Output handed over in the call, a status due, notices held back.
  ChannelMarks output_marks_;
  mutable ChannelMarks due_marks_;  // events_due() drops the stale ones
  ChannelMarks notice_marks_;
  std::vector<std::optional<MessageFile>> messages_;
  int module_messages_ = -1;  // the first file the module opened
  std::vector<std::string> startup_errors_;
  host::ModuleRecord module_{};
  void* module_context_ = nullptr;  // made by the entry's create, for this host only
  uint16_t module_number_ = 0;
  int session_size_ = 0;
  bool shut_down_ = false;
  Shell* shell_ = nullptr;

  // State of the call being served.
  bool in_call_ = false;
  std::vector<std::string> call_log_;  // its lines, logged at its end
  int64_t reruns_ = 0;
  int current_ = -1;
  int status_ = 0;
  int selected_messages_ = -1;
  InputLine input_;
  std::string output_;
  // Output after return_to_host_menu() is dropped: the module shows nothing
  // more in that call.
  bool muted_ = false;
  bool left_module_ = false;
  std::string found_;
  std::array<uint8_t, host::kAccountRecordSize> other_{};
  int notice_target_ = -1;
  std::string notice_user_;
  std::string notice_;
  // Notices sent in this call: delivered after its commit. The target is
  // kOtherHost for a user on line at another host, the text then prefixed
  // with the user id and a NUL.
  std::vector<std::pair<int, std::string>> call_notices_;
  static constexpr int kOtherHost = -2;
  OtherHosts others_;
  // What the other hosts were last shown of each channel here, and what
  // they show, fetched once in a call that asks for the channel count.
  std::vector<SharedSession> published_;
  mutable std::optional<std::vector<SharedSession>> elsewhere_;
  void publish_sessions(const Batch& b);
  const SharedSession* elsewhere(int ch) const;

  // The batch of calls being run, and those committed and waiting for
  // their sync, oldest first.
  std::unique_ptr<Batch> open_batch_;
  std::deque<std::unique_ptr<Batch>> unsynced_;
  GroupCommit group_;
  bool deferred_ = false;  // the store syncs only when asked
  uint64_t next_batch_ = 1;
  uint64_t durable_through_ = 0;
  uint64_t next_attachment_ = 1;

  // What the module gets when it asks outside a channel's call.
  host::ChannelRecord scratch_record_;
  std::vector<uint8_t> scratch_session_;
  std::array<uint8_t, host::kAccountRecordSize> empty_account_{};

  std::map<int32_t, std::unique_ptr<Stream>> streams_;
  int32_t next_stream_ = 1;
  std::vector<std::string> log_lines_;
  std::filesystem::path log_path_;
};

}  // namespace quindora::core
