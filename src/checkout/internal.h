// Small pieces the cart, checkout and order dialogues share; not part of the
// module API.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "frame/frame.h"
#include "records/cart_line.h"
#include "records/shop.h"

namespace quindora::checkout {

// The frame's names every checkout file uses unqualified.
using frame::hs;
using frame::rf;
using frame::select;
using frame::session;
using frame::State;
using host::Arg;
namespace rec = records;

// The key of the current user's cart lines and customer record.
inline frame::TextKey own_key() {
  return frame::TextKey(frame::user_id());
}

// Selects `file` (a records::FileIndex keyed by user id on key 0) and
// acquires the current user's first record there into `into`, or into the
// record area when it is null; false when the user has none.
bool acquire_own(int file, void* into);

// Adds the line's quantity times its price, discount and weight to the
// session's running totals (sign > 0), or takes them away (sign < 0), so
// that dropping a line undoes exactly what adding it did.
void count_line(const records::CartLine& c, int sign);

// The text message m makes of the arguments, for a mail's body; the output
// buffer is left as it was.
std::string said_text(int m, std::initializer_list<Arg> args = {});
// The same without the line breaks that end it: a piece of a line (a mail's
// topic, an item's name with its choices).
std::string message_text(int m, std::initializer_list<Arg> args = {});

// The item's name with the size and colour the shopper chose, as cart
// lines, the review and the receipt show it.
std::string item_with_choices(const records::CartLine& c);

// The card number as screens and the receipt may show it: its last four
// digits, the others starred.
std::string masked_card(const char* digits);

// Clears the card or purchase-order number and the expiry from the session:
// they serve one order only.
void forget_card_data();

// Saturates a wide amount to the signed 32-bit range of the totals.
int32_t clamp_long(int64_t v);

// The largest amount one order may charge or show, in cents.
constexpr int64_t kMaxOrderAmount = INT32_MAX;

// The 16-bit running weight plus a signed delta. It wraps as the 16-bit
// counter does, so that dropping a line takes away exactly what adding it
// put there.
inline int16_t add_weight(int16_t total, int64_t delta) {
  uint16_t t = static_cast<uint16_t>(total);
  t = static_cast<uint16_t>(t + static_cast<uint16_t>(static_cast<uint64_t>(delta) & 0xFFFFu));
  return static_cast<int16_t>(t);
}

// A slot index kept in 0..5 whatever the session word holds.
inline int slot_of(int16_t choice) {
  return choice >= 0 && choice < records::kSlots ? choice : 0;
}

// The option number the user typed (1..6) naming a slot whose name is not
// empty, as its index; -1 (with kNotAListNumber shown) otherwise.
int read_option_number(const char (*names)[21]);

// Writes the session's customer record: rewritten when the file has one for
// the user, else inserted. False when the write failed underneath (the
// call is being undone).
[[nodiscard]] bool save_customer();

// Checkout start: T at the cart menu.
void start_checkout();

// The current user's cart lines summed in 64 bits: what is charged is
// always counted from the lines themselves.
struct CartSums {
  int64_t goods = 0;     // unit price x quantity
  int64_t discount = 0;  // unit discount x quantity (a negative one counts 0)
  int64_t weight = 0;    // ounces
  int64_t lines = 0;
};
CartSums sum_cart();

// The totals of an order in cents. Each line is rounded once; the total is
// the sum of exactly the lines the display shows.
struct Totals {
  int64_t goods = 0;
  int64_t discount = 0;
  int64_t shipping = 0;
  int64_t tax = 0;
  int64_t adjustment = 0;  // payment option: positive a charge, negative a discount
  bool over = false;       // a charge could not be worked out within 64 bits
  int64_t grand() const { return goods - discount + shipping + tax + adjustment; }
  // Every line and the total lie within the money range of one order.
  bool fits() const;
};
// The totals of the cart with the session's shop, customer and choices.
Totals compute_totals(const CartSums& cart);

// The shipping charge of shipping slot k for the cart (net of discount, in
// cents); false when it cannot be worked out within 64 bits.
bool shipping_charge(const CartSums& cart, int k, int64_t* charge);

// Shows the totals with messages m to m + 3 (msg::kScreenGoodsTotal on
// screen, msg::kFormGoodsTotal on the form): the names of the shipping and payment options and the
// tax place.
void say_totals(int m, const Totals& t, const std::string& shipping_name,
                const std::string& payment_name, const std::string& tax_place);
// The tax place of the totals: the shop's home state when taxed.
std::string tax_place(const Totals& t);

// The totals of the current cart; when they do not fit one order the
// shopper is told (kCartTooLarge) and taken to the cart menu, and false.
bool cart_totals(Totals* t);

// How many more of the line's item the current user's cart may take, the
// `counted` units of the cart already holding it left aside (a line whose
// quantity changes); -1 when the item is not counted.
int64_t cart_room(const records::CartLine& c, int64_t counted);

// Lists the item page again from where it began, with its numbering.
void relist_page();

}  // namespace quindora::checkout
