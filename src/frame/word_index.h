// The word index of the items: what the item search finds items by. Every
// routine that adds, rewrites or deletes an item keeps the item's entries in
// the same host call, so that the index and the items commit together.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/item.h"
#include "records/word_entry.h"

namespace quindora::frame {

// The words of a UTF-8 text, folded so that case and the accents of Latin
// letters do not count ("Café" and "CAFE" are "cafe"): runs of letters and
// digits (any script), each cut to records::kWordMax bytes at a character
// boundary; combining marks are dropped, anything else separates words.
// Distinct, in the order they first occur; at most `limit` of them.
std::vector<std::string> folded_words(std::string_view text, size_t limit = SIZE_MAX);

// Files the entries of `item`, which lives at `position` of the item file:
// one per distinct word, a word of its name before one only of its
// description. Leaves the word file selected. Each of these three is false
// when a write failed underneath (the call is being undone).
[[nodiscard]] bool index_item(const records::Item& item, int32_t position);

// Deletes every entry of the item of `shop_key` (30 bytes) at `position`.
// Leaves the word file selected.
[[nodiscard]] bool unindex_item(const char* shop_key, int32_t position);

// After the item at `position` was rewritten from `before` to `after`: its
// entries anew when its name or description changed. Leaves the word file
// selected when it did.
[[nodiscard]] bool reindex_item(const records::Item& before, const records::Item& after,
                                int32_t position);

// Start-up: when the word file holds no entry, files the entries of every
// item (a mall from before the index, or one whose items were all put in
// from outside the module). Returns how many items were indexed.
long build_word_index_if_empty();

}  // namespace quindora::frame
