/*
 * Keeps an order as one status record with its events, lines and addresses in separate files, tied
 * together by shop key and zero-padded number. Filing writes all four from the session and the
 * user's cart; a change rereads the status by position, checks the step, then writes status,
 * event, stock and mail in that order. Record calls act on the file last selected, so a select
 * comes before work moves to another file. A failed write is passed up as false, because the steps
 * before it have already been made.
 */
#include "frame/order_life.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "frame/frame.h"
#include "frame/mail_posting.h"
#include "frame/messages.h"
#include "frame/stock.h"
#include "frame/stock_messages.h"
#include "host/mail_header.h"
#include "records/cart_line.h"
#include "records/files.h"
#include "records/shop.h"

namespace quindora::frame {
namespace {

namespace rec = records;

// The text message m makes, without the line break that ends it; the
// output buffer is left as it was.
std::string message_text(int m, std::initializer_list<Arg> args = {}) {
  // say() appends to the shared output buffer, so the text is whatever lies beyond the old end;
  // cutting the buffer back to that end keeps it off the user's screen.
  std::string& out = hs().output();
  size_t at = out.size();
  hs().say(m, args);
  std::string text = at < out.size() ? out.substr(at) : std::string();
  out.resize(at);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

// Hours sit in the top five bits and minutes in the next six; the low five bits are dropped. 28064
// gives 28064 >> 11 = 13 and (28064 >> 5) & 63 = 45, so "13:45".
std::string time_words_text(uint16_t time) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", static_cast<unsigned>((time >> 11) & 0x1F),
                static_cast<unsigned>((time >> 5) & 0x3F));
  return text;
}

// The 41-byte key of an order's records: shop key and number.
struct OrderKey {
  char bytes[rec::kOrderKeyLength] = {};
  OrderKey(const char* shop_key, const char* number) {
    copy_bounded(bytes, shop_key, 30);
    copy_bounded(bytes + 30, number, rec::kOrderNumberSize);
  }
};

// `record` points at a record's shop_key field, and the number is read 30 bytes further on. This
// holds only while number directly follows shop_key in the record's layout.
bool same_order(const char* record, const OrderKey& key) {
  return same_field(record, key.bytes, 30) &&
         same_field(record + 30, key.bytes + 30, rec::kOrderNumberSize);
}

// The item name of a line with the size and colour chosen.
std::string line_item(const rec::OrderLine& l) {
  std::string name = field_text(l.item_name), size = field_text(l.size),
              colour = field_text(l.colour);
  if (!size.empty() && !colour.empty())
    return message_text(msg::kItemWithSizeAndColour,
                        {Arg::txt(name), Arg::txt(size), Arg::txt(colour)});
  if (!size.empty()) return message_text(msg::kItemWithSize, {Arg::txt(name), Arg::txt(size)});
  if (!colour.empty())
    return message_text(msg::kItemWithColour, {Arg::txt(name), Arg::txt(colour)});
  return name;
}

// False when the write failed underneath: the key is not unique, so
// nothing else refuses it.
bool add_event(const rec::OrderStatus& o, const char* by, const std::string& note) {
  // State, date and time are taken from `o`, so the caller must have set the new state and change
  // time before calling.
  rec::OrderEvent e;
  std::memset(&e, 0, sizeof e);
  std::memcpy(e.shop_key, o.shop_key, sizeof e.shop_key);
  std::memcpy(e.number, o.number, sizeof e.number);
  e.state = o.state;
  e.date = o.changed_date;
  e.time = o.changed_time;
  copy_bounded(e.by, by, sizeof e.by);
  copy_bounded(e.note, note, sizeof e.note);
  select(rec::kOrderEvents);
  return rf().insert(&e);
}

// The units of each item the order's lines hold.
StockNeeds order_needs(const rec::OrderStatus& o) {
  StockNeeds needs;
  OrderKey key(field_text(o.shop_key).c_str(), field_text(o.number).c_str());
  rec::OrderLine l;
  select(rec::kOrderLines);
  // Lands on the first line with this key; stepping then follows key order, and same_order ends
  // the walk where the next order's lines begin.
  bool more = rf().acquire(&l, key.bytes, 0, host::kEqual);
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; more && i < 100000 && same_order(l.shop_key, key); ++i) {
    add_line_needs(needs, field_text(l.shop_key).c_str(), field_text(l.item_code).c_str(),
                   field_text(l.size).c_str(), field_text(l.colour).c_str(), l.quantity);
    more = rf().step(&l, host::kStepNext);
  }
  return needs;
}

