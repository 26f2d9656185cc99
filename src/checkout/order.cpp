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
#include "frame/internal.h"
#include "frame/layout.h"
#include "frame/mail_posting.h"
#include "frame/messages.h"
#include "frame/order_life.h"
#include "frame/stock.h"
#include "frame/stock_messages.h"
#include "host/mail_header.h"
#include "records/cart_line.h"
#include "records/pending_order.h"

namespace quindora::checkout {
namespace {

constexpr uint16_t kFormFlags = rec::kWatchOrderForm | rec::kWritingOrderForm;

bool watching() {
  return (session().flags & rec::kWatchOrderForm) != 0;
}

// Appends the output buffer to the form: the terminal's line breaks become
// the file's line feeds, and empty address and card lines leave neither
// blanks nor a second empty line. The buffer keeps the text as written.
void write_step(int32_t stream) {
  auto& h = hs();
  std::string& out = h.output();
  for (char& c : out)
    if (c == '\r') c = '\n';
  h.clean_text(out.data());
  out.resize(std::strlen(out.c_str()));
  frame::tidy_lines(out);
  h.write_text(stream, out);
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

// "City, ST ZIP", and the country after it when it is not the US.
std::string city_line(const rec::AddressBlock& b, const char (&country)[3]) {
  std::string line = std::string(frame::field_text(b.city)) + ", " + frame::field_text(b.state) +
                     " " + frame::field_text(b.zip);
  std::string c = frame::field_text(country);
  if (!c.empty() && c != "US") line += " " + c;
  return line;
}

// The head of the form: shop, date, order number, both addresses, shipping
// and payment with the card data the owner needs to charge the order. The
// shopper's screen gets it `masked`: the card by its last four digits, no
// expiry.
void say_form_head(int32_t order_number, bool masked) {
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
  std::string bill_city = city_line(c.billing, c.billing_country);
  std::string ship_city = city_line(c.shipping, c.shipping_country);
  std::string bill_extra = frame::field_text(c.billing.extra);
  std::string ship_extra = frame::field_text(c.shipping.extra);
  std::string shipping = frame::field_text(s.shop.ship_name[slot_of(s.shipping_choice)]);
  std::string payment = frame::field_text(s.shop.pay_name[pay]);
  std::string reference, expiry, card_name;
  bool card = (pflags & rec::kPayCard) != 0;
  if (card && masked)
    reference = std::string(" #") + masked_card(frame::field_text(s.payment_reference).c_str());
  else if (pflags & (rec::kPayCard | rec::kPayPurchaseOrder))
    reference = std::string(" #") + frame::field_text(s.payment_reference);
  if (card) {
    if (!masked) expiry = std::string(" EXP: ") + frame::field_text(s.card_expiry);
    card_name = std::string("NAME ON CARD : ") + frame::field_text(s.name_on_card);
  }
  hs().say(msg::kOrderFormHead,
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
    if (!rf().update(&stored) && !frame::call_failed()) {
      // Told before the form starts, so that the notice stays out of it.
      hs().say(msg::kOrderNumberNotSaved);
      hs().flush_output(hs().channel());
    }
  }
  s.shop.last_order_number = number;
  return number;
}

// The form being written for shopper `id`, made current in its file;
// false when there is none.
bool read_pending(const char* id, rec::PendingOrder* p) {
  frame::TextKey key(id);
  select(rec::kPendingOrders);
  return rf().acquire(p, key.bytes, 0, host::kEqual);
}

// Makes sure the stream writes on where the last committed call stopped: a
// call that wrote and then did not commit leaves bytes that must go.
int32_t stream_at_place(const rec::PendingOrder& p, int32_t stream) {
  auto& h = hs();
  if (stream != 0 && h.text_place(stream) == p.form_place) return stream;
  if (stream != 0) h.close_text(stream);
  return h.resume_text(frame::field_text(p.attachment).c_str(), p.form_place);
}

// Records how far the form is written, in the call that wrote it. False
// when the write failed underneath (read just above, within this call,
// nothing else refuses it).
bool note_place(const char* id, int32_t stream) {
  rec::PendingOrder p;
  if (!read_pending(id, &p)) return true;
  p.form_place = hs().text_place(stream);
  return rf().update(&p);
}

// One cart line as the form shows it (prices before discount).
void say_line(const rec::CartLine& c) {
  int64_t q = c.quantity;
  int64_t price = c.unit_price;
  std::string unit = frame::money_text(price, 0);
  std::string amount = frame::money_text(q * price, 0);
  std::string code = frame::field_text(c.item_code);
  std::string item = frame::field_text(c.item_name);
  std::string size = frame::field_text(c.size);
  std::string colour = frame::field_text(c.colour);
  hs().say_text("%-12s %-30s %5d %9s %12s\r", code.c_str(), item.c_str(),
                static_cast<int>(c.quantity), unit.c_str(), amount.c_str());
  if (!size.empty()) hs().say_text("             Size  : %s\r", size.c_str());
  if (!colour.empty()) hs().say_text("             Colour: %s\r", colour.c_str());
}

// Moves the oldest cart line of shopper `id` into the form: deleted from
// the cart in the call that writes it. False when the cart is empty or a
// write failed underneath (call_failed()). The line stays in the output
// buffer.
bool write_next_line(const char* id, int32_t* stream) {
  rec::PendingOrder p;
  if (!read_pending(id, &p)) return false;
  *stream = stream_at_place(p, *stream);
  if (*stream == 0) return false;
  rec::CartLine c;
  frame::TextKey key(id);
  select(rec::kCart);
  // Read just above: only a write failing underneath refuses the delete.
  if (!rf().acquire(&c, key.bytes, 0, host::kEqual) || !rf().delete_current()) return false;
  say_line(c);
  write_step(*stream);
  return !frame::call_failed() && note_place(id, *stream);
}

// Ends the form of shopper `id` with the totals kept since the order was
// placed, closes it and forgets it. The totals stay in the output buffer.
// False when a write failed underneath: nothing is closed then, since the
// call is being undone.
bool end_form(const char* id, int32_t stream) {
  auto& h = hs();
  rec::PendingOrder p;
  if (read_pending(id, &p)) {
    stream = stream_at_place(p, stream);
    if (stream != 0) {
      Totals t;
      t.goods = p.goods;
      t.discount = p.discount;
      t.shipping = p.shipping;
      t.tax = p.tax;
      t.adjustment = p.adjustment;
      say_totals(msg::kFormGoodsTotal, t, frame::field_text(p.shipping_name),
                 frame::field_text(p.payment_name), frame::field_text(p.tax_place));
      write_step(stream);
      if (frame::call_failed()) return false;
    } else {
      h.log_error("ORDPRC: the order form %s cannot be finished",
                  frame::field_text(p.attachment).c_str());
    }
    // Read just now: only a write failing underneath refuses the delete.
    if (read_pending(id, &p) && !rf().delete_current()) return false;
  }
  if (stream != 0) h.close_text(stream);
  return !frame::call_failed();
}

// Keeps what finishing the form needs, in the call that files the e-mail.
// False when the write failed underneath.
bool keep_pending(const char* attachment, int32_t stream, const Totals& t) {
  const rec::Session& s = session();
  rec::PendingOrder p;
  std::memset(&p, 0, sizeof p);
  frame::copy_bounded(p.shopper, frame::user_id(), sizeof p.shopper);
  frame::copy_bounded(p.attachment, attachment, sizeof p.attachment);
  p.form_place = hs().text_place(stream);
  p.goods = t.goods;
  p.discount = t.discount;
  p.shipping = t.shipping;
  p.tax = t.tax;
  p.adjustment = t.adjustment;
  frame::copy_bounded(p.shipping_name,
                      frame::field_text(s.shop.ship_name[slot_of(s.shipping_choice)]),
                      sizeof p.shipping_name);
  frame::copy_bounded(p.payment_name, frame::field_text(s.shop.pay_name[slot_of(s.payment_choice)]),
                      sizeof p.payment_name);
  frame::copy_bounded(p.tax_place, tax_place(t), sizeof p.tax_place);
  rec::PendingOrder old;
  // One left from a form that could not be finished is replaced. Looked for
  // just above within this call: only a write failing underneath refuses
  // the update or the insert.
  if (read_pending(frame::user_id(), &old)) return rf().update(&p);
  return rf().insert(&p);
}

// The shopper's receipt: the order's lines and totals, the card shown by its
// last four digits only. Made from the cart before the form takes its lines.
// It fits the mail's body: lines past its room are counted, the head, the
// totals and the payment always stay.
std::string receipt_text(int32_t number, const Totals& t) {
  const rec::Session& s = session();
  auto& h = hs();
  std::string shop = frame::field_text(s.shop.name);
  std::string head = said_text(msg::kReceiptHead, {Arg::txt(shop), Arg::txt(date_text(h.today())),
                                                   Arg::txt(std::to_string(number))});
  std::string& out = h.output();
  size_t at = out.size();
  std::string shipping = frame::field_text(s.shop.ship_name[slot_of(s.shipping_choice)]);
  int pay = slot_of(s.payment_choice);
  std::string payment_name = frame::field_text(s.shop.pay_name[pay]);
  say_totals(msg::kFormGoodsTotal, t, shipping, payment_name, tax_place(t));
  std::string totals = out.substr(at);
  out.resize(at);
  uint16_t pflags = rec::pay_flags_at(s.shop, pay);
  std::string reference = frame::field_text(s.payment_reference);
  std::string payment;
  if (pflags & rec::kPayCard) {
    std::string last = reference.size() > 4 ? reference.substr(reference.size() - 4) : reference;
    payment = said_text(msg::kReceiptPaidByCard, {Arg::txt(payment_name), Arg::txt(last)});
  } else {
    std::string po = (pflags & rec::kPayPurchaseOrder) ? " #" + reference : std::string();
    payment = said_text(msg::kReceiptPaidOtherwise, {Arg::txt(payment_name), Arg::txt(po)});
  }

  constexpr size_t kRoom = sizeof(host::MailHeader::body) - 1;
  // What a count of the lines left out may take.
  constexpr size_t kCountRoom = 100;
  size_t fixed = head.size() + totals.size() + payment.size() + kCountRoom;
  std::string body = head;
  int64_t left_out = 0;
  rec::CartLine c;
  if (acquire_own(rec::kCart, &c)) {
    frame::TextKey own = own_key();
    // Bounded: a store that kept answering "found" must not hold the host.
    for (int i = 0; i < 1000000; ++i) {
      if (left_out == 0) {
        int64_t q = c.quantity;
        std::string line =
            said_text(msg::kReceiptLine, {Arg::num(c.quantity), Arg::txt(item_with_choices(c)),
                                          Arg::txt(frame::money_text(q * c.unit_price, 0))});
        if (body.size() + line.size() + fixed <= kRoom)
          body += line;
        else
          left_out = 1;
      } else {
        ++left_out;
      }
      if (!rf().step(&c, host::kStepNext) ||
          !frame::same_field(c.shopper, own.bytes, sizeof own.bytes))
        break;
    }
  }
  if (left_out > 0)
    body += said_text(msg::kReceiptLinesLeftOut,
                      {Arg::num(left_out > 32767 ? 32767 : static_cast<int>(left_out))});
  return body + totals + payment;
}

// Files the receipt in the shopper's mail, from the shop's owner so that a
// reply reaches the shop.
void post_receipt(int32_t number, const Totals& t) {
  rec::Session& s = session();
  std::string body = receipt_text(number, t);
  std::string shop = frame::field_text(s.shop.name);
  std::string topic =
      message_text(msg::kReceiptTopic, {Arg::txt(std::to_string(number)), Arg::txt(shop)});
  std::memset(&s.message, 0, sizeof s.message);
  host::MailHeader header;
  std::memcpy(&header, s.message.text, sizeof header);
  frame::copy_bounded(header.body, body.c_str(), sizeof header.body);
  header.flags |= host::kMailFlagReceipt;
  std::memcpy(s.message.text, &header, sizeof header);
  std::string owner = frame::field_text(s.shop.shop_key);
  // The shopper is the one on line here: no notice.
  frame::post_mail(frame::user_id(), owner.c_str(), topic.c_str(), msg::kOrderNotice);
}

// The name the current user's cart gives the item of a stock key.
std::string cart_item_name(const std::string& key) {
  rec::CartLine c;
  if (!acquire_own(rec::kCart, &c)) return {};
  frame::TextKey own = own_key();
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; i < 1000000; ++i) {
    std::string shop = frame::field_text(c.shop_key), code = frame::field_text(c.item_code);
    if (frame::stock_key(shop.c_str(), code.c_str()) == key) return frame::field_text(c.item_name);
    // A size or colour of its own stock: the line that chose it.
    std::string variant = frame::stock_key_variant(key);
    if (!variant.empty() && frame::stock_key(shop.c_str(), code.c_str()) ==
                                key.substr(0, key.size() - variant.size())) {
      std::string size = frame::field_text(c.size), colour = frame::field_text(c.colour);
      if (variant == frame::variant_stock_name("S", size) ||
          variant == frame::variant_stock_name("C", colour))
        return item_with_choices(c);
    }
    if (!rf().step(&c, host::kStepNext) ||
        !frame::same_field(c.shopper, own.bytes, sizeof own.bytes))
      break;
  }
  return frame::stock_key_code(key);
}

void place_order() {
  rec::Session& s = session();
  auto& h = hs();
  Totals totals;
  if (!cart_totals(&totals)) {
    s.flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
    return;
  }
  // Looked at and taken off in this one call, before anything is filed:
  // what another shopper ordered meanwhile, here or at another host, is
  // seen, and an order that cannot be filled leaves no trace.
  frame::StockNeeds needs = frame::cart_needs();
  std::string short_key;
  int64_t left = 0;
  if (frame::short_item(needs, &short_key, &left)) {
    s.flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
    h.say(frame::kMsgOrderShort,
          {Arg::txt(cart_item_name(short_key)), Arg::lng(static_cast<int32_t>(left))});
    h.rest_of_input();
    frame::enter_state(State::kCartMenu);
    return;
  }
  int64_t next = static_cast<int64_t>(h.mail_counters().last_number) + 1;
  if (next > std::numeric_limits<int32_t>::max()) next = std::numeric_limits<int32_t>::max();
  char name[32];
  std::snprintf(name, sizeof name, "EMAIL\\%" PRId64 ".ATT", next);
  int32_t stream = h.open_text(name, "wt");
  if (stream == 0) {
    s.flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
    h.discard_output();
    frame::error_and_reprompt(msg::kOrderNotWritten);
    return;
  }
  s.text_stream = stream;
  // From here on a write that fails underneath ends the action at once:
  // the call is undone whole, so nothing of the order stays.
  if (!frame::move_stock(needs, +1)) return;

  // A prompt answered ahead on the same line still reaches the shopper; the
  // form's first write must hold the form alone.
  h.flush_output(h.channel());

  int32_t number = next_order_number();
  if (frame::call_failed()) return;
  std::string shop_name = frame::field_text(s.shop.name);
  std::string topic =
      message_text(msg::kOrderMailTopic, {Arg::txt(std::to_string(number)), Arg::txt(shop_name)});

  std::memset(&s.message, 0, sizeof s.message);
  h.say(msg::kOrderMailBody);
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
  frame::post_mail(owner.c_str(), frame::user_id(), topic.c_str(), msg::kOrderNotice);
  if (frame::call_failed()) return;
  // Filed in the same call as the order: a receipt for every order placed,
  // and the order's status with its lines, before the form takes them.
  post_receipt(number, totals);
  if (frame::call_failed() || !frame::file_new_order(number, totals.grand(), name)) return;

  s.flags |= rec::kWritingOrderForm;
  bool exempt = !frame::same_text(frame::field_text(s.customer.tax_exemption), "none");
  for (bool masked : {false, true}) {
    say_form_head(number, masked);
    if (exempt)
      h.say(msg::kOrderFormTaxExemption, {Arg::txt(frame::field_text(s.customer.tax_exemption))});
    h.say(msg::kOrderFormColumns);
    if (masked) {
      frame::tidy_lines(h.output(), '\r');
      break;
    }
    write_step(stream);
    if (frame::call_failed()) return;
    // The owner's copy went to the form; the shopper's screen gets the
    // masked one.
    h.discard_output();
    if (!watching()) break;
  }
  if (!keep_pending(name, stream, totals)) return;
  if (watching()) {
    // The screen's copy wraps at words and pages by the screen, as a mail
    // is read; the form goes on being written while a page waits.
    frame::fit_output_from(0);
    h.page_output(false);
  } else {
    h.discard_output();
    h.say(msg::kPlacingOrder);
  }
  h.inject_status(h.channel(), host::kStatusCycle);
}

// Closes the form with the totals, in the attachment and (when watching)
// on the shopper's screen; the flags and the running totals end with it.
// False, with nothing more done, when a write failed underneath.
bool close_form() {
  rec::Session& s = session();
  auto& h = hs();
  if (!end_form(frame::user_id(), s.text_stream)) return false;
  s.text_stream = 0;
  if (!watching()) h.discard_output();
  s.flags &= static_cast<uint16_t>(~kFormFlags);
  h.notify_output_drained(h.channel(), false);
  s.goods_total = 0;
  s.discount_total = 0;
  s.weight_total = 0;
  forget_card_data();
  return true;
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
  rec::Session& s = session();
  if (watching() && !h.text_file_busy()) {
    // A line typed at the form's pages stopped them: the rest goes to the
    // form alone.
    s.flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
    h.say(msg::kPlacingOrder);
    h.flush_output(h.channel());
  }
  // A copy: the session's field is packed and may be misaligned.
  int32_t stream = s.text_stream;
  bool more = write_next_line(frame::user_id(), &stream);
  if (!frame::call_failed()) s.text_stream = stream;
  bool paged = watching();
  // A step whose write failed is undone whole and taken again at the next
  // cycle.
  if (frame::call_failed() || (!more && !close_form())) {
    h.inject_status(h.channel(), host::kStatusCycle);
    return;
  }
  if (more) {
    if (watching()) {
      // The screen's copy, already on file, wraps at words.
      frame::fit_output_from(0);
      h.page_output(false);
      h.flush_output(h.channel());
    }
    h.discard_output();
    h.inject_status(h.channel(), host::kStatusCycle);
    return;
  }
  h.say(msg::kOrderNumberTold, {Arg::txt(std::to_string(s.shop.last_order_number))});
  h.say(msg::kOrderSent);
  State next = frame::shop_menu_state();
  if (paged) {
    frame::fit_output_from(0);
    h.page_output(true);
  }
  if (paged && h.text_file_busy()) {
    // The last page waits for its Enter: the menu follows when it is gone,
    // in its short form, as after any text shown at a menu.
    s.flags |= rec::kShowingText;
    s.menu_state = frame::number(next);
    frame::current_state() = next;
  } else {
    frame::enter_state(next);
  }
  h.channel_state().substate = static_cast<uint16_t>(frame::current_state());
  frame::fit_output_from(0);
  h.flush_output(h.channel());
}

void finish_order_form() {
  auto& h = hs();
  // The shopper has gone: the rest of the form goes to the file only.
  h.discard_output();
  // Bounded: a store that kept answering "found" must not hold the host.
  int32_t stream = session().text_stream;
  for (int i = 0; i < 1000000 && write_next_line(frame::user_id(), &stream); ++i)
    h.discard_output();
  if (frame::call_failed()) return;
  session().text_stream = stream;
  h.discard_output();
  session().flags &= static_cast<uint16_t>(~rec::kWatchOrderForm);
  // A write that failed underneath undoes the hang-up's call whole: the
  // form is left, whole so far, to the next start's recovery.
  if (!close_form()) return;
}

namespace {

// Writes the rest of the form the pending record `p` stands for, from its
// last committed place, and closes it: what a host that stopped without
// hanging its shopper up left half done. False when a write failed.
bool finish_pending_form(const rec::PendingOrder& p) {
  auto& h = hs();
  std::string id = frame::field_text(p.shopper);
  h.log_error("ORDPRC: finishing the order form %s after a stop that hung nobody up",
              frame::field_text(p.attachment).c_str());
  int32_t stream = 0;
  h.discard_output();
  for (int i = 0; i < 1000000 && write_next_line(id.c_str(), &stream); ++i) h.discard_output();
  h.discard_output();
  // A failed write undoes the whole call: the next try takes it again.
  if (frame::call_failed() || !end_form(id.c_str(), stream)) return false;
  h.discard_output();
  return true;
}

}  // namespace

void finish_interrupted_orders() {
  auto& h = hs();
  // Beside a running server these forms and carts are live, not left over.
  if (!h.sole_host()) return;
  h.select_messages(frame::messages_handle());
  const char none[host::kUserIdSize] = {};
  rec::PendingOrder p;
  // Each round finishes one form and deletes its record; bounded all the same.
  for (int round = 0; round < 1000000; ++round) {
    select(rec::kPendingOrders);
    if (!rf().acquire(&p, none, 0, host::kGreaterOrEqual)) break;
    if (!finish_pending_form(p)) return;
  }
  // Nobody is on line at a start: every cart line left is stale.
  select(rec::kCart);
  for (int i = 0; i < 10000000 && rf().acquire(nullptr, none, 0, host::kGreaterOrEqual); ++i) {
    if (!rf().delete_current()) break;
  }
}

int finish_left_over(const char* id) {
  auto& h = hs();
  h.select_messages(frame::messages_handle());
  frame::TextKey key(id);
  int found = 0;
  rec::PendingOrder p;
  // One form at most: the record is unique by shopper.
  select(rec::kPendingOrders);
  if (rf().acquire(&p, key.bytes, 0, host::kEqual)) {
    ++found;
    if (!finish_pending_form(p)) return found;
  }
  // The form took the lines it ordered; the rest nobody will order.
  select(rec::kCart);
  for (int i = 0; i < 1000000 && rf().acquire(nullptr, key.bytes, 0, host::kEqual); ++i) {
    ++found;
    if (!rf().delete_current()) break;
  }
  return found;
}

}  // namespace quindora::checkout
