// What the command line and a serving host say over the folder's control
// socket: one request, one reply, each a frame of its length (four bytes,
// big-endian) and then its strings, each again its length and its bytes, so
// that any byte (a blank, a line end, a NUL) passes as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quindora::control {

// The largest frames either side takes: a request holds a few fields (an
// SSH key file at most), a reply a shop's whole export.
constexpr size_t kMaxRequest = 1 << 20;
constexpr size_t kMaxReply = 256u << 20;
constexpr size_t kFrameHeader = 4;

// A command: its verb ("user.add") and its fields, in order; a field may
// come more than once (a list).
struct Request {
  std::string verb;
  std::vector<std::pair<std::string, std::string>> fields;

  Request& set(std::string key, std::string value) {
    fields.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  // The first value of `key`; empty when there is none.
  std::string get(std::string_view key) const;
  bool has(std::string_view key) const;
  // Every value of `key`, in order.
  std::vector<std::string> all(std::string_view key) const;
};

// What the command printed and its exit code.
struct Reply {
  int exit_code = 0;
  std::string out;
  std::string err;
};

// A whole frame, header included.
std::string encode(const Request& request);
std::string encode(const Reply& reply);
// The payload's length a frame header announces.
uint32_t frame_length(const unsigned char header[kFrameHeader]);
// A frame's payload (without its header); nothing when it is malformed.
std::optional<Request> decode_request(std::string_view payload);
std::optional<Reply> decode_reply(std::string_view payload);

}  // namespace quindora::control
