// Placing the order (kWatchOrder): the attachment file, the e-mail to the shop's
// owner, the shop's next order number, and the order form written one cart
// line per host event while each line leaves the cart.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "checkout/internal.h"
#include "checkout/states.h"
#include "frame/mail_posting.h"
#include "host/mail_header.h"
#include "records/cart_line.h"

namespace quindora::checkout {
namespace {

constexpr int kOrderNotice = 212;
constexpr uint16_t kFormFlags = rec::kWatchOrderForm | rec::kWritingOrderForm;

bool watching() {
  return (session().flags & rec::kWatchOrderForm) != 0;
}

// Appends the output buffer to the attachment: the terminal's line breaks
// become the file's line feeds. The buffer keeps its text.
void write_step() {
  auto& h = hs();
  std::string& out = h.output();
  for (char& c : out)
    if (c == '\r') c = '\n';
  h.clean_text(out.data());
  out.resize(std::strlen(out.c_str()));
  h.write_text(session().text_stream, out);
  for (char& c : out)
    if (c == '\n') c = '\r';
}

// "MM/DD/YYYY" of a date word (year - 1980) * 512 + month * 32 + day.
std::string date_text(uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u", static_cast<unsigned>((date >> 5) & 0x0F),
                static_cast<unsigned>(date & 0x1F),
                static_cast<unsigned>(((date >> 9) & 0x7F) + 1980));
  return text;
}

std::string city_line(const rec::AddressBlock& b) {
  return std::string(frame::field_text(b.city)) + ", " + frame::field_text(b.state) + " " +
         frame::field_text(b.zip);
}

// The head of the form: shop, date, order number, both addresses, shipping
// and payment with the card data the owner needs to charge the order.
void say_form_head(int32_t order_number) {
  const rec::Session& s = session();
  const rec::Customer& c = s.customer;
  int pay = slot_of(s.payment_choice);
  uint16_t pflags = rec::pay_flags_at(s.shop, pay);
  std::string shop = frame::field_text(s.shop.name);
  std::string date = date_text(hs().today());
  std::string number = std::to_string(order_number);
  std::string bill_name = frame::field_text(c.billing.name);
  std::string ship_name = frame::field_text(c.shipping.name);
  std::string bill_street = frame::field_text(c.billing.address);
  std::string ship_street = frame::field_text(c.shipping.address);
  std::string bill_city = city_line(c.billing);
  std::string ship_city = city_line(c.shipping);
  std::string bill_extra = frame::field_text(c.billing.extra);
  std::string ship_extra = frame::field_text(c.shipping.extra);
  std::string shipping = frame::field_text(s.shop.ship_name[slot_of(s.shipping_choice)]);
  std::string payment = frame::field_text(s.shop.pay_name[pay]);
  std::string reference, expiry, card_name;
  if (pflags & (rec::kPayCard | rec::kPayPurchaseOrder))
    reference = std::string(" #") + frame::field_text(s.payment_reference);
  if (pflags & rec::kPayCard) {
    expiry = std::string(" EXP: ") + frame::field_text(s.card_expiry);
    card_name = std::string("NAME ON CARD : ") + frame::field_text(s.name_on_card);
  }
  hs().say(195,
           {Arg::txt(shop.c_str()), Arg::txt(date.c_str()), Arg::txt(number.c_str()),
            Arg::txt(bill_name.c_str()), Arg::txt(ship_name.c_str()), Arg::txt(bill_street.c_str()),
            Arg::txt(ship_street.c_str()), Arg::txt(bill_city.c_str()), Arg::txt(ship_city.c_str()),
            Arg::txt(bill_extra.c_str()), Arg::txt(ship_extra.c_str()), Arg::txt(shipping.c_str()),
            Arg::txt(payment.c_str()), Arg::txt(reference.c_str()), Arg::txt(expiry.c_str()),
            Arg::txt(card_name.c_str())});
}

// Advances the shop's order counter in the file, read afresh so that an
// order placed meanwhile on another channel is not counted twice; the
// session's copy (with any other changes its user made) keeps its fields.
int32_t next_order_number() {
  rec::Session& s = session();
  frame::TextKey key(frame::field_text(s.shop.shop_key));
  rec::Shop stored;
  select(rec::kShops);
  int32_t last = s.shop.last_order_number;
  bool found = rf().get(&stored, key.bytes, 0, host::kEqual);
  if (found) last = stored.last_order_number;
  int32_t number = last < std::numeric_limits<int32_t>::max() ? last + 1 : last;
  if (found) {
    stored.last_order_number = number;
    rf().update(&stored);
  }
  s.shop.last_order_number = number;
  return number;
}

void place_order() {
  rec::Session& s = session();
  auto& h = hs();
  int64_t next = static_cast<int64_t>(h.mail_counters().last_number) + 1;
  if (next > std::numeric_limits<int32_t>::max()) next = std::numeric_limits<int32_t>::max();
  char name[32];
  std::snprintf(name, sizeof name, "EMAIL\\%" PRId64 ".ATT", next);
  int32_t stream = h.open_text(name, "wt");
  if (stream == 0) {
    s.flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
    h.discard_output();
    frame::error_and_reprompt(205);
    return;
  }
  s.text_stream = stream;

  // A prompt answered ahead on the same line still reaches the shopper; the
  // form's first write must hold the form alone.
  h.flush_output(h.channel());

  std::memset(&s.message, 0, sizeof s.message);
  h.say(203);
  host::MailHeader header;
  std::memcpy(&header, s.message.text, sizeof header);
  frame::copy_bounded(header.body, h.output().c_str(), sizeof header.body);
  // The body is the owner's; the shopper neither sees it nor finds it in
  // the attachment.
  h.discard_output();
  header.flags |= host::kMailFlagOrder;
  frame::copy_bounded(header.attachment, name, sizeof header.attachment);
  std::memcpy(s.message.text, &header, sizeof header);
  std::string owner = frame::field_text(s.shop.shop_key);
  std::string shop_name = frame::field_text(s.shop.name);
  frame::post_mail(owner.c_str(), frame::user_id(), shop_name.c_str(), kOrderNotice);

  int32_t number = next_order_number();
  s.flags |= rec::kWritingOrderForm;
  say_form_head(number);
  if (!frame::same_text(frame::field_text(s.customer.tax_exemption), "none"))
    h.say(196, {Arg::txt(frame::field_text(s.customer.tax_exemption))});
  h.say(197);
  write_step();
  if (watching()) {
    h.notify_output_drained(h.channel(), true);
  } else {
    h.discard_output();
    h.say(204);
    h.inject_status(h.channel(), host::kStatusCycle);
  }
}

// Writes the shopper's oldest cart line into the form and deletes it; false
// when the cart holds no line any more. The line stays in the output buffer.
bool write_next_line() {
  rec::CartLine& c = session().cart_line;
  if (!acquire_own(rec::kCart, &c)) return false;
  rf().delete_current();
  int64_t q = c.quantity;
  int64_t price = c.unit_price;
  const char* unit = frame::money_text(price, 0);
  const char* amount = frame::money_text(q * price, 0);
  std::string code = frame::field_text(c.item_code);
  std::string item = frame::field_text(c.item_name);
  std::string size = frame::field_text(c.size);
  std::string colour = frame::field_text(c.colour);
  hs().say_text("%-12s %-30s %5d %9s %12s\r", code.c_str(), item.c_str(),
                static_cast<int>(c.quantity), unit, amount);
  if (!size.empty()) hs().say_text("             Size : %s\r", size.c_str());
  if (!colour.empty()) hs().say_text("             Color: %s\r", colour.c_str());
  write_step();
  return true;
}

// Closes the form with the totals, in the attachment and (when watching)
// on the shopper's screen; the flags and the running totals end with it.
void close_form() {
  rec::Session& s = session();
  auto& h = hs();
  show_totals(198);
  write_step();
  h.close_text(s.text_stream);
  s.text_stream = 0;
  if (!watching()) h.discard_output();
  s.flags &= static_cast<uint16_t>(~kFormFlags);
  h.notify_output_drained(h.channel(), false);
  s.goods_total = 0;
  s.discount_total = 0;
  s.weight_total = 0;
  forget_card_data();
}

}  // namespace

void watch_order_yes() {
  session().flags |= rec::kWatchOrderForm;
  place_order();
}

void watch_order_no() {
  place_order();
}

void order_form_step() {
  auto& h = hs();
  if (write_next_line()) {
    if (watching())
      h.flush_output(h.channel());
    else
      h.inject_status(h.channel(), host::kStatusCycle);
    h.discard_output();
    return;
  }
  close_form();
  h.say(202);
  frame::enter_state(frame::shop_menu_state());
  h.channel_state().substate = static_cast<uint16_t>(frame::current_state());
  h.flush_output(h.channel());
}

void finish_order_form() {
  auto& h = hs();
  // The shopper has gone: the rest of the form goes to the file only.
  h.discard_output();
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; i < 1000000 && write_next_line(); ++i) h.discard_output();
  h.discard_output();
  session().flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
  close_form();
}

}  // namespace quindora::checkout
