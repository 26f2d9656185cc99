// The input handler: the line is split into commands, and each goes to the
// handler of the state in force when it is reached.
#include <cstring>
#include <string>

#include "frame/catalogue.h"
#include "frame/context.h"
#include "frame/frame.h"
#include "frame/internal.h"
#include "frame/layout.h"
#include "frame/messages.h"
#include "host/account.h"
#include "records/welcome_message.h"

namespace quindora::frame {

namespace {

using host::ChannelFlag;
namespace rec = records;

using St = State;

uint16_t channel_flags() {
  return hs().channel_state().flags;
}

// The row of a state the dispatcher may run, or null.
const StateRow* dispatchable(State state) {
  const StateRow* row = state_row(state);
  return row && row->handler ? row : nullptr;
}

// A line of blanks only still counts as empty; trims to the one word.
std::string trimmed_line() {
  const std::string& line = hs().input_line();
  size_t b = line.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  size_t e = line.find_last_not_of(" \t");
  return line.substr(b, e - b + 1);
}

// Short menu forms show the shop's and department's names to a precision
// (the message's "%.20s"); they are cut at a word within it instead, so
// that a name never ends in half a word.
struct NamePrecision {
  int16_t message;
  int16_t bytes;
};
constexpr NamePrecision kShortMenuNames[] = {{92, 28}, {94, 26}, {145, 20}, {147, 20}};

std::string short_menu_name(int message, std::string name) {
  for (const NamePrecision& p : kShortMenuNames) {
    if (p.message == message) return cut_at_word(name, static_cast<size_t>(p.bytes));
  }
  return name;
}

void show_menu(State n) {
  rec::Session& s = session();
  if ((n == St::kShopperMainMenu || n == St::kOwnerMainMenu || n == St::kManagerMainMenu) &&
      (channel_flags() & host::kChanHostExit))
    hs().return_to_host_menu();
  if (state_of(s.menu_state) == n) {
    // The short form of a menu is the message after its long form.
    int m = number(n) + 1;
    hs().say(m, {Arg::txt(short_menu_name(m, field_text(s.shop.name))),
                 Arg::txt(short_menu_name(m, field_text(s.department_name)))});
  } else {
    hs().say(number(n), {Arg::txt(centre_text(field_text(s.shop.name), 30)),
                         Arg::txt(centre_text(field_text(s.department_name), 30))});
  }
  s.menu_state = number(n);
}

// The prompt of a state: a menu in its long or short form, else the prompt
// its row shows (the bare message when it takes no arguments).
void show_prompt(State state) {
  const StateRow* row = state_row(state);
  if (row && row->kind == Kind::kMenu)
    show_menu(state);
  else if (row && row->prompt)
    row->prompt(state);
  else
    hs().say(number(state));
}

// A prompt's last character, unless blank or a line break, is its default
// answer: an empty line stands for it, and it is not shown.
void take_default_answer() {
  std::string& out = hs().output();
  char c = out.empty() ? ' ' : out.back();
  if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    session().default_answer = 0;
    return;
  }
  session().default_answer = c;
  out.pop_back();
}

void stop_text_display() {
  session().flags &= static_cast<uint16_t>(~rec::kShowingText);
  hs().stop_text_file();
  enter_state(state_of(session().menu_state));
}

// The empty line (with no default answer to stand for it): the row's
// action, else the prompt again with the reason.
void empty_line() {
  const StateRow* row = state_row(current_state());
  if (row && row->empty) {
    row->empty();
    return;
  }
  if (row && row->handler) hs().say(kEmptyAnswerMessage);
  enter_state(current_state());
}

}  // namespace

void state_error() {
  hs().log_error("ORDPRC STATE ERROR: %d", number(current_state()));
}

void entry() {
  auto& h = hs();
  rec::Session& s = session();
  h.next_char();  // the character that brought the user here
  h.channel_state().option = options().channel_option;
  h.channel_state().flags &= static_cast<uint16_t>(~host::kChanQuietEntry);

  select(rec::kShops);
  TextKey key(user_id());
  if (rf().query_key(key.bytes, 0, host::kQueryEqual)) s.flags |= rec::kOwnsShop;

  select(rec::kMessages);
  TextKey hello(rec::kMallWelcomeKey);
  if (rf().acquire(&s.message, hello.bytes, 0, host::kEqual))
    h.say_text("%s", text_block(field_text(s.message.text)).c_str());

  State menu = main_menu();
  current_state() = menu;
  s.menu_state = number(menu);
  h.say(number(menu), {Arg::txt(centre_text(field_text(s.shop.name), 30))});
  take_default_answer();
  set_state_input_limit();
}

