// The account record the host keeps for every user (338 bytes), as the
// host's account file holds it and as the module reads it: texts are
// zero-padded and need not hold a terminator when they fill their width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "host/channel_services.h"

namespace quindora::host {

constexpr size_t kAccountTextSize = 30;
constexpr size_t kAccountPhoneSize = 20;
// The screen-length byte's value that stands for 24 lines.
constexpr uint8_t kScreenLengthDefault = 2;

struct AccountRecord {
  char user_id[kUserIdSize];  // the key: 1..29 characters
  uint8_t reserved1[10];
  char full_name[kAccountTextSize];
  char company[kAccountTextSize];
  char address[kAccountTextSize];
  char city[kAccountTextSize];
  uint8_t reserved2[30];
  char phone[kAccountPhoneSize];
  uint8_t screen_length;  // lines; kScreenLengthDefault means 24
  uint8_t reserved3[2];
  char sex;  // 'M' a man, 'F' a woman, 0 not given
  // The host's own: the character set the user chose, 1 + host::Charset;
  // 0 lets the terminal decide.
  uint8_t charset;
  uint8_t reserved4[123];
};

static_assert(offsetof(AccountRecord, user_id) == 0);
static_assert(offsetof(AccountRecord, full_name) == 40);
static_assert(offsetof(AccountRecord, company) == 70);
static_assert(offsetof(AccountRecord, address) == 100);
static_assert(offsetof(AccountRecord, city) == 130);
static_assert(offsetof(AccountRecord, phone) == 190);
static_assert(offsetof(AccountRecord, screen_length) == 210);
static_assert(offsetof(AccountRecord, sex) == 213);
static_assert(offsetof(AccountRecord, charset) == 214);
static_assert(sizeof(AccountRecord) == kAccountRecordSize);
static_assert(alignof(AccountRecord) == 1, "every field is bytes: none can be misaligned");

// A copy of the account record in `bytes` (kAccountRecordSize of them).
inline AccountRecord account_from(const uint8_t* bytes) {
  AccountRecord a;
  std::memcpy(&a, bytes, sizeof a);
  return a;
}

// The text of an account field, up to its first NUL or its width.
template <size_t N>
std::string account_text(const char (&field)[N]) {
  const void* nul = std::memchr(field, 0, N);
  return std::string(field, nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : N);
}

// The screen length in lines (the default byte read as 24).
inline int screen_lines(const AccountRecord& a) {
  return a.screen_length == kScreenLengthDefault ? 24 : a.screen_length;
}

}  // namespace quindora::host
