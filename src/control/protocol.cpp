/*
 * Turns requests and replies into length-prefixed frames and back. Encoding reserves the header's
 * bytes, appends each string behind its own length, then writes the total over the reserved place.
 * Decoding takes a payload already stripped of its header, cuts it into strings and checks their
 * number before filling a struct.
 */
#include "control/protocol.h"

#include <charconv>

namespace quindora::control {

namespace {

void put_length(std::string* out, size_t n) {
  // Highest byte first, as frame_length reads it: 258 goes out as 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out->push_back(static_cast<char>((n >> shift) & 0xff));
  }
}

void put(std::string* out, std::string_view text) {
  put_length(out, text.size());
  out->append(text);
}

// Frames the payload built after its header's place.
std::string framed(std::string payload) {
  std::string header;
  // The length leaves out the header itself, so the payload must already begin with those reserved
  // bytes or the subtraction would wrap.
  put_length(&header, payload.size() - kFrameHeader);
  payload.replace(0, kFrameHeader, header);
  return payload;
}

// The strings of a payload; nothing when one runs past its end.
std::optional<std::vector<std::string>> strings(std::string_view payload) {
  std::vector<std::string> out;
  while (!payload.empty()) {
    if (payload.size() < kFrameHeader) return std::nullopt;
    uint32_t n = frame_length(reinterpret_cast<const unsigned char*>(payload.data()));
    payload.remove_prefix(kFrameHeader);
    // Checked before the cut, since substr would quietly shorten the string: a length of 5 with 3
    // bytes left fails.
    if (n > payload.size()) return std::nullopt;
    out.emplace_back(payload.substr(0, n));
    payload.remove_prefix(n);
  }
  return out;
}

}  // namespace

std::string Request::get(std::string_view key) const {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return {};
}

bool Request::has(std::string_view key) const {
  for (const auto& [k, v] : fields) {
    if (k == key) return true;
  }
  return false;
}

std::vector<std::string> Request::all(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields) {
    if (k == key) out.push_back(v);
  }
  return out;
}

uint32_t frame_length(const unsigned char header[kFrameHeader]) {
  // Widened before the shift, as a byte of 0x80 or more would not fit a signed int when moved up
  // 24 bits.
  return (uint32_t{header[0]} << 24) | (uint32_t{header[1]} << 16) | (uint32_t{header[2]} << 8) |
         uint32_t{header[3]};
}

std::string encode(const Request& request) {
  std::string out(kFrameHeader, '\0');
  put(&out, request.verb);
  for (const auto& [key, value] : request.fields) {
    put(&out, key);
    put(&out, value);
  }
  return framed(std::move(out));
}

std::string encode(const Reply& reply) {
  std::string out(kFrameHeader, '\0');
  put(&out, std::to_string(reply.exit_code));
  put(&out, reply.out);
  put(&out, reply.err);
  return framed(std::move(out));
}

std::optional<Request> decode_request(std::string_view payload) {
  std::optional<std::vector<std::string>> s = strings(payload);
  // The verb and whole pairs.
  if (!s || s->empty() || s->size() % 2 != 1) return std::nullopt;
  Request r;
  r.verb = std::move((*s)[0]);
  // The odd count keeps i + 1 in range: with 5 strings, i is 1, then 3.
  for (size_t i = 1; i < s->size(); i += 2) r.set(std::move((*s)[i]), std::move((*s)[i + 1]));
  return r;
}

std::optional<Reply> decode_reply(std::string_view payload) {
  std::optional<std::vector<std::string>> s = strings(payload);
  if (!s || s->size() != 3) return std::nullopt;
  Reply r;
  const std::string& code = (*s)[0];
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), r.exit_code);
  // from_chars stops at the first non-digit without an error, so the end is compared too: "1x" is
  // refused.
  if (ec != std::errc() || end != code.data() + code.size()) return std::nullopt;
  r.out = std::move((*s)[1]);
  r.err = std::move((*s)[2]);
  return r;
}

}  // namespace quindora::control