std::string shop_name_of(const char* shop_key) {
  rec::Shop shop;
  TextKey key(shop_key);
  select(rec::kShops);
  // A shop whose record is gone is named by its key, so the mail still has something to show.
  if (!rf().acquire(&shop, key.bytes, 0, host::kEqual)) return shop_key;
  return field_text(shop.name);
}

// Files a mail with `body` to `to` from `from`, noticed when on line.
void mail_about(const char* to, const char* from, const std::string& topic,
                const std::string& body) {
  // The body travels in the session's message buffer, not as an argument of post_mail, so it must
  // be in place before that call. Whatever message the session held is overwritten.
  rec::Session& s = session();
  std::memset(&s.message, 0, sizeof s.message);
  host::MailHeader header;
  std::memcpy(&header, s.message.text, sizeof header);
  copy_bounded(header.body, body.c_str(), sizeof header.body);
  header.flags |= host::kMailFlagReceipt;
  std::memcpy(s.message.text, &header, sizeof header);
  post_mail(to, from, topic.c_str(), kMsgOrderNotice);
}

}  // namespace

// The padding makes the numbers sort as text in numeric order: 42 becomes "0000000042". Ten digits
// hold the largest int32, 2147483647; a negative number is keyed as zero.
std::string order_number_key(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%010" PRId32, number < 0 ? 0 : number);
  return text;
}

// Day is the low five bits, month the next four, and the year counts from 1980 in the top seven.
// 22639 is 44 * 512 + 3 * 32 + 15, shown as "03/15/2024".
std::string date_words_text(uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u/%02u/%04u", static_cast<unsigned>((date >> 5) & 0x0F),
                static_cast<unsigned>(date & 0x1F),
                static_cast<unsigned>(((date >> 9) & 0x7F) + 1980));
  return text;
}

std::string order_state_name(int state) {
  if (state < 1 || state > rec::kOrderStateCount) return "?";
  // States count from 1 and their messages must stand in the same order without gaps: state 1
  // takes kMsgStatePlaced itself, state 3 the message two after it.
  return message_text(kMsgStatePlaced + state - 1);
}

bool file_new_order(int32_t number, int64_t total, const char* attachment) {
  rec::Session& s = session();
  auto& h = hs();
  std::string shop_key = field_text(s.shop.shop_key), num = order_number_key(number);
  rec::OrderStatus o;
  std::memset(&o, 0, sizeof o);
  copy_bounded(o.shop_key, shop_key, sizeof o.shop_key);
  copy_bounded(o.number, num, sizeof o.number);
  copy_bounded(o.shopper, user_id(), sizeof o.shopper);
  o.state = rec::kOrderPlaced;
  o.placed_date = o.changed_date = h.today();
  o.placed_time = o.changed_time = h.time_now();
  // The total arrives in 64 bits and is held to 0..INT32_MAX before narrowing, so a huge sum
  // saturates and does not wrap negative.
  o.total = static_cast<int32_t>(total < 0 ? 0 : total > INT32_MAX ? INT32_MAX : total);
  copy_bounded(o.attachment, attachment, sizeof o.attachment);
  select(rec::kOrders);
  // A number the owner set back may name an order filed before: the new
  // order takes its place, its history and lines start again.
  rec::OrderStatus old;
  OrderKey key(shop_key.c_str(), num.c_str());
  // Read or looked for just above, within this call: only a write failing
  // underneath refuses these.
  if (rf().acquire(&old, key.bytes, 0, host::kEqual)) {
    // Overwrites the record the acquire above found, so no other file may be selected in between.
    if (!rf().update(&o)) return false;
    for (int index : {rec::kOrderEvents, rec::kOrderLines, rec::kOrderAddresses}) {
      select(index);
      // Each delete makes the same lookup find the next record of the order, until none is left.
      // The null buffer means the record is located but not copied out.
      for (int i = 0; i < 100000 && rf().acquire(nullptr, key.bytes, 0, host::kEqual); ++i)
        if (!rf().delete_current()) break;
    }
    // A failed delete only leaves the inner loop, so the failure is picked up here, before new
    // history and lines are added.
    if (call_failed()) return false;
  } else if (!rf().insert(&o)) {
    return false;
  }
  if (!add_event(o, user_id(), std::string())) return false;

  TextKey own(user_id());
  rec::CartLine c;
  select(rec::kCart);
  bool more = rf().acquire(&c, own.bytes, 0, host::kEqual);
  // The lines are gathered in memory first: selecting the order lines file between steps would
  // take the cart walk off its file.
  std::vector<rec::OrderLine> lines;
  for (int i = 0; more && i < 100000 && same_field(c.shopper, own.bytes, sizeof own.bytes); ++i) {
    rec::OrderLine l;
    std::memset(&l, 0, sizeof l);
    std::memcpy(l.shop_key, o.shop_key, sizeof l.shop_key);
    std::memcpy(l.number, o.number, sizeof l.number);
    copy_bounded(l.item_code, field_text(c.item_code), sizeof l.item_code);
    copy_bounded(l.item_name, field_text(c.item_name), sizeof l.item_name);
    l.quantity = c.quantity;
    l.unit_price = c.unit_price;
    copy_bounded(l.size, field_text(c.size), sizeof l.size);
    copy_bounded(l.colour, field_text(c.colour), sizeof l.colour);
    lines.push_back(l);
    more = rf().step(&c, host::kStepNext);
  }
  select(rec::kOrderLines);
  // The key is not unique: only a write failing underneath refuses a line.
  for (const rec::OrderLine& l : lines)
    if (!rf().insert(&l)) return false;

  rec::OrderAddresses a;
  std::memset(&a, 0, sizeof a);
  std::memcpy(a.shop_key, o.shop_key, sizeof a.shop_key);
  std::memcpy(a.number, o.number, sizeof a.number);
  // The addresses are copied into the order, so a later change to the customer's record does not
  // alter where this order was billed or sent.
  a.billing = s.customer.billing;
  a.shipping = s.customer.shipping;
  std::memcpy(a.billing_country, s.customer.billing_country, sizeof a.billing_country);
  std::memcpy(a.shipping_country, s.customer.shipping_country, sizeof a.shipping_country);
  select(rec::kOrderAddresses);
  // An earlier one of the number went above: the key is free.
  return rf().insert(&a);
}

