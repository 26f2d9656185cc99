/*
 * Lets a user list, read, answer, delete and write mail, keeping one small state machine per
 * channel in states_. open() starts at the list and write_new() at the recipient's prompt; after
 * that line() acts on typed text according to the channel's current step. A new mail goes from
 * recipient() through start_writing() to writing(), which feeds an editor until it finishes and
 * then files the result with send(); a reply joins at start_writing(). show_list() and leave() may
 * erase the channel's state, so callers return without touching their State reference again.
 */
#include "shell/mail_reader.h"

#include "accounts/accounts.h"
#include "host/mail_header.h"
#include "mail/mail_store.h"
#include "shell/mail_text.h"

namespace quindora::server {

namespace {

// The header's fields hold one byte less than their size: the terminator.
constexpr int kBodySize = static_cast<int>(sizeof(host::MailHeader::body));
constexpr int kTopicSize = static_cast<int>(sizeof(host::MailHeader::topic));
constexpr int kCommandLimit = 20;
constexpr int kIdLimit = 29;

constexpr const char* kListPrompt = "Number to read (? for help): ";
constexpr const char* kRecipientPrompt = "Send to user id (Enter goes back): ";

constexpr const char* kHelp =
    "\r\nThe mail reader:\r\n"
    "  a number     reads that mail\r\n"
    "  R and a number  replies to it (e.g. R 2)\r\n"
    "  D and a number  deletes it (e.g. D 2)\r\n"
    "  W            writes a new mail to any user id\r\n"
    "  X or Enter   back to the host menu\r\n";

// Strips blanks and tabs at both ends and keeps inner ones: "  R 2 " gives "R 2", and a line of
// blanks gives an empty string.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The mail number typed after a command letter (or alone): 1.., 0 for none.
size_t mail_number(std::string_view digits) {
  std::string d = trim(digits);
  // Six digits at most keep n at 999999 or below, so the sum cannot overflow.
  if (d.empty() || d.size() > 6) return 0;
  size_t n = 0;
  for (char c : d) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<size_t>(c - '0');
  }
  return n;
}

}  // namespace

MailReader::MailReader(core::HostCore& core, std::function<void(int)> back)
    : core_(core), back_(std::move(back)) {}

// Empty for zero or less, so a caller can tell that there is nothing to announce; 1 gives "You
// have 1 new mail.", 3 gives "You have 3 new mails."
std::string MailReader::new_mail_line(int count) {
  if (count <= 0) return std::string();
  return "You have " + std::to_string(count) + (count == 1 ? " new mail." : " new mails.");
}

bool MailReader::active(int ch) const {
  return states_.count(ch) != 0;
}

// Drops the state without calling back_, unlike leave(); a half-written mail goes with it, unsent.
void MailReader::closed(int ch) {
  states_.erase(ch);
}

void MailReader::open(int ch) {
  State& s = states_[ch];
  // Starts afresh, so nothing is left over from an earlier visit.
  s = State();
  show_list(ch, s);
}

void MailReader::write_new(int ch) {
  State& s = states_[ch];
  s = State();
  ask(ch, s, Step::kRecipient, kRecipientPrompt, kIdLimit);
}

void MailReader::ask(int ch, State& s, Step step, std::string_view prompt, int limit) {
  s.step = step;
  core_.set_input_limit(ch, limit);
  core_.write(ch, prompt);
}

// Ends writing or choosing a recipient: back to the list if the user came from there, otherwise
// out through back_.
void MailReader::leave(int ch, State& s) {
  if (s.from_list) {
    show_list(ch, s);
    return;
  }
  // Erased before back_ runs, so that active() is already false for whatever back_ does; s is
  // dangling from here on.
  states_.erase(ch);
  back_(ch);
}

