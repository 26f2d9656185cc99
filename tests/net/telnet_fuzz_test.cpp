// Random bytes against the telnet line discipline. The entry point is the
// libFuzzer one, so the same body runs under a fuzzing engine (configure
// with -DQUINDORA_FUZZ=ON and a clang compiler) and here as a normal test
// over a fixed-seed corpus biased towards telnet's special bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "host/utf8.h"
#include "net/telnet_session.h"

namespace {

using quindora::server::TelnetSession;

// Checks what the session promises for every input: lines stay within the
// input limit and hold valid UTF-8 without control characters.
struct Checker : TelnetSession::Listener {
  TelnetSession* session = nullptr;
  size_t sent = 0;
  void send_bytes(std::string_view b) override { sent += b.size(); }
  void line(std::string_view text) override {
    if (text.size() > static_cast<size_t>(session->input_limit())) std::abort();
    for (std::string_view rest = text; !rest.empty();) {
      quindora::host::utf8::Decoded d = quindora::host::utf8::decode(rest);
      if (!d.valid || quindora::host::utf8::is_control(d.code)) std::abort();
      rest.remove_prefix(d.length);
    }
    // Lines change the session's modes, as the host's dialogue does.
    session->set_hidden(!text.empty() && text[0] == 'p');
    if (!text.empty()) session->set_input_limit(static_cast<unsigned char>(text[0]) % 40 - 2);
    // Every character set's input must come out as UTF-8 all the same.
    if (text.size() > 1 && text[1] == 'c') {
      session->choose_character_set(static_cast<quindora::host::Charset>(
          static_cast<unsigned char>(text[0]) % quindora::host::kCharsetCount));
    }
    session->send_text(text);
  }
  void window_size(int w, int h) override {
    if (w < 0 || w > 65535 || h < 0 || h > 65535) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Checker checker;
  TelnetSession session(&checker);
  checker.session = &session;
  session.start();
  // The first byte splits the rest into reads of that many bytes.
  size_t chunk = size > 0 ? data[0] % 17 + 1 : 1;
  for (size_t at = 1; at < size; at += chunk) {
    size_t n = size - at < chunk ? size - at : chunk;
    session.receive(std::string_view(reinterpret_cast<const char*>(data + at), n));
  }
  return 0;
}

#ifndef QUINDORA_FUZZ_ENGINE
#include <gtest/gtest.h>

TEST(TelnetFuzz, RandomBytesKeepTheDisciplinesPromises) {
  std::mt19937 rng(20240611);
  // Telnet's special bytes and line ends are drawn far more often than
  // their share of 256, so sequences of them actually occur.
  const std::vector<uint8_t> special = {255, 255, 250, 240, 251,  252,  253,  254,  31,   1,
                                        3,   24,  39,  70,  0,    '\r', '\n', 8,    127,  21,
                                        27,  '[', 'c', 42,  0xc3, 0xab, 0xe2, 0x80, 0xf0, 0x9f};
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> input(rng() % 600);
    for (auto& b : input) {
      b = rng() % 3 == 0 ? special[rng() % special.size()] : static_cast<uint8_t>(rng());
    }
    if (round % 10 == 0) input.insert(input.end(), 3000, 'x');  // over-long lines
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
}
#endif
