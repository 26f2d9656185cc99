// Which peers count as this machine, for the rule that keeps card numbers
// off cleartext lines to other machines.
#include "net/link.h"

#include <gtest/gtest.h>

namespace quindora::server {
namespace {

TEST(LinkTest, LoopbackAddressesAreThoseOfThisMachineOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},        {"127.8.9.10", true}, {"::1", true},
      {"::ffff:127.0.0.1", true}, {"192.0.2.2", false}, {"::ffff:192.0.2.2", false},
      {"10.0.0.1", false},        {"fd00::2", false},   {"0.0.0.0", false},
      {"unknown", false},         {"", false},          {"127.0.0.1x", false},
  };
  for (const auto& [address, loopback] : cases) {
    EXPECT_EQ(is_loopback_address(address), loopback) << address;
  }
}

}  // namespace
}  // namespace quindora::server
