// The host's mail header, built by the module in a 1921-byte text area and
// handed to post_mail() unchanged. Only the fields below are read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quindora::host {

#pragma pack(push, 1)
struct MailHeader {
  int32_t number;  // message number after the counter advance
  char recipient[30];
  char sender[30];
  char recipient2[30];  // the recipient again
  char attachment[51];  // attachment file name, or the typed topic
  char topic[57];       // the topic argument (shop name)
  uint16_t date;        // today()
  uint16_t time;        // time_now()
  char reserved2[2];
  uint16_t flags;  // 0x40 | 0x80 on an order e-mail
  char reserved3[5];
  char body[1706];  // to the end of the text area
};
#pragma pack(pop)

static_assert(offsetof(MailHeader, number) == 0);
static_assert(offsetof(MailHeader, recipient) == 4);
static_assert(offsetof(MailHeader, sender) == 34);
static_assert(offsetof(MailHeader, recipient2) == 64);
static_assert(offsetof(MailHeader, attachment) == 94);
static_assert(offsetof(MailHeader, topic) == 145);
static_assert(offsetof(MailHeader, date) == 202);
static_assert(offsetof(MailHeader, time) == 204);
static_assert(offsetof(MailHeader, flags) == 208);
static_assert(offsetof(MailHeader, body) == 215);
static_assert(sizeof(MailHeader) == 1921);

constexpr uint16_t kMailFlagOrder = 0x40 | 0x80;
// The shopper's receipt of an order: its text is the body, no attachment.
constexpr uint16_t kMailFlagReceipt = 0x0100;

}  // namespace quindora::host