void MailReader::show_list(int ch, State& s) {
  std::vector<mail::MailStore::Entry> list = core_.mail().list(core_.user_of(ch));
  // Ids are kept in the order shown, so a typed number means the mail the user saw, even if the
  // mailbox has changed since.
  s.mail_ids.clear();
  if (list.empty()) {
    core_.write(ch, "\r\nYou have no mail.\r\n");
    states_.erase(ch);
    back_(ch);
    return;
  }
  std::string text = "\r\nYour mail (* not read yet):\r\n";
  for (size_t i = 0; i < list.size(); ++i) {
    s.mail_ids.push_back(list[i].id);
    text += mail_summary(static_cast<int>(i + 1), list[i], core_.screen_width(ch) - 1) + "\r\n";
  }
  text += fit_line("R or D and a number replies or deletes, W writes, X leaves.",
                   core_.screen_width(ch) - 1) +
          "\r\n";
  core_.write(ch, text);
  ask(ch, s, Step::kList, kListPrompt, kCommandLimit);
}

void MailReader::line(int ch, std::string_view text) {
  auto it = states_.find(ch);
  if (it == states_.end()) return;
  State& s = it->second;
  switch (s.step) {
    case Step::kList:
      command(ch, s, text);
      return;
    case Step::kReading:
      show_list(ch, s);  // the pager has let go of the channel
      return;
    case Step::kRecipient:
      recipient(ch, s, text);
      return;
    case Step::kWriting:
      writing(ch, s, text);
      return;
  }
}

// True when the reader took over the end of paging. The redraw leaves the kReading step, so a
// second call returns false and the list is not shown twice.
bool MailReader::paging_done(int ch) {
  auto it = states_.find(ch);
  if (it == states_.end() || it->second.step != Step::kReading) return false;
  show_list(ch, it->second);
  return true;
}

void MailReader::command(int ch, State& s, std::string_view text) {
  std::string typed = trim(text);
  // An empty line counts as X; past the next test typed has at least one character, which makes
  // typed[0] valid below.
  char letter = typed.empty() ? 'X' : upper(typed[0]);
  if (letter == 'X' && typed.size() <= 1) {
    states_.erase(ch);
    back_(ch);
    return;
  }
  if (typed == "?") {
    core_.write(ch, kHelp);
    // Step and input limit are still those of the list, so writing the prompt again is enough.
    core_.write(ch, kListPrompt);
    return;
  }
  if (letter == 'W' && typed.size() == 1) {
    s.from_list = true;
    ask(ch, s, Step::kRecipient, kRecipientPrompt, kIdLimit);
    return;
  }
  bool with_letter = letter == 'R' || letter == 'D';
  // For "R 2" the rest is " 2", which mail_number() trims to 2; a bare "12" is read whole.
  size_t number = mail_number(std::string_view(typed).substr(with_letter ? 1 : 0));
  if (number == 0 && !with_letter && !(typed[0] >= '0' && typed[0] <= '9')) {
    core_.write(ch, "Type a mail's number, R or D and a number, W or X; ? explains them.\r\n");
    core_.write(ch, kListPrompt);
    return;
  }
  // Also catches "R" alone, "0" and "12a", which all come out as 0, and keeps the index below
  // within mail_ids.
  if (number == 0 || number > s.mail_ids.size()) {
    core_.write(ch, "There is no such mail; the numbers are 1 to " +
                        std::to_string(s.mail_ids.size()) + ".\r\n");
    core_.write(ch, kListPrompt);
    return;
  }
  int64_t id = s.mail_ids[number - 1];
  const std::string user = core_.user_of(ch);
  if (letter == 'D') {
    core_.write(ch,
                core_.mail().remove(id, user) ? "Mail deleted.\r\n" : "There is no such mail.\r\n");
    // Lists again after either outcome, because the numbers on the screen may no longer match.
    show_list(ch, s);
    return;
  }
  // A reply does not mark the mail read: reading it does.
  std::optional<mail::MailStore::Entry> mail = core_.mail().read(id, user, letter != 'R');
  if (!mail) {
    core_.write(ch, "There is no such mail.\r\n");
    show_list(ch, s);
    return;
  }
  if (letter == 'R') {
    if (!core_.accounts().exists(mail->from)) {
      core_.write(ch, mail->from + " has no account any more; a reply cannot reach them.\r\n");
      core_.write(ch, kListPrompt);
      return;
    }
    // Makes leave() return to the list once the reply is finished or given up.
    s.from_list = true;
    start_writing(ch, s, mail->from, reply_topic(*mail));
    return;
  }
  // Set so that paging_done() or the next line() knows to bring the list back.
  s.step = Step::kReading;
  core_.set_input_limit(ch, 80);
  core_.page_text(ch, "\r\n" + mail_text(core_, *mail, core_.card_data_allowed(ch)));
}

