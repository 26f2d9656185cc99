// The host services other than record files that the mall module calls:
// the current channel and its record, the typed line and its parsing,
// output and numbered messages, status events, start-up and options, users
// and access keys, text files, the editor, e-mail and notices, date, time
// and the audit log.
//
// The host calls the module for one channel at a time and never re-enters
// it. Everything "current" below (channel, session, input line, output
// buffer, status code) belongs to the channel being served by that call.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "host/message_args.h"
#include "host/record_files.h"

namespace quindora::host {

// Channel flag bits the host and the module share.
enum ChannelFlag : uint16_t {
  kChanSearchList = 0x0001,  // set by the module while its item search runs
  kChanTypeAhead = 0x0002,   // the line came from type-ahead, not a prompt
  kChanQuietEntry = 0x0400,  // cleared by the module at entry
  kChanHostExit = 0x0800,    // leaving any state returns to the host menu
  kChanNoNotices = 0x4000,   // the user takes no notices
  kChanInterrupt = 0x8000,   // with kChanTypeAhead: the user interrupted
};

// The host's record of one channel, as the module sees it.
struct ChannelRecord {
  uint16_t module = 0;    // number of the module that has the channel
  uint16_t substate = 0;  // the module's state between calls
  uint16_t flags = 0;     // ChannelFlag bits
  int16_t option = 0;     // channel option word
};

// Slots of the module record handed to register_module(). Empty slots are
// null. The host passes `context` back to every slot, so that each host in a
// process reaches its own module state. Input: 1 to stay in the module, 0 to
// leave it.
struct ModuleRecord {
  char description[25] = {};
  void* context = nullptr;
  int (*input)(void* context) = nullptr;                                  // slot 2
  int (*status)(void* context) = nullptr;                                 // slot 3
  void (*hangup)(void* context) = nullptr;                                // slot 6
  void (*account_deleted)(void* context, const char* user_id) = nullptr;  // slot 8
  void (*shutdown)(void* context) = nullptr;                              // slot 9
};

// Completion routine of the editor, given the registered module context;
// result bit 0x100 = abandoned.
using EditorDone = int (*)(void* context, int result);
constexpr int kEditorAbandoned = 0x100;

// Host mail counters, shared by all channels and lasting.
struct MailCounters {
  int32_t last_number = 0;
  int16_t count = 0;
};

// Status codes delivered to the module's status handler.
constexpr int kStatusDrained = 5;
constexpr int kStatusCycle = 240;

// Sizes of the account record the host keeps for every user.
constexpr int kAccountRecordSize = 338;
constexpr int kUserIdSize = 30;

// Screen widths in columns: what a terminal that says nothing is taken to
// have, and the bounds a reported width is kept within.
constexpr int kDefaultScreenWidth = 80;
constexpr int kMinScreenWidth = 40;
constexpr int kMaxScreenWidth = 255;

class ChannelServices {
 public:
  virtual ~ChannelServices() = default;

  // ---- the current channel ---------------------------------------------

  // Number of the channel being served.
  virtual int channel() const = 0;
  // Number of channels the host has (valid channel numbers: 0..count-1).
  virtual int channel_count() const = 0;
  // The current channel's screen width in columns: what its terminal said,
  // within kMinScreenWidth..kMaxScreenWidth, else kDefaultScreenWidth.
  virtual int screen_width() const = 0;
  // The record of the current channel (channel_state) or of any channel.
  virtual ChannelRecord& channel_state() = 0;
  virtual ChannelRecord& channel_record(int ch) = 0;
  // The current user's 338-byte account record, laid out as
  // host/account.h declares it (user id, names, screen length, sex).
  virtual const uint8_t* account() const = 0;
  // The account of the user last reached by session_of() or user_online().
  virtual const uint8_t* other_account() const = 0;
  // The current channel's session record (declared size, zero-filled when
  // the user entered the module).
  virtual uint8_t* session() = 0;
  // Another channel's session record, read only, and its user made the
  // other_account; null when no user is on that channel.
  virtual const uint8_t* session_of(int ch) = 0;

  // ---- input ----------------------------------------------------------
  // The line is split into words at blanks. A line holds one or more
  // commands: each handler consumes only what it reads, and the next
  // command starts where the last one stopped.

