// Word index ("kovwrd.dat"): one entry per distinct word of an item's name
// and description, so that a search finds items by any word in either.
// Words are folded (lower case, Latin accents dropped) before they are
// filed; the workshop keeps the entries in the same call that writes the
// item, and start-up builds them from the items when the file is empty.
#pragma once

#include "records/layout.h"

namespace quindora::records {

enum WordPlace : uint8_t {
  kWordInName = 0,         // the word is in the item's name
  kWordInDescription = 1,  // only in its description
};

// Longest folded word filed, NUL excluded; longer words are cut to it at a
// character boundary, the typed words of a search alike.
constexpr int kWordMax = 23;

#pragma pack(push, 1)
struct WordEntry {
  char word[kWordMax + 1];  // key 0, first segment
  uint8_t place;            // WordPlace; key 0 puts name words first
  // The item's name with ASCII capitals made small, zero-padded: key 0
  // orders a word's items by it and the position, in the order a byte-wise
  // comparison of the two fields gives (the file's text keys ignore case).
  char sort_name[31];
  int32_t position;   // the item's position in the item file
  char shop_key[30];  // key 1 with the position: an item's entries, a shop's
};
#pragma pack(pop)

QUINDORA_FIELD(WordEntry, word, 0);
QUINDORA_FIELD(WordEntry, place, 24);
QUINDORA_FIELD(WordEntry, sort_name, 25);
QUINDORA_FIELD(WordEntry, position, 56);
QUINDORA_FIELD(WordEntry, shop_key, 60);
static_assert(sizeof(WordEntry) == 90);

// Key values, the segments' bytes in a row. Key 0 is the entry's first 60
// bytes as they lie; its last 35 (sort name and position) are an item's
// place in every word's list.
constexpr int kWordKey0Size = 60;
constexpr int kWordSortKeySize = 35;
constexpr int kWordKey1Size = 30 + 4;

}  // namespace quindora::records