void MailReader::recipient(int ch, State& s, std::string_view text) {
  std::string id = trim(text);
  if (id.empty()) {
    leave(ch, s);
    return;
  }
  if (id == "?") {
    core_.write(ch, "Type the user id of the one the mail is for; an empty line goes back.\r\n");
    core_.write(ch, kRecipientPrompt);
    return;
  }
  std::optional<accounts::AccountBytes> record;
  // Only a well-formed id is looked up; a malformed one gets the same answer as an unknown one.
  if (accounts::Accounts::valid_id(id)) record = core_.accounts().load(id);
  if (!record) {
    core_.write(ch, "There is no user with the id " + id + ".\r\n");
    core_.write(ch, kRecipientPrompt);
    return;
  }
  // The id as the account has it, not as typed.
  std::string stored;
  // The id fills the record's first kUserIdSize bytes and ends at a zero byte or at the full size.
  for (int i = 0; i < host::kUserIdSize && (*record)[static_cast<size_t>(i)] != 0; ++i) {
    stored += static_cast<char>((*record)[static_cast<size_t>(i)]);
  }
  start_writing(ch, s, stored, std::string());
}

void MailReader::start_writing(int ch, State& s, std::string to, std::string topic) {
  s.to = std::move(to);
  s.topic = std::move(topic);
  // A reply's topic is given; a new mail asks for one.
  s.editor = std::make_unique<editor::LineEditor>(
      kBodySize, std::string(), s.topic.empty() ? kTopicSize : 0, editor::LineEditor::kStartEmpty);
  s.editor->set_width(core_.screen_width(ch) - 1);
  std::string head = "\r\nTo:    " + s.to + "\r\n";
  if (!s.topic.empty()) head += "Topic: " + s.topic + "\r\n";
  core_.write(ch, head + s.editor->start());
  s.step = Step::kWriting;
  core_.set_input_limit(ch, s.editor->input_limit());
}

void MailReader::writing(int ch, State& s, std::string_view text) {
  s.editor->set_width(core_.screen_width(ch) - 1);  // the window may have changed meanwhile
  core_.write(ch, s.editor->feed(text));
  // The editor may want another limit for its next line, so it is asked after each one.
  if (!s.editor->finished()) {
    core_.set_input_limit(ch, s.editor->input_limit());
    return;
  }
  if (s.editor->saved()) {
    send(ch, s);
  } else {
    core_.write(ch, "The mail was not sent.\r\n");
  }
  // Only after send(), which takes topic and body from the editor, and before leave(), which may
  // erase s.
  s.editor.reset();
  leave(ch, s);
}

void MailReader::send(int ch, State& s) {
  mail::MailStore::Letter letter;
  letter.from = core_.user_of(ch);
  letter.to = s.to;
  // Mirrors start_writing(): the editor asked for a topic only when none was given.
  letter.topic = s.topic.empty() ? s.editor->topic() : s.topic;
  letter.body = s.editor->text();
  letter.date = core_.today();
  letter.time = core_.time_now();
  // A negative result means nothing was filed, so the recipient gets no notice.
  if (core_.mail().file(letter) < 0) {
    core_.log_line("mail from " + letter.from + " could not be filed");
    core_.write(ch, "The mail could not be filed; please try again later.\r\n");
    return;
  }
  core_.write(ch, "Mail sent to " + s.to + ".\r\n");
  if (int other = core_.channel_of(s.to); other >= 0) {
    core_.host_notice(other, "\r\nNew mail from " + letter.from + ": " + letter.topic + "\r\n");
  }
}

}  // namespace quindora::server
