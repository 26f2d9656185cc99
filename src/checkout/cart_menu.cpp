// The cart menu (kCartMenu): reviewing the cart line by line and dropping lines
// (kReviewLine), emptying the cart (kEmptyCart), back to the shop, and on to checkout.
#include <cstdint>
#include <limits>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "frame/dialogues.h"
#include "frame/messages.h"
#include "frame/stock_messages.h"
#include "records/cart_line.h"

namespace quindora::checkout {
namespace {

// Whether the session's cart line is one of the current user's.
bool own_line() {
  return frame::same_field(session().cart_line.shopper, own_key().bytes,
                           sizeof session().cart_line.shopper);
}

// Ends the review: the cart menu while lines are left, else the shop menu.
void end_review() {
  if (frame::has_cart_lines()) {
    hs().say(msg::kReviewedGoodsTotal, {Arg::txt(frame::money_text(sum_cart().goods, 0))});
    frame::enter_state(State::kCartMenu);
  } else {
    frame::enter_state(frame::shop_menu_state());
  }
}

// The line after the one under review, or the end of the review.
void next_line() {
  rec::Session& s = session();
  select(rec::kCart);
  if (rf().step(&s.cart_line, host::kStepNext) && own_line()) {
    s.list_position = rf().position();
    frame::enter_state(State::kReviewLine);
    return;
  }
  end_review();
}

// Re-reads the line under review; false when it is no longer in the file.
bool reread_line() {
  rec::Session& s = session();
  select(rec::kCart);
  return rf().get_at(&s.cart_line, s.list_position, 0) && own_line();
}

void start_review() {
  rec::Session& s = session();
  if (!acquire_own(rec::kCart, &s.cart_line)) {
    // Nothing left to review: as when the review has dropped every line.
    end_review();
    return;
  }
  s.list_position = rf().position();
  frame::enter_state(State::kReviewLine);
}

}  // namespace

void cart_menu() {
  char c = hs().next_char();
  frame::command_char() = c;
  switch (c) {
    case 'R':
      start_review();
      break;
    case 'T':
      start_checkout();
      break;
    case 'C':
      frame::enter_state(State::kEmptyCart);
      break;
    case 'B':
      frame::enter_state(frame::shop_menu_state());
      break;
    case 'D':
      frame::dialogues().enter_shop();
      break;
    default:
      frame::common_key(c);
      break;
  }
}

void review_line_answer() {
  if (!frame::digit_follows()) {
    frame::read_yes_no_with(review_line_yes, review_line_no);
    return;
  }
  rec::Session& s = session();
  int64_t n = 0;
  bool ok = frame::read_whole_number(&n) && n >= 1 && n <= std::numeric_limits<int16_t>::max();
  if (!ok) {
    frame::error_and_reprompt(msg::kBadQuantity);
    return;
  }
  if (!reread_line()) {
    end_review();
    return;
  }
  rec::CartLine changed = s.cart_line;
  int64_t old_quantity = changed.quantity;
  int64_t line_total = n * changed.unit_price;
  if (line_total > std::numeric_limits<int32_t>::max() ||
      sum_cart().goods + (n - old_quantity) * changed.unit_price > kMaxOrderAmount) {
    frame::error_and_reprompt(msg::kBadQuantity);
    return;
  }
  int64_t room = cart_room(changed, old_quantity);
  if (room >= 0 && n > room) {
    frame::error_and_reprompt(frame::kMsgOnlyLeft, {Arg::lng(static_cast<int32_t>(room))});
    return;
  }
  hs().rest_of_input();
  changed.quantity = static_cast<int16_t>(n);
  // Rewritten where it is, so that the review and the form keep the order
  // the lines were added in. cart_room() moved the file's cursor: the line
  // is read again first.
  if (!reread_line() || !rf().update(&changed)) {
    end_review();
    return;
  }
  count_line(s.cart_line, -1);
  count_line(changed, +1);
  s.cart_line = changed;
  hs().say(frame::kMsgQuantityChanged, {Arg::num(changed.quantity)});
  next_line();
}

void review_line_yes() {
  if (!reread_line()) {
    end_review();
    return;
  }
  next_line();
}

void review_line_no() {
  rec::Session& s = session();
  if (!reread_line()) {
    end_review();
    return;
  }
  // Read again just above: only a write failing underneath refuses it.
  if (!rf().delete_current()) return;
  count_line(s.cart_line, -1);
  hs().say(msg::kLineRemoved);
  next_line();
}

void empty_cart_yes() {
  rec::Session& s = session();
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; i < 1000000 && acquire_own(rec::kCart, nullptr); ++i) {
    if (!rf().delete_current()) break;
  }
  if (frame::call_failed()) return;
  s.weight_total = 0;
  hs().say(msg::kCartEmptied);
  frame::enter_state(frame::main_menu());
}

}  // namespace quindora::checkout
