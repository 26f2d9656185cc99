// Item search, a screen at a time. A text of words finds the items that hold
// every word in their name or description (case and Latin accents aside):
// those with every word in the name first, then the rest, each group in
// name order. A text ending in "*" lists every item in name order from the
// first name at or after the letters before it.
//
// Each page is written in the one call that asks for it, so that a page
// costs what its rows cost however many items follow; its rows are
// numbered from 1 on every page, and a number typed at the page's prompt
// shows that item in its shop. Until the page's output has drained the
// list counts as running: a line typed meanwhile stops it, as any list.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "frame/dialogues.h"
#include "frame/frame.h"
#include "frame/word_index.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

namespace rec = records;

constexpr int kNothingFound = 56;
constexpr int kBadRow = 214;
constexpr int kRow = 292;
constexpr int kHeader = 294;
// Candidates passed over without a row (items of shops that are gone, items
// that lack a word); past this many in one call the page stops early, so
// that no call walks without bound.
constexpr int kPassBound = 1000;
// Words of one search: more are not looked at.
constexpr size_t kMaxWords = 8;

enum Pass : uint8_t { kNamePass = 1, kRestPass = 2 };

rec::Item& item() {
  return frame::item_buffer();
}

void seal_item() {
  seal(item().head.shop_key);
  seal(item().head.department);
  seal(item().head.name);
}

// Whether the shop of the item in the buffer still exists (key only).
bool item_shop_exists() {
  TextKey key(item().head.shop_key);
  select(rec::kShops);
  return rf().query_key(key.bytes, 0, host::kQueryEqual);
}

// Whether the item in the buffer has a row: its shop exists. With `load`
// the shop is read into the session's shop record for the row.
bool shop_of_item(bool load) {
  return load ? load_shop(TextKey(item().head.shop_key)) : item_shop_exists();
}

// The candidates of a search, one at a time: the page start, then on.
class Walk {
 public:
  virtual ~Walk() = default;
  // The page's first candidate; false when nothing is there any more.
  virtual bool at_page_start() = 0;
  // Whether the candidate has a row; its item is then in the item buffer
  // (and with `load` its shop in the session's shop record).
  virtual bool has_row(bool load) = 0;
  // The next candidate; false at the end of the list.
  virtual bool advance() = 0;
  // Keeps the candidate as where the next page starts.
  virtual void keep_next() = 0;
  // Makes the kept candidate the page's start.
  virtual void next_page() = 0;
};

// Every item along key 1 of the item file, by position.
class LetterWalk : public Walk {
 public:
  bool at_page_start() override {
    select(rec::kItems);
    if (!rf().get_at(&item(), session().page_start_position, 1)) return false;
    seal_item();
    return true;
  }
  bool has_row(bool load) override { return shop_of_item(load); }
  bool advance() override {
    select(rec::kItems);
    if (!rf().query_next(host::kQueryNext)) return false;
    std::memcpy(&item(), rf().record_area(), sizeof(rec::Item));
    seal_item();
    return true;
  }
  void keep_next() override {
    select(rec::kItems);
    session().list_position = rf().position();
  }
  void next_page() override { session().page_start_position = session().list_position; }
};

// The key 0 value of a word entry.
using EntryKey = std::array<uint8_t, rec::kWordKey0Size>;

EntryKey entry_key(const rec::WordEntry& e) {
  EntryKey k{};
  std::memcpy(k.data(), &e, rec::kWordKey0Size - 4);
  std::memcpy(k.data() + rec::kWordKey0Size - 4, &e.position, 4);
  return k;
}

// The first key of a word's entries of one place on.
EntryKey word_start(const std::string& word, uint8_t place) {
  rec::WordEntry e{};
  frame::copy_bounded(e.word, word, sizeof e.word);
  e.place = place;
  return entry_key(e);
}

// The entries of the seek word (the longest typed one, the likeliest to be
// rare) in key-0 order, each checked for the other words by key 1: in the
// name pass the entries of the word in names, kept when every word is in
// the name; in the rest pass all its entries, kept when every word is in
// the item and not all in the name.
class WordWalk : public Walk {
 public:
  explicit WordWalk(std::vector<std::string> words) : words_(std::move(words)) {
    auto longest = std::max_element(words_.begin(), words_.end(),
                                    [](auto& a, auto& b) { return a.size() < b.size(); });
    std::iter_swap(words_.begin(), longest);
  }

  // From the first entry of the seek word: false when there is none. The
  // name pass is passed over when a word is in no item's name at all.
  bool start() {
    pass_ = kNamePass;
    bool names_hold_all = std::all_of(words_.begin() + 1, words_.end(), [this](auto& w) {
      select(rec::kWordIndex);
      auto key = word_start(w, rec::kWordInName);
      if (!rf().query_key(key.data(), 0, host::kQueryGreaterEq)) return false;
      const auto* found = reinterpret_cast<const rec::WordEntry*>(rf().record_area());
      return frame::field_text(found->word) == w && found->place == rec::kWordInName;
    });
    if (names_hold_all && seek(word_start(words_[0], rec::kWordInName))) return true;
    return next_pass();
  }

