// The host's mail reader: a user's mail listed, read (paged by the screen),
// answered, deleted, and new mail written to any user id in the line
// editor. "?" explains its commands. Lines of a channel in the reader come
// here from the shell; the reader hands the channel back when it is done.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_core.h"
#include "editor/line_editor.h"

namespace quindora::server {

class MailReader {
 public:
  // `back` shows the host menu on the channel again.
  MailReader(core::HostCore& core, std::function<void(int ch)> back);

  // Lists the channel's mail and waits for a command; with no mail, says so
  // and goes back.
  void open(int ch);
  // Asks for the recipient of a new mail; afterwards goes back.
  void write_new(int ch);
  // Whether the channel's lines belong to the reader.
  bool active(int ch) const;
  // A line typed on a channel in the reader.
  void line(int ch, std::string_view text);
  // A mail's pages have ended: the list again. False when the channel was
  // not reading a mail.
  bool paging_done(int ch);
  // The channel has gone: forgets it (a mail being written is dropped).
  void closed(int ch);

  // "You have 2 new mails." for a count above zero, else empty.
  static std::string new_mail_line(int count);

 private:
  enum class Step { kList, kReading, kRecipient, kWriting };
  struct State {
    Step step = Step::kList;
    bool from_list = false;         // where to go after writing
    std::vector<int64_t> mail_ids;  // the list as last shown
    std::string to, topic;          // of the mail being written
    std::unique_ptr<editor::LineEditor> editor;
  };

  void show_list(int ch, State& s);
  void command(int ch, State& s, std::string_view text);
  void ask(int ch, State& s, Step step, std::string_view prompt, int limit);
  void recipient(int ch, State& s, std::string_view text);
  void start_writing(int ch, State& s, std::string to, std::string topic);
  void writing(int ch, State& s, std::string_view text);
  void send(int ch, State& s);
  void leave(int ch, State& s);

  core::HostCore& core_;
  std::function<void(int)> back_;
  std::map<int, State> states_;
};

}  // namespace quindora::server
