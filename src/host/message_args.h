// Typed arguments of numbered messages and the catalogue that names, for
// each message the module uses, the kinds of its arguments in order.
//
// The message file's conversions are checked against the catalogue when the
// file is loaded, and every say() checks its arguments again, so no
// argument ever reaches a formatter with the wrong type.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quindora::host {

enum class ArgKind : char {
  kNumber = 'd',  // 16-bit or int number: %d %i %u %x %X %o
  kLong = 'l',    // 32-bit long: %ld %li %lu %lx %lX
  kText = 's',    // zero-terminated text: %s
  kChar = 'c',    // one character: %c
};

// One argument of a message. Texts are not copied: the text must stay valid
// for the duration of the call that formats it. A string made in the
// argument list itself does: it lives to the end of that full expression.
struct Arg {
  ArgKind kind;
  union {
    int32_t number;  // kNumber, kLong
    const char* text;
    char ch;
  };

  static Arg num(int v) {
    Arg a{ArgKind::kNumber, {}};
    a.number = v;
    return a;
  }
  static Arg lng(int32_t v) {
    Arg a{ArgKind::kLong, {}};
    a.number = v;
    return a;
  }
  static Arg txt(const char* v) {
    Arg a{ArgKind::kText, {}};
    a.text = v ? v : "";
    return a;
  }
  static Arg txt(const std::string& v) { return txt(v.c_str()); }
  static Arg chr(char v) {
    Arg a{ArgKind::kChar, {}};
    a.ch = v;
    return a;
  }
};

// A message the module uses and the kinds of its arguments, e.g. {55, "sss"}.
struct MessageSignature {
  uint16_t number;
  std::string_view kinds;  // letters of ArgKind, in argument order
  // The fewest arguments a caller may pass (the rest shown empty); -1: all
  // of them, which is the rule: any other count is the caller's fault.
  int fewest = -1;
};

using MessageCatalogue = std::span<const MessageSignature>;

}  // namespace quindora::host
