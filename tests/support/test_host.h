// A whole host for tests: the real host core, its SQLite store in a fresh
// temporary data folder, the mall module started in it, and terminals that
// are fed lines and read back. Nothing of our own is mocked.
//
// Output is what the user's terminal received, with CR LF turned into "\n".
// With the test message file (the default) message N with arguments a, b
// reads "{N|a|b}", so every dialogue can be checked exactly.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/record_files.h"

namespace quindora::core {
class HostCore;
}

namespace quindora::testing {

struct TestUser {
  std::string id;  // user id, 1..29 characters
  std::string full_name = "Test User";
  std::string company = "Test Company";
  std::string address = "1 Test Street";
  std::string city = "Testville";
  std::string phone = "555-0100";
  char sex = 'M';                 // 'M', 'F' or 0
  int screen_length = 24;         // account byte 210 (2 also means 24)
  std::vector<std::string> keys;  // access keys, e.g. "MALLMGR"
};

struct TestHostOptions {
  // Module options by number (1, 2, 4, 5..28). The defaults: option 2 is
  // "MALLMGR", option 4 "NO", card types 1..3 "VISA" 13/16 prefix 4,
  // "MASTERCARD" 16/16 prefix 5, "AMEX" 15/15 prefix 3.
  std::map<int, std::string> options;
  // True: the shipped share/kovord.mcv instead of the test message file.
  bool shipped_messages = false;
  int channels = 16;
  // Data folder to use instead of a fresh temporary one (kept afterwards).
  std::filesystem::path data_dir;
  // False: another host serves the folder meanwhile (a sysop's command).
  bool sole_host = true;
};

// The manager key of the default options.
inline constexpr const char* kManagerKey = "MALLMGR";

class TestHost {
 public:
  explicit TestHost(TestHostOptions options = {});
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Creates an account (no password needed for tests).
  void add_user(const TestUser& user);

  // Logs the user on at the lowest free channel and takes them into the
  // mall (state 0, zero-filled session); runs the entry call and the events
  // it causes. Returns the channel.
  int enter_mall(const std::string& user_id);
  // Logs the user on without entering the mall (at the host menu).
  int log_on(const std::string& user_id);
  // Takes a logged-on user at the host menu into the mall.
  void enter_mall_on(int ch);

  // Types one line on the channel: one input call, then every status event
  // due (status 5 after drained output while notify is on, status 240 when
  // injected), until none is due. Returns the output received since the
  // last type()/read() on this channel.
  std::string type(int ch, std::string_view line);
  // Types one line but delivers at most `events` of the status events it
  // leaves due (the rest stay due, for whatever happens next), and returns
  // the output as type() does.
  std::string type_partly(int ch, std::string_view line, int events);
  // Output received on the channel since the last type()/read().
  std::string read(int ch);
  // Delivers due status events on all channels until none is due (bounded;
  // fails the test when it does not settle).
  void settle();
  // Delivers at most `events` status events (for watching a listing step
  // by step); returns how many were delivered.
  int step_events(int events);
  // Hangs the channel up (hang-up handler) and frees it.
  void hang_up(int ch);
  // Deletes the account (account-deletion handler).
  void delete_account(const std::string& user_id);

  // The module state (channel substate) and whether the user is still in
  // the mall or back at the host menu.
  int state(int ch) const;
  bool in_mall(int ch) const;
  // The channel's current input limit.
  int input_limit(int ch) const;

  // Lines of the audit log so far.
  std::vector<std::string> log_lines() const;
  // Mail filed for a user: each entry's header fields and body.
  struct Mail {
    std::string from, to, topic, body, attachment;
    uint16_t flags = 0;
  };
  std::vector<Mail> mail_for(const std::string& user_id) const;
  // Text of a file in the data folder (decrypted when it is a stored
  // attachment); empty when missing.
  std::string file_text(std::string_view name) const;
  // Writes a text file into the data folder.
  void write_file(std::string_view name, std::string_view text);
  // Fixes the host's clock (today(), time_now(), the log) at `t`, seconds
  // since 1970, local time; 0 goes back to the system clock.
  void set_time(std::time_t t);

  // The record files, for setting up and checking records directly (outside
  // any call: each operation commits on its own).
  host::RecordFiles& files();
  // Handle of module file `index` (records::FileIndex).
  host::FileHandle file(int index) const;

  const std::filesystem::path& data_dir() const;
  core::HostCore& core();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quindora::testing
