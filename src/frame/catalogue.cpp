// The frame's side of the state catalogue: finding a state's row in the
// table the module's assembly joined, and the prompts several dialogues
// share.
#include "frame/catalogue.h"

#include <algorithm>

#include "frame/dialogues.h"
#include "frame/frame.h"

namespace quindora::frame {

const StateRow* state_row(State state) {
  std::span<const StateRow> rows = dialogues().states;
  auto it = std::lower_bound(rows.begin(), rows.end(), state,
                             [](const StateRow& r, State s) { return r.state < s; });
  return it != rows.end() && it->state == state ? &*it : nullptr;
}

std::span<const StateRow> state_catalogue() {
  return dialogues().states;
}

void run_handler(State state) {
  const StateRow* row = state_row(state);
  if (row && row->handler)
    row->handler();
  else
    state_error();
}

void prompt_row_count(State state) {
  hs().say(number(state), {Arg::num(session().row_counter)});
}

void prompt_shop_key(State state) {
  hs().say(number(state), {Arg::txt(field_text(session().shop.shop_key))});
}

}  // namespace quindora::frame
