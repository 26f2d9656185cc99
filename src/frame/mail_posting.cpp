// The one way the module files e-mail: the order to a shop's owner and a
// shopper's message to one.
#include "frame/mail_posting.h"

#include <cstring>
#include <limits>

#include "frame/frame.h"
#include "frame/messages.h"
#include "host/mail_header.h"

namespace quindora::frame {
namespace {

// Copies a user id into a 30-byte header field, zero-padded; a shorter
// source is never read past its terminator.
void put_id(char (&field)[30], const char* id) {
  copy_bounded(field, id, sizeof field);
}

}  // namespace

void post_mail(const char* recipient, const char* sender, const char* topic, int notice,
               std::initializer_list<host::Arg> notice_args) {
  auto& h = hs();
  records::Session& s = session();

  host::MailCounters& counters = h.mail_counters();
  if (counters.last_number < std::numeric_limits<int32_t>::max()) ++counters.last_number;
  counters.count = static_cast<int16_t>(static_cast<uint16_t>(counters.count) + 1u);

  // The header lives in the message text area; work on an aligned copy.
  static_assert(sizeof(host::MailHeader) == sizeof s.message.text);
  host::MailHeader header;
  std::memcpy(&header, s.message.text, sizeof header);
  header.number = counters.last_number;
  header.date = h.today();
  header.time = h.time_now();
  put_id(header.recipient2, recipient);
  put_id(header.recipient, recipient);
  put_id(header.sender, sender);
  frame::copy_bounded(header.topic, topic, sizeof header.topic);
  header.body[sizeof header.body - 1] = 0;
  h.clean_text(header.body);
  std::memcpy(s.message.text, &header, sizeof header);

  char to[31];
  frame::copy_bounded(to, frame::field_text(header.recipient2), sizeof to);
  h.post_mail(reinterpret_cast<const uint8_t*>(s.message.text), to);
  h.mail_done();

  if (!frame::same_text(to, frame::user_id()) && h.user_online(to) &&
      !(h.channel_state().flags & host::kChanNoNotices)) {
    h.prepare_notice(notice, notice_args);
    if (h.send_notice()) {
      h.say(msg::kOwnerTold, {host::Arg::txt(to)});
      h.flush_output(h.channel());
    }
  }
}

}  // namespace quindora::frame
