// UTF-8 text as host and module keep it: every text a user types is valid
// UTF-8 without control characters, record fields are cut only between
// characters, and screen columns are counted by the Unicode East Asian
// width (CJK and emoji two columns, combining marks none).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quindora::host::utf8 {

// One character of a text.
struct Decoded {
  char32_t code = 0;  // U+FFFD for an invalid sequence
  size_t length = 0;  // bytes taken, at least 1 for a non-empty text
  bool valid = false;
};

// The character at the start of `text` (not empty). An invalid sequence
// (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF,
// or cut off) takes one byte.
Decoded decode(std::string_view text);

// Bytes a sequence starting with `lead` has (1..4), 0 when no character
// starts with that byte.
size_t sequence_length(unsigned char lead);

// Whether the whole text is valid UTF-8.
bool valid(std::string_view text);

// Whether the character must never travel from one user's input to another
// user's screen: C0 and C1 controls, DEL, and the bidirectional controls
// that would reorder what follows them.
bool is_control(char32_t code);

// Whether the character shows as a mark of its own: neither a control
// nor white space nor one of the invisible ones (zero-width spaces and
// joiners, selectors), so that two ids never look the same.
bool visible(char32_t code);

// Columns the character takes: 0 for combining marks and other zero-width
// ones, 2 for East Asian wide and fullwidth ones, else 1 (controls 0).
int width(char32_t code);
// Columns of the whole text, invalid bytes one each.
int width(std::string_view text);

// The text as valid UTF-8 with no control character: invalid bytes become
// U+FFFD, controls are dropped (a tab becomes a blank when tabs_to_blanks,
// else it is dropped too).
std::string clean(std::string_view text, bool tabs_to_blanks = true);

// The number of leading bytes of `text` that fit in `max_bytes` without
// ending inside a character (a text cut there stays valid UTF-8 when it
// was).
size_t fit(std::string_view text, size_t max_bytes);
// The length of `text` without a character cut off at its end (the first
// bytes of a sequence whose rest is missing), for a text already cut.
size_t complete(std::string_view text);
// The text cut to at most `max_bytes` that way.
std::string_view cut(std::string_view text, size_t max_bytes);

// Where the last character of `text` starts (0 for an empty text). A run
// of bytes that is no character counts one byte at a time.
size_t last_start(std::string_view text);

// Canonical composition (NFC), so that the same letters typed on different
// systems are the same bytes. Text that is no valid UTF-8 comes back as it
// is. ASCII text is never changed.
std::string nfc(std::string_view text);

// The form in which keys compare (user ids, shop and item names, codes):
// case folded and accents dropped, so that "Zoë", "ZOE" and "zoe" are one
// key. Decomposed (NFD), case folded, combining marks taken out, the few
// Latin letters with a stroke or ligature that have no decomposition
// (ø, æ, œ, ł, đ, ð, þ, ı) spelled as their base letters, as the item
// search spells them, and composed again (NFC). ASCII only goes to lower
// case, as keys always did, so a key stored before compares the same.
// Text that is no valid UTF-8 is lower-cased in its ASCII letters only.
// The result may be longer than the text (ß becomes ss, ŉ ʼn): a caller
// with a fixed field cuts it with fit().
std::string key_form(std::string_view text);

// Whether the two texts are the same key: key_form(a) == key_form(b).
bool same_key(std::string_view a, std::string_view b);

}  // namespace quindora::host::utf8
