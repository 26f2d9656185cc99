#include "frame/word_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "frame/frame.h"

namespace quindora::frame {
namespace {

namespace rec = records;

// Latin letters with their base letters, by code point: each run of
// `count` code points from `first` folds to `base`. Sorted by `first`.
struct LatinRun {
  char32_t first;
  uint8_t count;
  const char* base;
};

constexpr LatinRun kLatin[] = {
    {0xC0, 6, "a"},  {0xC6, 1, "ae"},  {0xC7, 1, "c"},   {0xC8, 4, "e"},   {0xCC, 4, "i"},
    {0xD0, 1, "d"},  {0xD1, 1, "n"},   {0xD2, 5, "o"},   {0xD8, 1, "o"},   {0xD9, 4, "u"},
    {0xDD, 1, "y"},  {0xDE, 1, "th"},  {0xDF, 1, "ss"},  {0xE0, 6, "a"},   {0xE6, 1, "ae"},
    {0xE7, 1, "c"},  {0xE8, 4, "e"},   {0xEC, 4, "i"},   {0xF0, 1, "d"},   {0xF1, 1, "n"},
    {0xF2, 5, "o"},  {0xF8, 1, "o"},   {0xF9, 4, "u"},   {0xFD, 1, "y"},   {0xFE, 1, "th"},
    {0xFF, 1, "y"},  {0x100, 6, "a"},  {0x106, 8, "c"},  {0x10E, 4, "d"},  {0x112, 10, "e"},
    {0x11C, 8, "g"}, {0x124, 4, "h"},  {0x128, 10, "i"}, {0x132, 2, "ij"}, {0x134, 2, "j"},
    {0x136, 3, "k"}, {0x139, 10, "l"}, {0x143, 9, "n"},  {0x14C, 6, "o"},  {0x152, 2, "oe"},
    {0x154, 6, "r"}, {0x15A, 8, "s"},  {0x162, 6, "t"},  {0x168, 12, "u"}, {0x174, 2, "w"},
    {0x176, 3, "y"}, {0x179, 6, "z"},  {0x17F, 1, "s"},  {0x218, 2, "s"},  {0x21A, 2, "t"},
};

constexpr bool runs_sorted() {
  for (size_t i = 1; i < std::size(kLatin); ++i)
    if (kLatin[i - 1].first + kLatin[i - 1].count > kLatin[i].first) return false;
  return true;
}
static_assert(runs_sorted(), "Latin runs are sorted and do not overlap");

// Blocks of code points taken as letters (beyond the Latin ones above),
// kept as they are apart from the case folding of Greek and Cyrillic.
struct LetterBlock {
  char32_t first, last;
};
constexpr LetterBlock kLetterBlocks[] = {
    {0x00C0, 0x024F},  // Latin-1 letters, Latin Extended-A and -B
    {0x0370, 0x1FFF},  // Greek, Cyrillic and the other alphabets up to Greek Extended
    {0x3040, 0x9FFF},  // kana and CJK ideographs
    {0xAC00, 0xD7AF},  // Hangul syllables
    {0xF900, 0xFAFF},  // CJK compatibility ideographs
};

// One code point of UTF-8 at `text[i]`: its value and length, or -1 and 1
// for a byte that does not begin a well-formed sequence.
std::pair<int32_t, size_t> decode(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return {b, 1};
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
  if (n == 0 || b > 0xF4 || i + n > text.size()) return {-1, 1};
  int32_t cp = b & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {-1, 1};
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  constexpr int32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {-1, 1};
  return {cp, n};
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (cp & 0x3F));
}

enum class CharKind { kSeparator, kMark, kLetter };

// What code point `cp` (at or above 0x80) is to a word; for a letter its
// folded bytes are appended to `out`.
CharKind fold(char32_t cp, std::string& out) {
  if (cp >= 0x300 && cp <= 0x36F) return CharKind::kMark;
  if (cp == 0xD7 || cp == 0xF7) return CharKind::kSeparator;  // the signs for times and division
  auto run = std::upper_bound(std::begin(kLatin), std::end(kLatin), cp,
                              [](char32_t c, const LatinRun& r) { return c < r.first; });
  if (run != std::begin(kLatin) && cp < (run - 1)->first + (run - 1)->count) {
    out += (run - 1)->base;
    return CharKind::kLetter;
  }
  bool letter = std::any_of(std::begin(kLetterBlocks), std::end(kLetterBlocks),
                            [cp](const LetterBlock& b) { return cp >= b.first && cp <= b.last; });
  if (!letter) return CharKind::kSeparator;
  if ((cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) || (cp >= 0x410 && cp <= 0x42F))
    cp += 0x20;  // Greek and Cyrillic capitals
  else if (cp >= 0x400 && cp <= 0x40F)
    cp += 0x50;
  append_utf8(out, cp);
  return CharKind::kLetter;
}

// The key 1 value of the entries of one item.
struct ItemKey {
  uint8_t bytes[rec::kWordKey1Size] = {};
  ItemKey(const char* shop_key, int32_t position) {
    std::memcpy(bytes, shop_key, 30);
    std::memcpy(bytes + 30, &position, sizeof position);
  }
};

// False when the write failed underneath.
bool insert_entry(const std::string& word, uint8_t place, const rec::Item& item, int32_t position) {
  rec::WordEntry e;
  std::memset(&e, 0, sizeof e);
  copy_bounded(e.word, word, sizeof e.word);
  e.place = place;
  copy_bounded(e.sort_name, field_text(item.head.name), sizeof e.sort_name);
  for (char& c : e.sort_name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  e.position = position;
  copy_bounded(e.shop_key, field_text(item.head.shop_key), sizeof e.shop_key);
  // Already there only when the item was filed before: nothing to add.
  return rf().insert(&e) || !call_failed();
}

std::string description_of(const rec::Item& item) {
  return field_text(item.description, rec::kItemDescriptionMax);
}

}  // namespace

std::vector<std::string> folded_words(std::string_view text, size_t limit) {
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  std::string word, piece;
  auto finish = [&] {
    if (!word.empty() && words.size() < limit && seen.insert(word).second) words.push_back(word);
    word.clear();
  };
  for (size_t i = 0; i < text.size();) {
    auto [cp, n] = decode(text, i);
    i += n;
    piece.clear();
    CharKind kind = CharKind::kSeparator;
    if (cp >= 0 && cp < 0x80) {
      char c = static_cast<char>(cp);
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        piece = c;
        kind = CharKind::kLetter;
      } else if (c >= 'A' && c <= 'Z') {
        piece = static_cast<char>(c - 'A' + 'a');
        kind = CharKind::kLetter;
      }
    } else if (cp >= 0x80) {
      kind = fold(static_cast<char32_t>(cp), piece);
    }
    if (kind == CharKind::kSeparator) finish();
    // A longer word is cut after its last whole character; marks are dropped.
    if (kind == CharKind::kLetter && word.size() + piece.size() <= rec::kWordMax) word += piece;
  }
  finish();
  return words;
}