  // Starts the next command: skips blanks.
  virtual void begin_command() = 0;
  // True when nothing but blanks is left.
  virtual bool end_of_commands() = 0;
  // Skips blanks, takes one character and returns it upper-cased; 0 at end.
  virtual char next_char() = 0;
  // Skips blanks, returns the next character upper-cased without taking it;
  // 0 at end.
  virtual char peek_char() = 0;
  // Skips blanks, reads an optionally signed decimal number (saturating at
  // the int16 / int32 range). Reads nothing and returns 0 when no digit.
  virtual int next_number() = 0;
  virtual int32_t next_long() = 0;
  // Skips blanks, takes the next word and returns 'Y' for a word starting
  // with Y, 'N' for one starting with N, else that word's first character
  // upper-cased (0 at end).
  virtual char next_yes_no() = 0;
  // Skips blanks and takes the next word; empty at end.
  virtual const char* next_word_text() = 0;
  // Takes the rest of the line without its leading and trailing blanks and
  // ends the line: end_of_commands() is true afterwards.
  virtual const char* rest_of_input() = 0;
  // The whole line as typed, its length and word count.
  virtual const std::string& input_line() const = 0;
  virtual int word_count() const = 0;
  // Replaces the line (the default answer stands for an empty line) and
  // starts reading it from its beginning.
  virtual void replace_input(std::string_view line) = 0;
  // Index of the next unread character of the line; may be moved forward.
  virtual int input_cursor() const = 0;
  virtual void set_input_cursor(int cursor) = 0;
  // 0x01 blank, 0x02 digit, 0 otherwise.
  static int char_class(int c) {
    if (c == ' ' || c == '\t') return 0x01;
    if (c >= '0' && c <= '9') return 0x02;
    return 0;
  }

  // ---- output ---------------------------------------------------------