bool find_order(const char* shop_key, int32_t number, rec::OrderStatus* into, int32_t* position) {
  OrderKey key(shop_key, order_number_key(number).c_str());
  select(rec::kOrders);
  if (!rf().acquire(into, key.bytes, 0, host::kEqual)) return false;
  *position = rf().position();
  return true;
}

bool read_order_at(int32_t position, rec::OrderStatus* into) {
  select(rec::kOrders);
  return position >= 0 && rf().get_at(into, position, 0);
}

void show_order(const rec::OrderStatus& o) {
  auto& h = hs();
  // Drops the key's leading zeros for display: "0000000042" becomes "42".
  std::string number = std::to_string(std::atol(field_text(o.number).c_str()));
  int32_t total = o.total;
  h.say(kMsgOrderHead, {Arg::txt(number), Arg::txt(date_words_text(o.placed_date)),
                        Arg::txt(field_text(o.shopper)), Arg::txt(order_state_name(o.state)),
                        Arg::txt(money_text(total, 0))});
  OrderKey key(field_text(o.shop_key).c_str(), field_text(o.number).c_str());
  rec::OrderLine l;
  select(rec::kOrderLines);
  bool more = rf().acquire(&l, key.bytes, 0, host::kEqual);
  for (int i = 0; more && i < 1000 && same_order(l.shop_key, key); ++i) {
    // Widened before multiplying, so that quantity times price is worked out in 64 bits. 3 units
    // at 1250 cents show as 37.50.
    int64_t q = l.quantity, price = l.unit_price;
    h.say(kMsgOrderLineRow,
          {Arg::num(l.quantity), Arg::txt(line_item(l)), Arg::txt(money_text(q * price, 0))});
    more = rf().step(&l, host::kStepNext);
  }
  rec::OrderEvent e;
  select(rec::kOrderEvents);
  more = rf().acquire(&e, key.bytes, 0, host::kEqual);
  for (int i = 0; more && i < 1000 && same_order(e.shop_key, key); ++i) {
    h.say(kMsgOrderEventRow, {Arg::txt(date_words_text(e.date)), Arg::txt(time_words_text(e.time)),
                              Arg::txt(order_state_name(e.state)), Arg::txt(field_text(e.by)),
                              Arg::txt(field_text(e.note))});
    more = rf().step(&e, host::kStepNext);
  }
}

