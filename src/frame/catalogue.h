// The state catalogue: one row per state of the module, with its handler,
// the size of the field it fills, and what the back and help keys do there.
#pragma once

#include <cstdint>
#include <span>

#include "frame/state.h"
#include "host/message_args.h"

namespace quindora::frame {

using Handler = void (*)();

// Where the back key leads from a state.
enum class Back : uint8_t {
  kMenuState,        // the last menu shown
  kLeave,            // main menus: leave the module
  kCartOrMainMenu,   // the cart menu with cart lines, else the main menu
  kShopFront,        // the shop menu by the shop's departments
  kSaveShopOwnMenu,  // save a changed shop record, then the own menu
  kSaveItemOwnMenu,  // save a changed item, then the own menu
  kReloadShopMenu,   // drop unsaved shop changes, then the menu state
  kState,            // the row's back_target
};

struct StateRow {
  State state;
  Handler handler;     // read_yes_no for confirmation states
  int16_t input_size;  // field size with its NUL; the input limit is one less
  Back back;
  State back_target;  // with Back::kState
  Handler help;       // null: the default help of the state
  Handler yes;        // confirmation states: the yes-action
  Handler no;         // null at a confirmation state: N acts as the back key
};

// The row of a state, or null when the state has none.
const StateRow* state_row(State state);
std::span<const StateRow> state_catalogue();

// Every message the module uses with the kinds of its arguments.
host::MessageCatalogue message_catalogue();

}  // namespace quindora::frame