  bool at_page_start() override {
    const rec::SearchState& st = session().search;
    pass_ = st.page_pass == kRestPass ? kRestPass : kNamePass;
    EntryKey k;
    std::memcpy(k.data(), st.page_key, k.size());
    return seek(k) || next_pass();
  }

  bool has_row(bool load) override {
    if (!holds_other_words()) return false;
    select(rec::kItems);
    if (!rf().get_at(&item(), entry_.position, 1)) return false;  // gone meanwhile
    seal_item();
    return shop_of_item(load);
  }

  bool advance() override {
    select(rec::kWordIndex);
    // The checks of the other words moved the file's current record; an
    // entry deleted meanwhile is passed by its key.
    bool placed = words_.size() == 1 || rf().get_at(nullptr, entry_position_, 0);
    bool found = placed ? rf().query_next(host::kQueryNext) && take_entry()
                        : seek(entry_key(entry_), /*after=*/true);
    return found || next_pass();
  }

  void keep_next() override {
    rec::SearchState& st = session().search;
    st.next_pass = pass_;
    EntryKey k = entry_key(entry_);
    std::memcpy(st.next_key, k.data(), k.size());
  }

  void next_page() override {
    rec::SearchState& st = session().search;
    st.page_pass = st.next_pass;
    std::memcpy(st.page_key, st.next_key, sizeof st.page_key);
  }

  // Makes the walk's first entry the page start.
  void keep_start() {
    keep_next();
    next_page();
  }

 private:
  // The entry at or after `key` (after it when `after`) if it is one of
  // this pass.
  bool seek(const EntryKey& key, bool after = false) {
    select(rec::kWordIndex);
    if (!rf().query_key(key.data(), 0, host::kQueryGreaterEq)) return false;
    if (!take_entry()) return false;
    if (after && entry_key(entry_) == key) return rf().query_next(host::kQueryNext) && take_entry();
    return true;
  }

  // The entry in the record area, if it is one of this pass.
  bool take_entry() {
    std::memcpy(&entry_, rf().record_area(), sizeof entry_);
    entry_position_ = rf().position();
    seal(entry_.word);
    if (words_[0] != entry_.word) return false;
    return pass_ == kRestPass || entry_.place == rec::kWordInName;
  }

  // From the name pass to the rest: a single word's rest is its entries in
  // descriptions only; with more words an item with the seek word in its
  // name may hold another only in its description.
  bool next_pass() {
    if (pass_ == kRestPass) return false;
    pass_ = kRestPass;
    uint8_t from = words_.size() > 1 ? rec::kWordInName : rec::kWordInDescription;
    return seek(word_start(words_[0], from));
  }

  bool holds_other_words() {
    bool all_in_name = entry_.place == rec::kWordInName;
    for (size_t i = 1; i < words_.size(); ++i) {
      uint8_t key[rec::kWordKey1Size] = {};
      frame::copy_bounded(reinterpret_cast<char*>(key), words_[i], rec::kWordMax + 1);
      std::memcpy(key + rec::kWordMax + 1, &entry_.position, sizeof entry_.position);
      select(rec::kWordIndex);
      if (!rf().query_key(key, 1, host::kQueryEqual)) return false;
      if (rf().record_area()[offsetof(rec::WordEntry, place)] != rec::kWordInName) {
        all_in_name = false;
        if (pass_ == kNamePass) return false;
      }
    }
    return pass_ == kNamePass ? all_in_name : !all_in_name;
  }

  std::vector<std::string> words_;  // the seek word first
  Pass pass_ = kNamePass;
  rec::WordEntry entry_{};
  int32_t entry_position_ = -1;
};

// The list ran out before a row could be shown: said so, and a new text.
void nothing_found() {
  hs().say(kNothingFound);
  frame::enter_state(State::kSearchText);
  hs().rest_of_input();
}

// The page went out: its prompt follows once the output has drained, and
// until then the list runs in the search's own state.
void page_written(bool at_end) {
  auto& s = session();
  s.search.at_end = at_end ? 1 : 0;
  s.flags |= rec::kListSearch;
  hs().channel_state().flags |= host::kChanSearchList;
  hs().notify_output_drained(hs().channel(), true);
  frame::current_state() = State::kSearchText;
}

// Writes the page that starts at the walk's page start: at most a page of
// rows (the header before the first), each with the item's shop (which the
// session's shop record holds after it). Then the page prompt, with the
// next candidate that has a row kept, or the end prompt when none follows.
void show_page(Walk& walk, bool header) {
  auto& s = session();
  s.row_counter = 0;
  if (!walk.at_page_start()) {
    nothing_found();  // removed since the page before was shown
    return;
  }
  const int page = frame::page_length();
  int passed = 0;
  bool more = true;
  while (s.row_counter < page && passed < kPassBound) {
    if (walk.has_row(true)) {
      if (header && s.row_counter == 0) hs().say(kHeader);
      s.row_counter = frame::next_row(s.row_counter);
      int32_t price = item().head.price;
      hs().say(kRow, {Arg::num(s.row_counter), Arg::txt(item().head.name), Arg::txt(s.shop.name),
                      Arg::txt(frame::money_text(price, 0))});
    } else {
      ++passed;
    }
    more = walk.advance();
    if (!more) break;
  }
  // The page prompt promises more rows: a full page followed only by
  // candidates without a row is the end of the list.
  while (more && passed < kPassBound && !walk.has_row(false)) {
    ++passed;
    more = walk.advance();
  }
  if (s.row_counter == 0 && !more) {
    nothing_found();
    return;
  }
  if (more) walk.keep_next();
  page_written(!more);
}

