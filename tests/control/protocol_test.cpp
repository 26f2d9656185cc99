// The control socket's frames: any bytes pass whole, and a payload that
// runs past its end or leaves a field without its value is refused.
#include "control/protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace quindora::control {
namespace {

std::string payload_of(const std::string& frame) {
  EXPECT_GE(frame.size(), kFrameHeader);
  EXPECT_EQ(frame_length(reinterpret_cast<const unsigned char*>(frame.data())),
            frame.size() - kFrameHeader);
  return frame.substr(kFrameHeader);
}

TEST(ControlProtocol, RequestsAndRepliesPassAnyBytesWhole) {
  Request r{"user.add", {}};
  r.set("id", "zo\xc3\xab")
      .set("name", std::string("a\0b\r\n c", 7))
      .set("key", "")
      .set("key", "B");
  std::optional<Request> back = decode_request(payload_of(encode(r)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->verb, "user.add");
  EXPECT_EQ(back->fields, r.fields);
  EXPECT_EQ(back->all("key"), (std::vector<std::string>{"", "B"}));
  EXPECT_EQ(back->get("missing"), "");

  Reply reply{-3, std::string(300, 'x') + "\n", std::string("\0", 1)};
  std::optional<Reply> got = decode_reply(payload_of(encode(reply)));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->exit_code, -3);
  EXPECT_EQ(got->out, reply.out);
  EXPECT_EQ(got->err, reply.err);
}

TEST(ControlProtocol, MalformedPayloadsAreRefused) {
  std::string verb = payload_of(encode(Request{"who", {}}));
  std::string pair = payload_of(encode(Request{"mail.list", {}}.set("id", "bob")));
  const std::string requests[] = {
      "",                                  // no verb
      verb.substr(0, 3),                   // a length cut short
      verb.substr(0, verb.size() - 1),     // a string cut short
      pair.substr(0, pair.size() - 7),     // a field without its value
      std::string("\xff\xff\xff\xff", 4),  // a length past the end
  };
  for (const std::string& p : requests) EXPECT_FALSE(decode_request(p)) << p.size();
  std::string reply = payload_of(encode(Reply{0, "out", "err"}));
  const std::string replies[] = {
      reply.substr(0, reply.size() - 1),
      payload_of(encode(Request{"12x", {}}.set("a", "b"))),  // no number
      payload_of(encode(Request{"0", {}})),                  // too few strings
  };
  for (const std::string& p : replies) EXPECT_FALSE(decode_reply(p)) << p.size();
}

}  // namespace
}  // namespace quindora::control