  // Appends message `number` of the selected message file, formatted with
  // the arguments. Missing arguments are shown as empty; an argument of the
  // wrong kind is never formatted (the host logs it and shows it empty).
  virtual void say(int number, std::initializer_list<Arg> args = {}) = 0;
  // Appends text formatted by printf rules. The format is the module's own,
  // never the user's. A "\r" in the output becomes CR LF on the terminal.
  void say_text(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The pending output of the current channel, not yet flushed.
  virtual std::string& output() = 0;
  virtual void append_output(std::string_view text) = 0;
  virtual void discard_output() = 0;
  // Hands the pending output to the channel; it reaches the terminal when
  // the host call's transaction has committed.
  virtual void flush_output(int ch) = 0;
  // Drops the channel's output that has not reached the terminal yet.
  virtual void discard_channel_output(int ch) = 0;

  // ---- channel control ------------------------------------------------

  // The longest line the user may type from now on.
  virtual void set_input_limit(int ch, int characters) = 0;
  // With on, a status-5 call follows every host call on the channel, once
  // the output that call delivered has been written to the terminal.
  virtual void notify_output_drained(int ch, bool on) = 0;
  // Asks for one status call with `code` (240) on the next cycle.
  virtual void inject_status(int ch, int code) = 0;
  // Status code of the current status call.
  virtual int status_code() const = 0;
  // What a status handler returns when it has nothing to add.
  virtual int default_status() = 0;

  // ---- start-up -------------------------------------------------------

  virtual std::string string_option(int n) = 0;
  // The option's number clamped to min..max (min when unset or unreadable).
  virtual int number_option(int n, int min, int max) = 0;
  virtual bool yes_no_option(int n) = 0;
  // True when no other host serves the data folder meanwhile, so that at
  // start-up nobody can be on line or placing an order.
  virtual bool sole_host() const = 0;
  // True once a write of the running call failed underneath (a record, a
  // text file, a mail: the disk, the database). The host then undoes the
  // call whole and shows its user one line instead of the call's output,
  // so the module stops the action there: nothing more to write or say.
  virtual bool call_failed() const = 0;
  // First line of the named description file, empty when missing.
  virtual std::string module_description(const char* file_name) = 0;
  // Registers the module and returns its module number.
  virtual uint16_t register_module(const ModuleRecord& record) = 0;
  virtual void declare_session_size(int bytes) = 0;
  // The stretch of the session record other hosts sharing the database
  // may read through session_of() (the rest reads as zeros there). Nothing
  // outside it ever leaves this host, so it must hold no card data or
  // other secret. None declared: other hosts see no session bytes.
  virtual void declare_shared_session(int offset, int bytes) = 0;
  // Loads and checks the message file against the catalogue; returns its
  // handle. A missing message or a conversion that does not fit stops the
  // host's start-up with an error naming the message.
  virtual int open_messages(const char* file_name, MessageCatalogue catalogue) = 0;
  virtual void close_messages(int handle) = 0;
  // Makes the message file current for say() and prepare_notice().
  virtual void select_messages(int handle) = 0;

  // ---- users ----------------------------------------------------------

  // Whether the current user holds the access key.
  virtual bool has_key(const char* key_name) = 0;
  // An exact user id, or a unique beginning of one: returns 1 and sets
  // found_account(). Several match: the host lists them and returns -2.
  // None: -1.
  virtual int find_account(const char* text) = 0;
  virtual const char* found_account() const = 0;
  // The host's account file, read like a record file: 338-byte account
  // records, key 0 the user id (30 bytes, text).
  virtual FileHandle account_file() = 0;
  // Whether the channel is in the host's editor with that completion.
  virtual bool in_editor_with(int ch, EditorDone done) = 0;
  // Takes the current user out of the module to the host's menu; the
  // module shows nothing more in this call.
  virtual void return_to_host_menu() = 0;

  // ---- text files -----------------------------------------------------
  // Names are resolved inside the data folder only; '\' becomes '/'.

  // Starts paging the file to the current channel; false when it cannot.
  virtual bool show_text_file(const char* name) = 0;
  virtual bool text_file_busy() = 0;
  virtual void stop_text_file() = 0;
  // Moves the call's pending output into the current channel's pager, which
  // shows it a screen at a time as show_text_file() does ("-- More", Enter
  // for the next page). Unless `last`, more of the text is to come: once
  // the pager has shown what it holds it waits for the next part, and
  // text_file_busy() stays true until a part given with `last` has been
  // shown or stop_text_file() ends it.
  virtual void page_output(bool last) = 0;
  // Files are as durable as the records: what write_text() wrote is on
  // disk before the call's records commit. "wt" on an existing file writes
  // the new text aside; it replaces the old one at close_text() (or when
  // the user hangs up).

  // mode "rt" or "wt"; returns a stream handle, 0 when it cannot.
  virtual int32_t open_text(const char* name, const char* mode) = 0;
  virtual void write_text(int32_t stream, std::string_view text) = 0;
  virtual void close_text(int32_t stream) = 0;
  // Opens an existing file to write on after its first `place` bytes; what
  // lies beyond is cut away first. 0 when it is missing or shorter.
  virtual int32_t resume_text(const char* name, int64_t place) = 0;
  // Bytes in the file a writing stream writes (the place to resume at);
  // -1 when the stream is not a writing one.
  virtual int64_t text_place(int32_t stream) = 0;

  // ---- editor ---------------------------------------------------------

  // Hands the current channel to the host's line editor on `text` (at most
  // text_size bytes with its NUL). With topic_size > 0 it first asks for a
  // topic line into `topic`. Mode 12 starts empty, 0 from the text given.
  // `done` is called, for this channel, when the user saves or abandons.
  virtual void start_editor(int text_size, char* text, int topic_size, char* topic, EditorDone done,
                            int mode) = 0;

  // ---- mail and notices -----------------------------------------------

  virtual MailCounters& mail_counters() = 0;
  // Files the mail whose header and body are in `header` (the mail header
  // layout), for the recipient.
  virtual void post_mail(const uint8_t* header, const char* recipient) = 0;
  // Ends the posting: the counters are saved.
  virtual void mail_done() = 0;
  // Removes control characters other than line breaks from a body text.
  virtual void clean_text(char* text) = 0;
  // Whether the user is on line; when so they become the other_account.
  virtual bool user_online(const char* user_id) = 0;
  // Formats message n with the arguments as a notice for the user last
  // found by user_online(); send_notice() delivers it (false when the user
  // has left meanwhile).
  virtual void prepare_notice(int number, std::initializer_list<Arg> args = {}) = 0;
  virtual bool send_notice() = 0;

  // ---- the line ---------------------------------------------------------

  // Whether card data may cross the current channel, typed or shown: false
  // on a line that would carry it in the clear to another machine. Entry
  // and every screen that shows card data ask this one question.
  virtual bool card_data_allowed() = 0;

  // ---- date, time, log ------------------------------------------------

  // (year - 1980) * 512 + month * 32 + day.
  virtual uint16_t today() = 0;
  // hour * 2048 + minute * 32 + second / 2.
  virtual uint16_t time_now() = 0;
  // Appends one time-stamped line to the audit log.
  void log_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  virtual void log_line(std::string_view line) = 0;

 protected:
  static std::string vformat(const char* format, va_list ap);
};

}  // namespace quindora::host
