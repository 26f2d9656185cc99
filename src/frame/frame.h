// The module frame: what every state handler of the mall uses.
//
// The host calls the module for one channel at a time, so the per-call
// values below (current state, command character, the shared buffers) live
// in the context of the host being served and hold the values of the
// channel being served, and only during one call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "frame/dialogues.h"
#include "frame/messages.h"
#include "frame/state.h"
#include "host/channel_services.h"
#include "host/record_files.h"
#include "records/files.h"
#include "records/item.h"
#include "records/mall_department.h"
#include "records/session.h"
#include "records/shop_department.h"

namespace quindora::frame {

using host::Arg;

// ---- module-wide values ------------------------------------------------

// Shown when a write or delete finds that another channel removed its
// record meanwhile; nothing was written and the dialogue goes on.
constexpr int kRecordGoneMessage = msg::kRecordGone;
// Shown when an insert finds that another channel added a record with the
// same key meanwhile; nothing was written.
constexpr int kRecordAddedMessage = msg::kRecordAdded;

// The state in force, loaded from the channel substate each call.
State& current_state();
// The command character being handled.
char& command_char();

struct CardType {
  char name[21];
  int16_t first_length;
  int16_t second_length;
  int16_t prefix;
};

struct Options {
  int16_t channel_option = 0;      // option 1
  bool ask_tax_exemption = false;  // option 4
  char manager_key[32] = {};       // option 2: access key of the mall manager
  CardType card_types[6] = {};
  int16_t card_type_count = 0;
};

// The host services, bound at start-up.
host::ChannelServices& hs();
host::RecordFiles& rf();

// The current channel's session record.
records::Session& session();

// Whether a write of this call failed underneath (the disk, the database):
// the host undoes the call whole and tells its user, so the action in
// progress stops at once, writing and saying nothing more.
bool call_failed();

// Reads the record a key-only query just found into `into` (the record area
// when null) and makes key `keyno` the key path that steps follow.
void reread_found(void* into, int keyno);

// Handle of one of the eight files (records::FileIndex); select_file() on it.
host::FileHandle file(int index);
void select(int index);

const Options& options();
uint16_t module_number();

// Module buffers shared by all channels (valid within one call).
records::ShopDepartment& department_buffer();
records::Item& item_buffer();
records::DepartmentLink& link_buffer();

// ---- the current user --------------------------------------------------

const char* user_id();         // account bytes 0..29
const char* user_full_name();  // account bytes 40..69
bool is_manager();             // holds the mall manager's access key
State main_menu();             // by role: manager, shop owner or shopper
State own_menu();              // the manager's shop owner menu, or the owner's
bool has_cart_lines();         // the user has at least one cart line

// ---- dispatcher (input handler) -----------------------------------------

int handle_input();
int pre_dispatch();
void enter_state(State n);
void set_state_input_limit();
// Shows message m with its argument (none, a number, a long or a text),
// prompts the current state again and drops the rest of the line.
void error_and_reprompt(int m, std::initializer_list<Arg> args = {});
void common_key(char c);
// Copies the rest of the line into `field` (at most size - 1 characters)
// and enters `next`.
void read_text_field(char* field, size_t size, State next);
void read_yes_no();
// The same for a state that takes other answers too: Y runs `yes`, N runs
// `no` (null: the back key), anything else is error 216.
void read_yes_no_with(void (*yes)(), void (*no)());
// Prompts the current state again and drops the rest of the line.
void reprompt();

// ---- back and help keys -------------------------------------------------

void back_key();
void help_key();
// 1 when the shop has departments; else sets "MAIN" / "Main department"
// as the current shop department and returns 0.
int shop_default_department();
// The shop menu of the session's shop: kShopFront with departments, else
// kShopFrontMainOnly (and the main department becomes current, as
// shop_default_department does).
State shop_menu_state();
// The session's shop's home country: its two letters, or "US" for a shop
// that never set one (every shop from before shops had one).
std::string shop_home_country();
// Saves the session's shop record when its unsaved-changes bit is set.
void save_shop_if_changed();
// Writes the session's shop copy to the file without turning back the
// order number or the department count another channel changed meanwhile.
// False (and the user told) when the shop is gone.
bool write_shop_copy();
// Number of shop departments filed under the shop key (30 bytes), old ones
// included, saturating at 65535. Leaves the shop-department file selected.
uint16_t count_shop_departments(const char* shop_key);

// ---- listings -----------------------------------------------------------

int handle_status();
void run_listing_step(ListingStep step);
void start_drain_listing(int file_index, uint16_t bit, int header, int empty);
void continue_listing(uint16_t bit, ListingStep step);
void end_listing(uint16_t bits, State next);
void end_department_listing(uint16_t bits, State next);
void interrupt_listing();
int page_length();       // rows per page: screen length - 6
int half_page_length();  // two-line rows: screen length / 2 - 6
// One more row, saturating so that a huge file can never overflow it.
inline int16_t next_row(int16_t row) {
  return row < INT16_MAX ? static_cast<int16_t>(row + 1) : row;
}

// ---- amounts, money text, dates, centring --------------------------------

// An amount in cents from the current command: an optional "-", whole
// units, and at most two decimals (further digits are dropped). Saturates
// at the int32 range instead of overflowing.
int32_t parse_amount();
// parse_amount() allowing a leading "$".
int32_t parse_money();

// What read_amount() takes besides digits.
struct AmountRules {
  bool dollar = false;     // a leading "$"
  bool negative = false;   // a leading "-"
  const char* stops = "";  // characters that may end the number besides a blank
};
// An amount in cents read strictly from the current command: blanks, then
// what the rules allow, then digits with an optional point and decimals (at
// least one digit in all; decimals past the second are dropped). The number
// must end at the line's end, a blank or one of the stops (left unread).
// False, with nothing read, when the text is not such a number or the
// amount does not fit 32 bits.
bool read_amount(int32_t* cents, const AmountRules& rules);
// A whole number read as strictly: digits only (no sign), ended as above.
bool read_whole_number(int64_t* n, const char* stops = "");
// Text of a - b as "%ld.%02ld" (a leading "-" when negative). Wide
// arguments, so that products such as quantity x unit price are shown
// exactly.
std::string money_text(int64_t a, int64_t b);
// 1 when "month/year" (month 1 to 12, nothing after the year) is not
// before the current month. A year of one or two
// digits is taken in the century nearest the current year; a longer one as
// typed. Text without both numbers is refused.
int card_expiry_valid(const char* text);
// The text (up to a NUL, at most 80 characters) preceded by
// (width - length) / 2 blanks, never longer than 80 in all.
std::string centre_text(std::string_view text, int width);

// ---- text entry -----------------------------------------------------------

void start_text_entry();
// The editor's completion routine, on the context the host passes back.
int editor_done(void* context, int result);

// ---- small text helpers ----------------------------------------------------

// Copies at most size - 1 bytes of src and terminates; pads with zeros. A
// UTF-8 character that does not fit whole is left out.
void copy_bounded(char* dst, const char* src, size_t size);
void copy_bounded(char* dst, std::string_view src, size_t size);
// Equal as keys are: without regard to letter case or accents ("zoe" and
// "Zoë"), as the store compares text keys.
bool same_text(const char* a, const char* b);
bool same_text(std::string_view a, std::string_view b);
// The same for two fields of `size` bytes that need not be terminated.
bool same_field(const char* a, const char* b, size_t size);
// The text of a field of `size` bytes (which need not hold a NUL), e.g. as
// a message argument.
std::string field_text(const char* field, size_t size);
template <size_t N>
std::string field_text(const char (&field)[N]) {
  return field_text(field, N);
}
void upper_case(char* text);
// The text without the blanks and line breaks at its end.
std::string text_without_end(std::string_view text);
// A stored text (a welcome message, an item's description) as whole lines:
// trailing blanks and line breaks dropped, then one "\r"; empty when the
// text holds nothing else, so that what follows is never two lines down.
std::string text_block(std::string_view text);
// Lines of `text`, ended by `line_break`, without blanks at their ends and
// with at most one empty line in a row (the text's start counts as a line's
// end).
void tidy_lines(std::string& text, char line_break = '\n');
size_t text_length(const char* text, size_t size);  // bounded strlen
// Whether the next unread character of the line (blanks skipped) is a
// decimal digit; reads nothing.
bool digit_follows();

// A 30-byte text key (user id, shop key, message key). The store reads a
// key value over the whole key width, so a shorter string is never passed;
// longer text is cut to 29 characters.
struct TextKey {
  char bytes[host::kUserIdSize] = {};
  explicit TextKey(const char* text) { copy_bounded(bytes, text, sizeof bytes); }
  explicit TextKey(const std::string& text) : TextKey(text.c_str()) {}
};

// Logs "ORDPRC STATE ERROR: %d" with the current state.
void state_error();

// The handler of kEntry: the user has just entered the module.
void entry();

}  // namespace quindora::frame
