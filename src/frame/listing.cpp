// The listing engine: long lists are written one row per host call, paced
// by status 5 (output drained) and status 240 (cycle), so that no call adds
// more than one row to the output.
#include "frame/dialogues.h"
#include "frame/frame.h"
#include "frame/internal.h"
#include "frame/layout.h"
#include "host/account.h"

namespace quindora::frame {
namespace {

namespace rec = records;

// Status 240 while a text file is shown: learn the end of the display.
void text_display_step() {
  if (hs().text_file_busy()) return;
  session().flags &= static_cast<uint16_t>(~rec::kShowingText);
  enter_state(current_state());
  hs().flush_output(hs().channel());
}

int screen_length() {
  return host::screen_lines(host::account_from(hs().account()));
}

}  // namespace

void reread_found(void* into, int keyno) {
  // Found within this host call: nothing can have removed it since.
  (void)rf().get_at(into, rf().position(), keyno);
}

int handle_status() {
  auto& h = hs();
  h.select_messages(messages_handle());
  current_state() = state_of(static_cast<int16_t>(h.channel_state().substate));
  const rec::Session& s = session();
  int status = h.status_code();
  // A text shown ends before any listing step runs on the cycle.
  if (status == host::kStatusCycle && (s.flags & rec::kShowingText)) {
    text_display_step();
    return h.default_status();
  }
  for (const StatusRow& row : dialogues().status) {
    if (row.status != status) continue;
    uint16_t flags = row.listing_flags ? s.listing_flags : s.flags;
    if (!(flags & row.bits)) continue;
    if (row.direct)
      row.step();
    else
      run_listing_step(row.step);
    break;
  }
  return h.default_status();
}

void run_listing_step(ListingStep step) {
  step();
  if (call_failed()) return;  // undone whole: the state stays as it was
  hs().channel_state().substate = static_cast<uint16_t>(number(current_state()));
  fit_output_from(0);
  hs().flush_output(hs().channel());
}

void start_drain_listing(int file_index, uint16_t bit, int header, int empty) {
  rec::Session& s = session();
  select(file_index);
  if (!rf().query_key(nullptr, 1, host::kQueryFirst)) {
    error_and_reprompt(empty);
    return;
  }
  reread_found(nullptr, 1);
  s.list_position = rf().position();
  s.flags |= bit;
  hs().say(header);
  hs().notify_output_drained(hs().channel(), true);
  hs().rest_of_input();
}

void continue_listing(uint16_t bit, ListingStep step) {
  rec::Session& s = session();
  s.page_start_position = s.list_position;
  s.page_start_row = s.row_counter;
  start_page_lines();
  s.flags |= bit;
  hs().say_text("\r");
  step();
}

void end_listing(uint16_t bits, State next) {
  session().flags &= static_cast<uint16_t>(~bits);
  hs().channel_state().flags &= static_cast<uint16_t>(~host::kChanSearchList);
  hs().notify_output_drained(hs().channel(), false);
  enter_state(next);
}

void end_department_listing(uint16_t bits, State next) {
  session().listing_flags &= static_cast<uint16_t>(~bits);
  hs().channel_state().flags &= static_cast<uint16_t>(~host::kChanSearchList);
  hs().notify_output_drained(hs().channel(), false);
  enter_state(next);
}

void interrupt_listing() {
  hs().discard_channel_output(hs().channel());
  end_listing(rec::kAnyListing, current_state());
}

// The host keeps the screen length within 16..255, so both are positive;
// the floor keeps paging defined for any byte the account holds.
int page_length() {
  int rows = screen_length() - 6;
  return rows > 0 ? rows : 1;
}

int half_page_length() {
  int rows = screen_length() / 2 - 6;
  return rows > 0 ? rows : 1;
}

}  // namespace quindora::frame
