/*
 * Walks UTF-8 text one character at a time for measuring, cleaning, cutting and comparing it. The
 * walking loops rest on decode(), which reports a malformed byte as one invalid character of
 * length 1, so a loop moves on whatever the input holds. The cutting helpers look only at the
 * bytes around the cut and never scan the whole text. Normalizing and key making go through
 * libunistring, after a shortcut for plain ASCII and for invalid text. No state is kept between
 * calls.
 */
#include "host/utf8.h"

#include <unicase.h>
#include <unictype.h>
#include <uninorm.h>
#include <uniwidth.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace quindora::host::utf8 {

namespace {

constexpr char32_t kReplacement = 0xfffd;

// True for 10xxxxxx, the form of each byte after the lead in a multi-byte character.
bool continuation(unsigned char byte) {
  return (byte & 0xc0) == 0x80;
}

// An empty text counts as ASCII, so the shortcuts below take it too.
bool ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Lowers A to Z only and copies other bytes as they are, which makes it usable on text that is not
// valid UTF-8.
void append_lower_ascii(std::string_view text, std::string* out) {
  for (char c : text) *out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The inverse of decode() for a valid code: 0xe9 gives C3 A9. It does not check for surrogates or
// codes past U+10FFFF, so the caller must pass a decoded character.
void append_code(char32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xc0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xe0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    *out += static_cast<char>(0xf0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    *out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Latin letters (already case folded) that no decomposition takes apart,
// with the base letters the item search files them under.
struct BaseLetters {
  char32_t code;
  const char* base;
};
// Lower case forms suffice because the lookup comes after case folding: U+00D8 has become U+00F8
// by then and is filed under "o".
constexpr BaseLetters kBaseLetters[] = {
    {0xe6, "ae"}, {0xf0, "d"},  {0xf8, "o"},  {0xfe, "th"},
    {0x111, "d"}, {0x131, "i"}, {0x142, "l"}, {0x153, "oe"},
};

// An owned libunistring result, freed on every path.
struct Buffer {
  // Allocated by libunistring with malloc, hence free(). Don't copy a Buffer: both copies would
  // free the same block.
  uint8_t* bytes = nullptr;
  size_t length = 0;
  ~Buffer() { std::free(bytes); }
  std::string_view text() const {
    return {reinterpret_cast<const char*>(bytes), bytes != nullptr ? length : 0};
  }
};

}  // namespace

size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;  // a continuation byte, an overlong lead (C0, C1) or past U+10FFFF
}

Decoded decode(std::string_view text) {
  // Length 1, not the length the lead promised, so that the bytes after a broken lead are examined
  // on their own.
  Decoded bad{kReplacement, 1, false};
  if (text.empty()) return Decoded{};
  auto lead = static_cast<unsigned char>(text[0]);
  size_t n = sequence_length(lead);
  if (n == 1) return Decoded{lead, 1, true};
  if (n == 0 || text.size() < n) return bad;
  // The mask keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. E2 82 AC
  // starts as 2, then becomes 0x82 and finally 0x20AC.
  char32_t code = lead & (0x7f >> n);
  for (size_t i = 1; i < n; ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (!continuation(b)) return bad;
    code = (code << 6) | (b & 0x3f);
  }
  // The shortest form only, no surrogates, nothing past the last plane.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // The lead alone can't rule these out: E0 80 80 comes to 0, below the 0x800 that three bytes
  // must reach, and ED A0 80 comes to the surrogate U+D800.
  if (code < kLeast[n] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return bad;
  return Decoded{code, n, true};
}

bool valid(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decode(text);
    if (!d.valid) return false;
    text.remove_prefix(d.length);
  }
  return true;
}

bool is_control(char32_t code) {
  if (code < 0x20 || (code >= 0x7f && code <= 0x9f)) return true;
  // Embeddings, overrides and isolates (and the marks' lone pair) would turn
  // the rest of someone else's line around.
  return (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069) || code == 0x061c;
}

// Characters that take part in a text but leave no mark, such as a no-break space or a zero-width
// joiner, are not visible.
bool visible(char32_t code) {
  auto c = static_cast<ucs4_t>(code);
  return !is_control(code) && !uc_is_property_white_space(c) &&
         !uc_is_property_default_ignorable_code_point(c) && code != ' ';
}

int width(char32_t code) {
  if (is_control(code)) return 0;
  int w = uc_width(static_cast<ucs4_t>(code), "UTF-8");
  // uc_width() gives -1 for what it takes as a control character; a negative width would shrink
  // the sum for a line.
  return std::clamp(w, 0, 2);
}

int width(std::string_view text) {
  int columns = 0;
  while (!text.empty()) {
    Decoded d = decode(text);
    // An invalid byte takes one column, as does the replacement character clean() writes for it.
    columns += d.valid ? width(d.code) : 1;
    text.remove_prefix(d.length);
  }
  return columns;
}

// Each invalid byte becomes U+FFFD, so the result can be longer than the input. Line breaks are
// dropped along with the other controls.
std::string clean(std::string_view text, bool tabs_to_blanks) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decode(text);
    if (!d.valid) {
      out += "\xef\xbf\xbd";
    } else if (d.code == '\t') {
      if (tabs_to_blanks) out += ' ';
    } else if (!is_control(d.code)) {
      out.append(text.substr(0, d.length));
    }
    text.remove_prefix(d.length);
  }
  return out;
}

