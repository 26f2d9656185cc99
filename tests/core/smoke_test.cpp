#include <gtest/gtest.h>

#include "support/test_host.h"

namespace quindora::testing {
namespace {

// The whole road through the host: start-up, log-on, the entry call, a
// line, and leaving the module with the back key at the main menu.
TEST(HostRoad, EntersTheMallAndLeavesIt) {
  TestHost host;
  host.add_user({.id = "ALICE"});
  int ch = host.enter_mall("ALICE");
  EXPECT_EQ(host.read(ch).rfind("{30|", 0), 0u);
  EXPECT_EQ(host.state(ch), 30);
  EXPECT_TRUE(host.in_mall(ch));
  host.type(ch, "x");
  EXPECT_FALSE(host.in_mall(ch));
}

}  // namespace
}  // namespace quindora::testing