int handle_input() {
  auto& h = hs();
  h.select_messages(messages_handle());
  current_state() = state_of(static_cast<int16_t>(h.channel_state().substate));
  if (!pre_dispatch()) {
    // Bounded: a handler that neither reads nor moves on must not hold the
    // host; each turn either consumes input or changes the state.
    int turns = static_cast<int>(h.input_line().size()) + 64;
    do {
      h.begin_command();
      int cursor = h.input_cursor();
      State state = current_state();
      const StateRow* row = dispatchable(current_state());
      if (row == nullptr) {
        state_error();
        h.rest_of_input();  // what the line held was meant for that state
      } else {
        row->handler();
      }
      // The rest of the line was meant for a call that is being undone.
      if (call_failed()) return 1;
      uint16_t f = session().flags;
      if (f & (rec::kLeaveModule | rec::kInEditor)) break;
      if (!h.end_of_commands() && h.input_cursor() == cursor && current_state() == state)
        h.rest_of_input();
    } while (!h.end_of_commands() && --turns > 0);
  }
  uint16_t f = session().flags;
  if (f & rec::kLeaveModule) return 0;
  if (!(f & rec::kInEditor)) {
    fit_output_from(0);
    h.flush_output(h.channel());
    h.channel_state().substate = static_cast<uint16_t>(number(current_state()));
  }
  return 1;
}

int pre_dispatch() {
  auto& h = hs();
  rec::Session& s = session();
  // The entry runs on whatever line the host brought the user in with.
  if (current_state() == St::kEntry) return 0;
  uint16_t chan = channel_flags();
  if (s.flags & rec::kLineNotCommand) {
    if (!(chan & host::kChanTypeAhead)) {
      if (s.flags & rec::kShowingText)
        stop_text_display();
      else if (s.flags & rec::kAnyListing)
        interrupt_listing();
      else if (h.text_file_busy())
        h.stop_text_file();  // the watched order form: the rest goes to the form alone
      else
        h.append_output("");  // the order form is being written: ignored
    } else if (chan & host::kChanInterrupt) {
      if (s.flags & rec::kShowingText)
        stop_text_display();
      else if (current_state() == St::kSearchText)
        interrupt_listing();
    }
    return 1;
  }
  if (h.word_count() == 0) {
    if (!(chan & host::kChanTypeAhead) && s.default_answer != 0) {
      h.replace_input(std::string(1, s.default_answer));
    } else {
      empty_line();
      return 1;
    }
  }
  if (h.word_count() == 1) {
    std::string word = trimmed_line();
    if (word == "x" || word == "X") {
      back_key();
      return 1;
    }
    if (word == "?") {
      help_key();
      return 1;
    }
  }
  return 0;
}

void enter_state(State n) {
  current_state() = n;
  show_prompt(n);
  take_default_answer();
  const StateRow* row = state_row(n);
  if (row && row->waits_as != St::kNone) current_state() = row->waits_as;
  set_state_input_limit();
}

void set_state_input_limit() {
  const StateRow* row = state_row(current_state());
  int size = row && row->input_size > 0 ? row->input_size : 128;
  hs().set_input_limit(hs().channel(), size - 1);
}

void error_and_reprompt(int m, std::initializer_list<Arg> args) {
  hs().say(m, args);
  enter_state(current_state());
  hs().rest_of_input();
}

void common_key(char c) {
  if (c == '?') {
    help_key();
    return;
  }
  if (c == 'X' || c == 'x') {
    back_key();
    return;
  }
  const std::string& line = hs().input_line();
  int at = hs().input_cursor();
  bool printable = at >= 0 && static_cast<size_t>(at) < line.size() &&
                   static_cast<unsigned char>(line[static_cast<size_t>(at)]) >= 0x20 &&
                   static_cast<unsigned char>(line[static_cast<size_t>(at)]) <= 0x7E;
  // A letter outside ASCII would show as half a character.
  error_and_reprompt(printable ? msg::kUnknownLongCommand : msg::kUnknownCommand,
                     {Arg::chr(static_cast<unsigned char>(c) < 0x80 ? c : '?')});
}

void read_text_field(char* field, size_t size, State next) {
  copy_bounded(field, hs().rest_of_input(), size);
  enter_state(next);
}

void read_yes_no() {
  const StateRow* row = state_row(current_state());
  read_yes_no_with(row ? row->yes : nullptr, row ? row->no : nullptr);
}

void read_yes_no_with(Handler yes, Handler no) {
  char c = hs().next_yes_no();
  command_char() = c;
  if (c == 'Y') {
    hs().rest_of_input();
    if (yes) yes();
  } else if (c == 'N') {
    hs().rest_of_input();
    if (no)
      no();
    else
      back_key();
  } else {
    error_and_reprompt(msg::kAnswerYesOrNo);
  }
}

bool call_failed() {
  return hs().call_failed();
}

// ---- the current user ---------------------------------------------------

const char* user_id() {
  char* id = context().user_id;
  host::AccountRecord account = host::account_from(hs().account());
  copy_bounded(id, host::account_text(account.user_id), sizeof Context::user_id);
  return id;
}

const char* user_full_name() {
  char* name = context().user_full_name;
  host::AccountRecord account = host::account_from(hs().account());
  copy_bounded(name, host::account_text(account.full_name), sizeof Context::user_full_name);
  return name;
}

bool is_manager() {
  return options().manager_key[0] != 0 && hs().has_key(options().manager_key);
}

State main_menu() {
  if (is_manager()) return St::kManagerMainMenu;
  return (session().flags & rec::kOwnsShop) ? St::kOwnerMainMenu : St::kShopperMainMenu;
}

State own_menu() {
  return is_manager() ? St::kManagerOwnerMenu : St::kOwnerMenu;
}

bool has_cart_lines() {
  TextKey key(user_id());
  select(rec::kCart);
  return rf().query_key(key.bytes, 0, host::kQueryEqual);
}

}  // namespace quindora::frame