size_t fit(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  size_t n = max_bytes;
  // Back over the continuation bytes of the character the limit falls in.
  while (n > 0 && continuation(static_cast<unsigned char>(text[n])) && max_bytes - n < 3) {
    --n;
  }
  if (!continuation(static_cast<unsigned char>(text[n]))) return n;
  return max_bytes;  // no character there at all: cutting splits none
}

// How much of a text that may end in mid-character can be used now: for 61 E2 82 it is 1, as E2
// needs three bytes and has two. An invalid lead has length 0 and is never held back.
size_t complete(std::string_view text) {
  size_t end = text.size();
  for (size_t back = 1; back <= 3 && back <= end; ++back) {
    auto b = static_cast<unsigned char>(text[end - back]);
    if (continuation(b)) continue;
    return sequence_length(b) > back ? end - back : end;
  }
  return end;
}

std::string_view cut(std::string_view text, size_t max_bytes) {
  return text.substr(0, fit(text, max_bytes));
}

size_t last_start(std::string_view text) {
  if (text.empty()) return 0;
  size_t end = text.size();
  for (size_t back = 1; back <= 4 && back <= end; ++back) {
    auto b = static_cast<unsigned char>(text[end - back]);
    if (continuation(b)) continue;
    Decoded d = decode(text.substr(end - back));
    // The last character must reach exactly to the end. In 61 80 the decoded "a" covers one of two
    // bytes, so the stray 80 counts as a character of its own.
    return d.valid && d.length == back ? end - back : end - 1;
  }
  return end - 1;
}

std::string nfc(std::string_view text) {
  if (ascii(text) || !valid(text)) return std::string(text);
  size_t length = 0;
  uint8_t* result = u8_normalize(UNINORM_NFC, reinterpret_cast<const uint8_t*>(text.data()),
                                 text.size(), nullptr, &length);
  if (result == nullptr) return std::string(text);
  std::string out(reinterpret_cast<const char*>(result), length);
  // The text may be a password: no copy is left behind in freed memory.
  explicit_bzero(result, length);
  std::free(result);
  return out;
}

// Makes texts that differ in case or accents equal. Invalid text still gets a key, with only its
// ASCII letters lowered.
std::string key_form(std::string_view text) {
  std::string out;
  if (ascii(text) || !valid(text)) {
    append_lower_ascii(text, &out);
    return out;
  }
  Buffer folded;
  // Folding to NFD splits an accent from its letter, so the loop below can drop it as a mark:
  // U+00C9 becomes "e" and U+0301, leaving "e".
  folded.bytes = u8_casefold(reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr,
                             UNINORM_NFD, nullptr, &folded.length);
  if (folded.bytes == nullptr) {
    append_lower_ascii(text, &out);  // out of memory: the old key at least
    return out;
  }
  std::string bare;
  for (std::string_view rest = folded.text(); !rest.empty();) {
    Decoded d = decode(rest);
    rest.remove_prefix(d.length);
    if (uc_is_general_category(d.code, UC_CATEGORY_M)) continue;
    const BaseLetters* base = std::find_if(std::begin(kBaseLetters), std::end(kBaseLetters),
                                           [&](const BaseLetters& b) { return b.code == d.code; });
    if (base != std::end(kBaseLetters))
      bare += base->base;
    else
      append_code(d.code, &bare);
  }
  if (ascii(bare)) return bare;
  // What is left may still be decomposed, as Hangul syllables are after NFD; composing gives the
  // key one settled form.
  Buffer composed;
  composed.bytes = u8_normalize(UNINORM_NFC, reinterpret_cast<const uint8_t*>(bare.data()),
                                bare.size(), nullptr, &composed.length);
  return composed.bytes != nullptr ? std::string(composed.text()) : bare;
}

bool same_key(std::string_view a, std::string_view b) {
  // Gives the answer key_form() would, without building strings. Both sides must be ASCII: "o"
  // also equals U+00F8, whose byte length differs.
  if (ascii(a) && ascii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
      if (x != y) return false;
    }
    return true;
  }
  return key_form(a) == key_form(b);
}

}  // namespace quindora::host::utf8
