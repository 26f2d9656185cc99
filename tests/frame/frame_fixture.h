// Shared set-up of the frame's tests: a test host with a shopper, an owner
// and a manager, and ways to put a channel into a state and read its session.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/host_core.h"
#include "frame/state.h"
#include "records/files.h"
#include "records/session.h"
#include "support/records_builder.h"
#include "support/test_host.h"

namespace quindora::frame::test {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline ::testing::AssertionResult Has(const std::string& text, const std::string& part) {
  if (contains(text, part)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" not in: " << text;
}
inline ::testing::AssertionResult Lacks(const std::string& text, const std::string& part) {
  if (!contains(text, part)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "\"" << part << "\" in: " << text;
}

// Packed record fields are compared as values (unary +): a reference to one
// may be misaligned.
// Each argument is evaluated once: typing a line twice would change the test.
#define EXPECT_HAS(text, part) EXPECT_TRUE(Has((text), (part)))
#define EXPECT_LACKS(text, part) EXPECT_TRUE(Lacks((text), (part)))

class FrameTest : public ::testing::Test {
 protected:
  explicit FrameTest(testing::TestHostOptions options = {}) : host_(std::move(options)) {
    host_.add_user({.id = "ann"});
    host_.add_user({.id = "owen"});
    testing::TestUser manager{.id = "mia"};
    manager.keys = {testing::kManagerKey};
    host_.add_user(manager);
  }

  // The session record of a channel, for setting up and checking a state
  // the dialogue would take many lines to reach.
  records::Session& session(int ch) {
    const uint8_t* bytes = host_.core().session_of(ch);
    EXPECT_NE(bytes, nullptr);
    return *reinterpret_cast<records::Session*>(const_cast<uint8_t*>(bytes));
  }

  // A channel of `user` just entered the mall, its greeting read and dropped.
  int enter(const std::string& user) {
    int ch = host_.enter_mall(user);
    host_.read(ch);
    return ch;
  }

  void set_state(int ch, int state) {
    host_.core().channel_record(ch).substate = static_cast<uint16_t>(state);
  }
  void set_state(int ch, State state) { set_state(ch, number(state)); }

  void insert(int file_index, const void* record) {
    ASSERT_TRUE(testing::insert_record(host_, file_index, record));
  }

  void add_shop(const char* owner, const char* name, uint16_t departments = 0) {
    records::Shop shop = testing::shop_record(owner, name, departments);
    insert(records::kShops, &shop);
  }

  void add_cart_line(const char* shopper, const char* item) {
    records::CartLine line = testing::cart_line_record(shopper, item);
    insert(records::kCart, &line);
  }

  // Records of the file whose key 0 equals `key`.
  int count_key0(int file_index, const char* key) {
    char k[64] = {};
    std::strncpy(k, key, sizeof k - 1);
    auto& f = host_.files();
    f.select_file(host_.file(file_index));
    int n = 0;
    for (bool found = f.query_key(k, 0, host::kQueryEqual); found; found = f.query_next(56)) {
      if (strncasecmp(reinterpret_cast<const char*>(f.record_area()), key, 30) != 0) break;
      ++n;
    }
    return n;
  }

  testing::TestHost host_;
};

}  // namespace quindora::frame::test
