// The state catalogue: one row per state of the module says everything the
// state is — its kind, handler, prompt, field size, empty-line action, back
// and help keys. Each dialogue folder contributes its rows; the module's
// assembly joins them into the one table the frame reads.
#pragma once

#include <cstdint>
#include <span>

#include "frame/messages.h"
#include "frame/state.h"
#include "host/message_args.h"

namespace quindora::frame {

using Handler = void (*)();
// Shows the prompt of the state with the arguments its message takes.
using Prompt = void (*)(State state);
// Does what the back key does at the state and names the state it leads to.
using BackAction = State (*)();

enum class Kind : uint8_t {
  kField,         // reads its own answer
  kMenu,          // a menu: long or short form, the menu state
  kConfirmation,  // a Y/N question with a yes- and a no-action
};

// Where the back key leads from a state.
enum class Back : uint8_t {
  kMenuState,        // the last menu shown
  kLeave,            // main menus: leave the module
  kCartOrMainMenu,   // the cart menu with cart lines, else the main menu
  kShopFront,        // the shop menu by the shop's departments
  kSaveShopOwnMenu,  // save a changed shop record, then the own menu
  kReloadShopMenu,   // drop unsaved shop changes, then the menu state
  kState,            // the row's back_target
  kAction,           // the row's back_action
};

constexpr int16_t kLine = 128;  // a whole line: the default input size

struct StateRow {
  State state = State::kNone;
  Kind kind = Kind::kField;
  Handler handler = nullptr;   // read_yes_no for confirmations
  Prompt prompt = nullptr;     // null: the message without arguments
  int16_t input_size = kLine;  // field size with its NUL; the input limit is one less
  Handler empty = nullptr;     // the empty line with no default answer; null: prompt again
  Back back = Back::kMenuState;
  State back_target = State::kNone;  // with Back::kState
  BackAction back_action = nullptr;  // with Back::kAction
  Handler leave = nullptr;           // runs first whenever the back key is typed here
  Handler help = nullptr;            // null: the help message, then the prompt again
  int16_t help_message = 0;          // 0: the kind's general help line
  Handler yes = nullptr;             // confirmations: the yes-action
  Handler no = nullptr;              // null at a confirmation: N acts as the back key
  State waits_as = State::kNone;     // after its prompt the state waits as this one

  // Copies of the row with one more property, so that a table reads
  // Field(state, handler).prompting(p).on_empty(e).
  constexpr StateRow prompting(Prompt p) const {
    StateRow r = *this;
    r.prompt = p;
    return r;
  }
  constexpr StateRow on_empty(Handler h) const {
    StateRow r = *this;
    r.empty = h;
    return r;
  }
  constexpr StateRow backing(Back b) const {
    StateRow r = *this;
    r.back = b;
    return r;
  }
  constexpr StateRow backing_to(State parent) const {
    StateRow r = *this;
    r.back = Back::kState;
    r.back_target = parent;
    return r;
  }
  constexpr StateRow backing_by(BackAction a) const {
    StateRow r = *this;
    r.back = Back::kAction;
    r.back_action = a;
    return r;
  }
  constexpr StateRow on_leave(Handler h) const {
    StateRow r = *this;
    r.leave = h;
    return r;
  }
  constexpr StateRow helping(int16_t message) const {
    StateRow r = *this;
    r.help_message = message;
    return r;
  }
  constexpr StateRow waiting_as(State s) const {
    StateRow r = *this;
    r.waits_as = s;
    return r;
  }
};

// The help lines "?" shows where a row names none of its own.
inline constexpr int16_t kFieldHelpMessage = msg::kFieldHelp;
inline constexpr int16_t kYesNoHelpMessage = msg::kYesNoHelp;
// Said before a question is asked again after an empty line.
inline constexpr int16_t kEmptyAnswerMessage = msg::kAnswerNeeded;

// Rows are built with these, so that a table reads one state a line.
void read_yes_no();
void help_long_menu();

// A state whose handler reads its own answer.
constexpr StateRow Field(State state, Handler handler, int16_t size = kLine,
                         Handler help = nullptr) {
  StateRow r;
  r.state = state;
  r.handler = handler;
  r.input_size = size;
  r.help = help;
  return r;
}
// A confirmation: read_yes_no with its yes- and no-actions.
constexpr StateRow YesNo(State state, Handler yes, Handler no) {
  StateRow r;
  r.state = state;
  r.kind = Kind::kConfirmation;
  r.handler = read_yes_no;
  r.yes = yes;
  r.no = no;
  return r;
}
constexpr StateRow Menu(State state, Handler handler, Back back) {
  StateRow r;
  r.state = state;
  r.kind = Kind::kMenu;
  r.handler = handler;
  r.back = back;
  r.help = help_long_menu;
  return r;
}
// A field the back key leaves for a fixed parent state.
constexpr StateRow Sub(State state, Handler handler, int16_t size, State parent,
                       Handler help = nullptr) {
  StateRow r = Field(state, handler, size, help);
  r.back = Back::kState;
  r.back_target = parent;
  return r;
}

// Prompts several dialogues share: the rows listed so far (the session's
// row counter), and the session's shop key.
void prompt_row_count(State state);
void prompt_shop_key(State state);

// The row of a state, or null when the state has none.
const StateRow* state_row(State state);
std::span<const StateRow> state_catalogue();

// Runs the handler of `state` without entering it, for a dialogue that
// hands the rest of the line to another's state handler.
void run_handler(State state);

// Every message the module uses with the kinds of its arguments.
host::MessageCatalogue message_catalogue();

}  // namespace quindora::frame
