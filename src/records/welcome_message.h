// Welcome messages ("kovoms.dat"): "/Hello" for the mall, a shop key for a shop.
#pragma once

#include "records/layout.h"

namespace quindora::records {

#pragma pack(push, 1)
struct WelcomeMessage {
  char key[30];
  char text[1921];
};
#pragma pack(pop)

QUINDORA_FIELD(WelcomeMessage, key, 0);
QUINDORA_FIELD(WelcomeMessage, text, 30);
static_assert(sizeof(WelcomeMessage) == 1951);

constexpr const char* kMallWelcomeKey = "/Hello";

}  // namespace quindora::records