bool may_change(const rec::OrderStatus& o, rec::OrderState to) {
  int from = o.state;
  switch (to) {
    case rec::kOrderAccepted:
      return from == rec::kOrderPlaced;
    case rec::kOrderShipped:
    case rec::kOrderCancelled:
      return from == rec::kOrderPlaced || from == rec::kOrderAccepted;
    case rec::kOrderDelivered:
      return from == rec::kOrderShipped;
    // A refunded order may be refunded again while something is left: with a total of 5000 cents
    // and 2000 refunded it may, at 5000 it may not. An order with a total of zero never qualifies.
    case rec::kOrderRefunded: {
      int64_t total = o.total, refunded = o.refunded;
      return from != rec::kOrderPlaced && refunded < total;
    }
    default:
      return false;
  }
}

bool change_order(int32_t position, const OrderChange& change) {
  auto& h = hs();
  rec::OrderStatus o;
  // The record is read afresh, so the checks below judge the order as it now stands and not as the
  // user last saw it.
  if (!read_order_at(position, &o)) {
    h.say(kRecordGoneMessage);
    return false;
  }
  if (!may_change(o, change.to)) {
    h.say(kMsgOrderCannot, {Arg::txt(order_state_name(o.state))});
    return false;
  }
  // Held in 64 bits so that adding the refund cannot overflow. With a total of 5000 cents, 2000
  // refunded and 3500 asked, 5500 exceeds 5000 and the message offers the remaining 30.00.
  int64_t total = o.total, refunded = o.refunded;
  if (change.to == rec::kOrderRefunded &&
      (change.refund <= 0 || refunded + change.refund > total)) {
    h.say(kMsgRefundTooMuch, {Arg::txt(money_text(total - refunded, 0))});
    return false;
  }
  std::string note;
  o.state = change.to;
  o.changed_date = h.today();
  o.changed_time = h.time_now();
  switch (change.to) {
    case rec::kOrderShipped:
      copy_bounded(o.carrier, change.carrier, sizeof o.carrier);
      copy_bounded(o.tracking, change.tracking, sizeof o.tracking);
      note = change.carrier + " " + change.tracking;
      break;
    case rec::kOrderCancelled:
      copy_bounded(o.cancelled_by, user_id(), sizeof o.cancelled_by);
      copy_bounded(o.reason, change.reason, sizeof o.reason);
      note = change.reason;
      break;
    case rec::kOrderRefunded:
      // Refunds add up over several changes; the check above keeps the sum within the total, so
      // the cast loses nothing. The history note carries just this refund's amount.
      o.refunded = static_cast<int32_t>(refunded + change.refund);
      note = money_text(change.refund, 0);
      break;
    default:
      break;
  }
  select(rec::kOrders);
  // get_at with no buffer makes the record current again so that update replaces it, without
  // overwriting the edited copy in `o`. If the write itself did not fail, the record has gone, and
  // the user is told so.
  if (!rf().get_at(nullptr, position, 0) || !rf().update(&o)) {
    if (!call_failed()) h.say(kRecordGoneMessage);
    return false;
  }
  if (!add_event(o, user_id(), note)) return false;
  // Stock goes back once per order, since may_change lets no order be cancelled a second time.
  if (change.to == rec::kOrderCancelled && !move_stock(order_needs(o), -1)) return false;

  std::string shop_key = field_text(o.shop_key), shopper = field_text(o.shopper);
  std::string number = std::to_string(std::atol(field_text(o.number).c_str()));
  std::string shop = shop_name_of(shop_key.c_str()), state = order_state_name(o.state);
  std::string body = message_text(
      kMsgOrderMailBody, {Arg::txt(number), Arg::txt(shop), Arg::txt(state), Arg::txt(note)});
  std::string topic =
      message_text(kMsgOrderMailTopic, {Arg::txt(number), Arg::txt(shop), Arg::txt(state)});
  mail_about(shopper.c_str(), shop_key.c_str(), topic, body);
  if (call_failed()) return false;
  // The owner gets a mail of their own when the shopper made the change. An owner who shops in
  // their own shop is both, and the first mail is enough.
  if (same_text(shopper, user_id()) && !same_text(shop_key, user_id())) {
    std::string to_owner = message_text(kMsgCancelMailTopic, {Arg::txt(number), Arg::txt(shopper)});
    mail_about(shop_key.c_str(), shopper.c_str(), to_owner, body);
    if (call_failed()) return false;
  }
  h.say(kMsgOrderChanged, {Arg::txt(number), Arg::txt(state)});
  return true;
}

}  // namespace quindora::frame