// Walks the page shown last from its start to its row n, leaving that item
// in the item buffer. False when the items changed so that the page holds
// no row n any more.
bool find_row(Walk& walk, int n) {
  if (!walk.at_page_start()) return false;
  int row = 0;
  for (int steps = 0; steps < n + kPassBound; ++steps) {
    if (walk.has_row(false) && ++row == n) return true;
    if (!walk.advance()) return false;
  }
  return false;
}

// The words kept in the session, or none for a search by first letters.
std::vector<std::string> session_words() {
  return frame::folded_words(frame::field_text(session().search.words), kMaxWords);
}

// Runs `use` with the walk of the search in the session.
template <typename F>
void with_walk(F&& use) {
  std::vector<std::string> words = session_words();
  if (words.empty()) {
    LetterWalk walk;
    use(walk);
  } else {
    WordWalk walk(std::move(words));
    use(walk);
  }
}

// Enters the shop of the item in the buffer at the item's department, as a
// choice from a list enters a shop, and shows the item there.
void show_in_shop() {
  auto& s = session();
  if (!load_shop(TextKey(item().head.shop_key))) {
    frame::error_and_reprompt(kBadRow, {Arg::num(s.row_counter)});
    return;
  }
  s.goods_total = 0;
  s.discount_total = 0;
  // The shop menu first: without departments it names the main department.
  s.menu_state = frame::number(frame::shop_menu_state());
  frame::copy_bounded(s.department_code, item().head.department, sizeof s.department_code);
  frame::upper_case(s.department_code);
  auto& department = frame::department_buffer();
  select(rec::kShopDepartments);
  // shop_key and department_code lie side by side: the shop-department key.
  if (rf().acquire(&department, s.shop_key, 0, host::kEqual)) {
    seal(department.name);
    frame::copy_bounded(s.department_name, department.name, sizeof s.department_name);
  } else {
    frame::copy_bounded(s.department_name, s.department_code, sizeof s.department_name);
  }
  frame::dialogues().show_item();
}

void search_by_letters(std::string_view letters) {
  auto& s = session();
  char name[31] = {};  // the width of the item file's name key
  frame::copy_bounded(name, letters, sizeof name);
  frame::upper_case(name);
  s.search.words[0] = 0;
  select(rec::kItems);
  if (!rf().query_key(name, 1, host::kQueryGreaterEq)) {
    frame::error_and_reprompt(kNothingFound);
    return;
  }
  s.page_start_position = rf().position();
  hs().say(kHeader);
  LetterWalk walk;
  show_page(walk, false);
}

void search_by_words(std::vector<std::string> words) {
  auto& s = session();
  std::string kept;
  for (const std::string& w : words) kept += (kept.empty() ? "" : " ") + w;
  frame::copy_bounded(s.search.words, kept, sizeof s.search.words);
  // What the session keeps is what later pages search for.
  WordWalk walk(session_words());
  if (!walk.start()) {
    frame::error_and_reprompt(kNothingFound);
    return;
  }
  walk.keep_start();
  show_page(walk, true);
}

}  // namespace

void item_search_text() {
  std::string text = frame::text_without_end(hs().rest_of_input());
  if (!text.empty() && text.back() == '*') {
    text.pop_back();
    search_by_letters(frame::text_without_end(text));
    return;
  }
  std::vector<std::string> words = frame::folded_words(text, kMaxWords);
  if (words.empty()) {
    frame::error_and_reprompt(kNothingFound);
    return;
  }
  search_by_words(std::move(words));
}

void continue_search() {
  hs().say_text("\r");
  with_walk([](Walk& walk) {
    walk.next_page();
    show_page(walk, false);
  });
}

void search_page_drained() {
  frame::end_listing(rec::kListSearch,
                     session().search.at_end ? State::kSearchEnd : State::kSearchPage);
}

void search_choice() {
  auto& s = session();
  // Anything but a number is a new text to search for.
  if (!frame::digit_follows()) {
    item_search_text();
    return;
  }
  int n = hs().next_number();
  if (n < 1 || n > s.row_counter) {
    frame::error_and_reprompt(kBadRow, {Arg::num(s.row_counter)});
    return;
  }
  bool found = false;
  with_walk([&](Walk& walk) { found = find_row(walk, n); });
  if (!found) {
    frame::error_and_reprompt(kBadRow, {Arg::num(s.row_counter)});
    return;
  }
  show_in_shop();
}

}  // namespace quindora::mall