bool index_item(const rec::Item& item, int32_t position) {
  std::vector<std::string> in_name = folded_words(field_text(item.head.name));
  std::vector<std::string> in_text = folded_words(description_of(item));
  select(rec::kWordIndex);
  for (const std::string& w : in_name)
    if (!insert_entry(w, rec::kWordInName, item, position)) return false;
  for (const std::string& w : in_text) {
    if (std::find(in_name.begin(), in_name.end(), w) == in_name.end() &&
        !insert_entry(w, rec::kWordInDescription, item, position))
      return false;
  }
  return true;
}

bool unindex_item(const char* shop_key, int32_t position) {
  ItemKey key(shop_key, position);
  rec::WordEntry e;
  select(rec::kWordIndex);
  bool found = rf().acquire(&e, key.bytes, 1, host::kEqual);
  // Bounded by the words an item can hold, with room to spare.
  for (int i = 0; found && i < 4 * rec::kItemDescriptionMax; ++i) {
    if (e.position != position || !same_field(e.shop_key, shop_key, sizeof e.shop_key)) break;
    if (!rf().delete_current()) break;
    found = rf().step(&e, host::kStepNext);
  }
  return !call_failed();
}

bool reindex_item(const rec::Item& before, const rec::Item& after, int32_t position) {
  if (field_text(before.head.name) == field_text(after.head.name) &&
      description_of(before) == description_of(after))
    return true;
  return unindex_item(before.head.shop_key, position) && index_item(after, position);
}

long build_word_index_if_empty() {
  select(rec::kWordIndex);
  if (rf().query_key(nullptr, 0, host::kQueryFirst)) return 0;
  auto item = std::make_unique<rec::Item>();
  uint8_t none[sizeof(rec::ItemHead)] = {};
  long count = 0;
  select(rec::kItems);
  bool found = rf().acquire(item.get(), none, 0, host::kGreaterOrEqual);
  while (found) {
    if (!index_item(*item, rf().position())) return count;  // the call is undone
    ++count;
    select(rec::kItems);
    found = rf().step(item.get(), host::kStepNext);
  }
  return count;
}

}  // namespace quindora::frame
