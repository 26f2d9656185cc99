/*
 * Does the stock and totals arithmetic and the text building that the cart dialogues share.
 * Callers ask cart_room() before a line is stored and call count_line() after, so the session's
 * running totals follow the cart file; a changed line is taken out with its old values and added
 * with its new ones. The text helpers borrow the host's output buffer and return strings.
 */
#include "checkout/internal.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/stock.h"

#include "frame/messages.h"

namespace quindora::checkout {

// Leaves the file selected and its cursor on the record found, which callers rely on for
// position() and delete_current().
bool acquire_own(int file, void* into) {
  frame::TextKey key = own_key();
  frame::select(file);
  return frame::rf().acquire(into, key.bytes, 0, host::kEqual);
}

int64_t cart_room(const records::CartLine& c, int64_t counted) {
  std::string shop = frame::field_text(c.shop_key), code = frame::field_text(c.item_code);
  std::string size = frame::field_text(c.size), colour = frame::field_text(c.colour);
  // The item's stock and those of the line's size and colour: the least
  // room of them.
  std::vector<std::string> stocks = {std::string()};
  if (!size.empty()) stocks.push_back(frame::variant_stock_name("S", size));
  if (!colour.empty()) stocks.push_back(frame::variant_stock_name("C", colour));
  int64_t room = -1;
  for (const std::string& variant : stocks) {
    int64_t left = frame::stock_left(shop.c_str(), code.c_str(), variant);
    if (left < 0) continue;
    // With 5 left, 2 in the cart and 1 of those counted, the room is 5 - (2 - 1) = 4.
    int64_t r = left - (frame::in_cart(shop.c_str(), code.c_str(), variant) - counted);
    // Held at 0, since callers take a negative room as no limit.
    if (r < 0) r = 0;
    if (room < 0 || r < room) room = r;
  }
  return room;
}

void count_line(const records::CartLine& c, int sign) {
  records::Session& s = frame::session();
  // Widened first, so the products below are formed in 64 bits.
  int64_t q = static_cast<int64_t>(c.quantity) * (sign < 0 ? -1 : 1);
  s.goods_total = clamp_long(static_cast<int64_t>(s.goods_total) + q * c.unit_price);
  s.discount_total = clamp_long(static_cast<int64_t>(s.discount_total) + q * c.unit_discount);
  s.weight_total = add_weight(s.weight_total, q * c.unit_weight);
}

std::string said_text(int m, std::initializer_list<Arg> args) {
  std::string& out = hs().output();
  size_t at = out.size();
  hs().say(m, args);
  std::string text = at < out.size() ? out.substr(at) : std::string();
  // Cut back to the old length, or the text would also stay in the screen output.
  out.resize(at);
  return text;
}

std::string message_text(int m, std::initializer_list<Arg> args) {
  std::string text = said_text(m, args);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

std::string item_with_choices(const records::CartLine& c) {
  std::string name = frame::field_text(c.item_name);
  std::string size = frame::field_text(c.size);
  std::string colour = frame::field_text(c.colour);
  // Tested first: either single test below would match too and drop the other choice.
  if (!size.empty() && !colour.empty())
    return message_text(msg::kItemWithSizeAndColour,
                        {Arg::txt(name.c_str()), Arg::txt(size.c_str()), Arg::txt(colour.c_str())});
  if (!size.empty())
    return message_text(msg::kItemWithSize, {Arg::txt(name.c_str()), Arg::txt(size.c_str())});
  if (!colour.empty())
    return message_text(msg::kItemWithColour, {Arg::txt(name.c_str()), Arg::txt(colour.c_str())});
  return name;
}

std::string masked_card(const char* digits) {
  std::string d = digits != nullptr ? digits : "";
  // "12345678" gives "****5678"; null gives an empty string.
  size_t shown = d.size() < 4 ? d.size() : 4;
  return std::string(d.size() - shown, '*') + d.substr(d.size() - shown);
}

void forget_card_data() {
  records::Session& s = frame::session();
  std::memset(s.payment_reference, 0, sizeof s.payment_reference);
  std::memset(s.card_expiry, 0, sizeof s.card_expiry);
}

}  // namespace quindora::checkout
