// The shop owner's menu (kOwnerMenu for an owner, kManagerOwnerMenu for the mall manager), the
// description file typed line by line, the shop's welcome message and the
// manager's deletion of a shop.
#include <cstdio>
#include <cstring>

#include "frame/messages.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

// Description-file numbers have five digits.
constexpr unsigned kLastFileNumber = 99999;

// Chooses a free description-file number for a shop that has none, from
// the sum of its key's bytes upwards, and stores its base name in the
// shop. False when every number is taken.
bool choose_description_file() {
  records::Shop& s = session().shop;
  unsigned n = 0;
  for (char c : field(s.shop_key)) n += static_cast<unsigned char>(c);
  char name[16];
  for (;; ++n) {
    if (n > kLastFileNumber) return false;
    std::snprintf(name, sizeof name, "KOV%.5u.SIF", n);
    int32_t stream = hs().open_text(name, "rt");
    if (stream == 0) break;
    hs().close_text(stream);
  }
  char base[16];
  std::snprintf(base, sizeof base, "KOV%.5u", n);
  frame::copy_bounded(s.description_file, base, sizeof s.description_file);
  return true;
}

// Command G: opens the shop's description file for writing, emptied.
void start_description_file() {
  records::Shop& s = session().shop;
  if (s.description_file[0] == 0) {
    if (!choose_description_file()) {
      frame::error_and_reprompt(msg::kDescriptionNotWritten);
      return;
    }
    // The number stays with the shop: store it at once.
    if (!frame::write_shop_copy()) {
      frame::enter_state(frame::current_state());
      hs().rest_of_input();
      return;
    }
  }
  char name[24];
  std::snprintf(name, sizeof name, "%.8s.SIF", field(s.description_file).c_str());
  int32_t stream = hs().open_text(name, "wt");
  if (stream == 0) {
    frame::error_and_reprompt(msg::kDescriptionNotWritten);
    return;
  }
  session().text_stream = stream;
  frame::enter_state(State::kDescriptionLines);
  hs().rest_of_input();
}

// Command W: the shop's welcome message in the text entry.
void start_welcome_message() {
  records::Session& s = session();
  frame::select(records::kMessages);
  if (!frame::rf().acquire(&s.message, s.shop.shop_key, 0, host::kEqual)) {
    std::memset(&s.message, 0, sizeof s.message);
    frame::copy_bounded(s.message.key, s.shop.shop_key, sizeof s.message.key);
  }
  hs().rest_of_input();
  frame::start_text_entry();
}

}  // namespace

void owner_menu() {
  char c = hs().next_char();
  frame::command_char() = c;
  session().menu_state = static_cast<int16_t>(frame::own_menu());
  switch (c) {
    case 'A':
      show_shop_summary();
      frame::enter_state(State::kShopField);
      break;
    case 'D':
      frame::enter_state(State::kShopDepartmentCode);
      break;
    case 'G':
      start_description_file();
      break;
    case 'I':
      frame::enter_state(frame::shop_default_department() ? State::kItemDepartmentCode
                                                          : State::kItemCode);
      break;
    case 'K':
      if (frame::is_manager())
        frame::enter_state(State::kDeleteShop);
      else
        frame::common_key(c);
      break;
    case 'O':
      start_orders();
      break;
    case 'P':
      show_payment_options();
      frame::enter_state(State::kPaymentSlot);
      break;
    case 'S':
      show_shipping_options();
      frame::enter_state(State::kShippingSlot);
      break;
    case 'W':
      start_welcome_message();
      break;
    default:
      frame::common_key(c);
      break;
  }
}

void description_line() {
  records::Session& s = session();
  std::string line = hs().input_line();
  const char* rest = hs().rest_of_input();
  if (frame::same_text(rest, "OK")) {
    close_description_file();
    hs().say(msg::kDescriptionSaved);
    frame::enter_state(frame::own_menu());
    return;
  }
  // No prompt follows: the owner simply types the next line.
  if (s.text_stream != 0) hs().write_text(s.text_stream, line + "\n");
}

void close_description_file() {
  records::Session& s = session();
  if (s.text_stream == 0) return;
  hs().close_text(s.text_stream);
  s.text_stream = 0;
}

void delete_shop_yes() {
  frame::select(records::kShops);
  if (frame::rf().get(nullptr, session().shop.shop_key, 0, host::kEqual) &&
      frame::rf().delete_current()) {
    hs().say(msg::kShopDeleted);
  } else {
    hs().say(frame::kRecordGoneMessage);
  }
  frame::enter_state(State::kManagerMenu);
}

}  // namespace quindora::workshop
