// The host core's own pieces, shared by its implementation files: the
// per-channel state, the open text streams, limits and small text helpers.
// Not for use outside src/core.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "accounts/accounts.h"
#include "core/host_core.h"
#include "editor/line_editor.h"

namespace quindora::core {

// The users' channels and those of connections still logging in.
inline constexpr int kMaxChannels = 20000;
inline constexpr int kDefaultInputLimit = 127;
inline constexpr int kMaxInputLimit = 1024;
// A text file shown or paged is read up to this size; more is not shown.
inline constexpr size_t kMaxPagedBytes = 1 << 20;
inline constexpr int kMaxListedAccounts = 20;
inline constexpr const char* kMorePrompt =
    "-- More: Enter for the next page, any other line stops --";

// "\r", "\n" and "\r\n" all become CR LF on the terminal.
// Appends the text with each line end as CR LF (a CR LF stays one).
inline void to_crlf_onto(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size() + text.size() / 8);
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') continue;
    out->append(text.substr(from, i - from));
    out->append("\r\n");
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    from = i + 1;
  }
  out->append(text.substr(from));
}

inline std::string to_crlf(std::string_view text) {
  std::string out;
  to_crlf_onto(text, &out);
  return out;
}

inline std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && InputLine::blank(s[b])) ++b;
  while (e > b && InputLine::blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

inline std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = InputLine::upper(c);
  return out;
}

inline bool same_id(std::string_view a, std::string_view b) {
  return upper(a) == upper(b);
}

// The text of a zero-terminated field of at most `size` bytes.
inline std::string field_text(const uint8_t* record, int at, int size) {
  const char* p = reinterpret_cast<const char*>(record + at);
  size_t n = 0;
  while (n < static_cast<size_t>(size) && p[n] != '\0') ++n;
  return std::string(p, n);
}

// A file in `dir` named `name`, or one whose name differs only in letter
// case (the module's names are upper case, our shipped files mixed).
inline std::filesystem::path find_file(const std::filesystem::path& dir, std::string_view name) {
  std::error_code ec;
  std::filesystem::path exact = dir / std::string(name);
  if (std::filesystem::exists(exact, ec)) return exact;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (same_id(entry.path().filename().string(), name)) return entry.path();
  }
  return exact;
}

inline std::vector<std::string> split_lines(std::string_view text) {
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

// ---- per-channel state -----------------------------------------------------

struct HostCore::Channel {
  Terminal* terminal = nullptr;
  std::string user_id;  // empty: nobody logged on
  accounts::AccountBytes account{};
  host::ChannelRecord record;
  std::vector<uint8_t> session;
  bool in_module = false;
  int input_limit = kDefaultInputLimit;
  bool card_data = true;  // card data may be typed or shown here
  bool colour = false;    // escape sequences reach the terminal

  // Output of this channel handed over in the current call; it reaches the
  // terminal after the commit.
  std::string flushed;
  // Which attachment of the channel this is, so that held output never
  // reaches the next user of a channel; and how many batches hold output
  // for it (the host's own output then queues behind theirs).
  uint64_t attachment = 0;
  int held_batches = 0;

  int columns = 80;         // the terminal's width, for the editor's wrap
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
  std::string key;  // the text-file table's name of where the writes go
  bool writing = false;
  bool attachment = false;
  // A file written aside: the name it takes when it is closed.
  std::string replaces;
};

// What a call may change in memory, put back when it does not commit, so
// that the dialogue stays in step with the files.
struct HostCore::CallSnapshot {
  host::ChannelRecord record;
  std::vector<uint8_t> session;
  bool editor = false;
};

// The calls of one batch: what they showed and sent, held until the batch
// is on disk, and how to put their channels back should it not commit.
struct HostCore::Batch {
  struct Held {
    int ch;
    uint64_t attachment;
    std::string text;
  };
  uint64_t id = 0;
  bool needs_sync = false;
  int64_t changes_before = 0;
  std::vector<Held> output;
  std::vector<Held> notices;
  std::vector<Held> called;  // channels whose call ended, text unused
  std::map<int, CallSnapshot> first_snapshot;
};

}  // namespace quindora::core
