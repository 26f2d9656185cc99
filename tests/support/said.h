// How the test message file shows the module's messages, so that a test
// names the message it expects: message N with arguments a and b reads
// "{N|a|b}", one without arguments "{N}". A state names its prompt, a
// msg::Message name any other message.
//
// In namespace quindora itself, so that the tests of every folder find the
// helpers without a using-declaration.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "frame/messages.h"
#include "frame/state.h"

namespace quindora {

// Message m whole with no arguments: "{N}".
inline std::string said(int16_t m) {
  return "{" + std::to_string(m) + "}";
}
// Message m whole with `args`, written "a|b": "{N|a|b}".
inline std::string said(int16_t m, std::string_view args) {
  return "{" + std::to_string(m) + "|" + std::string(args) + "}";
}
// The start of message m shown with arguments, whatever they are: "{N|".
inline std::string said_with_args(int16_t m) {
  return "{" + std::to_string(m) + "|";
}
// The start of message m shown in any form: "{N", to check it is absent.
inline std::string said_any(int16_t m) {
  return "{" + std::to_string(m);
}

inline std::string said(frame::State s) {
  return said(frame::number(s));
}
inline std::string said(frame::State s, std::string_view args) {
  return said(frame::number(s), args);
}
inline std::string said_with_args(frame::State s) {
  return said_with_args(frame::number(s));
}
inline std::string said_any(frame::State s) {
  return said_any(frame::number(s));
}

}  // namespace quindora
