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
#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "frame/dialogues.h"
#include "frame/frame.h"
#include "frame/layout.h"
#include "frame/messages.h"
#include "frame/word_index.h"
#include "mall/internal.h"
#include "mall/states.h"

namespace quindora::mall {
namespace {

namespace rec = records;

// Candidates passed over without a row (items of shops that are gone, items
// that lack a word); past this many in one call the page stops early, so
// that no call walks without bound.
constexpr int kPassBound = 1000;
// Words of one search: more are not looked at.
constexpr size_t kMaxWords = 8;

// The result row's columns as its message lays them out: number, item name,
// shop name, price; on a narrow screen the shop goes under the item's name,
// which shrinks.
constexpr frame::Column kSearchColumns[] = {
    {4, 4, true}, {26, 12}, {28, 12, false, true}, {10, 10, true}};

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

// An item's place in every word's list: its sort name and position, in the
// order a byte-wise comparison gives, which is the order of key 0.
using SortKey = std::array<uint8_t, rec::kWordSortKeySize>;

struct Candidate {
  SortKey key;
  int32_t position;
  bool matched;  // false: a leap bound was reached here; it has no row
};

// Word `w`'s first entry of place `place` at or after `from` (after it when
// `after`), if there is one.
std::optional<Candidate> seek_entry(const std::string& w, uint8_t place, const SortKey& from,
                                    bool after) {
  uint8_t key[rec::kWordKey0Size] = {};
  frame::copy_bounded(reinterpret_cast<char*>(key), w, rec::kWordMax + 1);
  key[offsetof(rec::WordEntry, place)] = place;
  std::memcpy(key + offsetof(rec::WordEntry, sort_name), from.data(), from.size());
  select(rec::kWordIndex);
  if (!rf().query_key(key, 0, host::kQueryGreaterEq)) return std::nullopt;
  auto take = [&]() -> std::optional<Candidate> {
    rec::WordEntry e;
    std::memcpy(&e, rf().record_area(), sizeof e);
    if (frame::field_text(e.word) != w || e.place != place) return std::nullopt;
    Candidate c{{}, e.position, true};
    std::memcpy(c.key.data(), rf().record_area() + offsetof(rec::WordEntry, sort_name),
                c.key.size());
    return c;
  };
  std::optional<Candidate> c = take();
  if (c && after && c->key == from) {
    if (!rf().query_next(host::kQueryNext)) return std::nullopt;
    c = take();
  }
  return c;
}

// Places a word may be in, as a bit per WordPlace.
constexpr uint8_t kInName = 1 << rec::kWordInName;
constexpr uint8_t kInText = 1 << rec::kWordInDescription;
constexpr uint8_t kAnywhere = kInName | kInText;

// Leaps of one search for the next candidate before it is passed on without
// a row (and counted against the page's bound).
constexpr int kLeapBound = 32;

// The items that hold every typed word, by leaps through the words' lists
// (each in the same item order): the first list's next item is looked for
// in the next list, whose item at or after it becomes the new target, until
// every list holds the target. In the name pass every word is looked for in
// names; the rest pass joins, for each word found only in the description,
// the items with the other words anywhere, and takes the first of those.
class WordWalk : public Walk {
 public:
  explicit WordWalk(std::vector<std::string> words) : words_(std::move(words)) {}

  // From the first candidate: false when there is none.
  bool start() {
    pass_ = kNamePass;
    return find(SortKey{}, false);
  }

  bool at_page_start() override {
    const rec::SearchState& st = session().search;
    pass_ = st.page_pass == kRestPass ? kRestPass : kNamePass;
    SortKey from;
    std::memcpy(from.data(), st.page_key, from.size());
    return find(from, false);
  }

  bool has_row(bool load) override {
    if (!at_.matched) return false;
    select(rec::kItems);
    if (!rf().get_at(&item(), at_.position, 1)) return false;  // gone meanwhile
    seal_item();
    return shop_of_item(load);
  }

  bool advance() override { return find(at_.key, true); }

  void keep_next() override {
    rec::SearchState& st = session().search;
    st.next_pass = pass_;
    std::memcpy(st.next_key, at_.key.data(), sizeof st.next_key);
  }

  void next_page() override {
    rec::SearchState& st = session().search;
    st.page_pass = st.next_pass;
    std::memcpy(st.page_key, st.next_key, sizeof st.page_key);
  }

  // Makes the walk's candidate the page start.
  void keep_start() {
    keep_next();
    next_page();
  }

 private:
  // The first candidate at or after `from` (after it when `after`) in this
  // pass or, past its end, in the rest pass. False at the end of the list.
  bool find(SortKey from, bool after) {
    for (;;) {
      std::optional<Candidate> c =
          pass_ == kNamePass ? leap(nullptr, from, after) : rest(from, after);
      if (c) {
        at_ = *c;
        return true;
      }
      if (pass_ == kRestPass) return false;
      pass_ = kRestPass;
      from = SortKey{};
      after = false;
    }
  }

  // Word w's first entry in one of `places` at or after `from`.
  std::optional<Candidate> next_of(const std::string& w, uint8_t places, const SortKey& from,
                                   bool after) {
    std::optional<Candidate> best;
    for (uint8_t place : {rec::kWordInName, rec::kWordInDescription}) {
      if (!(places & (1 << place))) continue;
      std::optional<Candidate> c = seek_entry(w, place, from, after);
      if (c && (!best || c->key < best->key)) best = c;
    }
    return best;
  }

  // The first item at or after `from` that holds every word: in names only
  // when `witness` is null, else the witness in the description and the
  // others anywhere.
  std::optional<Candidate> leap(const std::string* witness, SortKey from, bool after) {
    Candidate at{from, -1, false};
    for (int step = 0; step < kLeapBound; ++step) {
      bool moved = false;
      for (const std::string& w : words_) {
        uint8_t places = witness == nullptr ? kInName : &w == witness ? kInText : kAnywhere;
        std::optional<Candidate> c = next_of(w, places, at.key, after);
        if (!c) return std::nullopt;
        if (after || c->key != at.key) {
          at = {c->key, c->position, false};
          after = false;
          moved = true;
          break;
        }
        at.position = c->position;
      }
      if (!moved) {
        at.matched = true;
        return at;
      }
    }
    return at;  // passed on without a row; the next search goes on from it
  }

  // The first item at or after `from` with a word only in its description
  // and the others anywhere.
  std::optional<Candidate> rest(const SortKey& from, bool after) {
    std::optional<Candidate> best;
    for (const std::string& w : words_) {
      std::optional<Candidate> c = leap(&w, from, after);
      if (c && (!best || c->key < best->key || (c->key == best->key && c->matched))) best = c;
    }
    return best;
  }

  std::vector<std::string> words_;
  Pass pass_ = kNamePass;
  Candidate at_{{}, -1, false};
};

// The list ran out before a row could be shown: said so, and a new text.
void nothing_found() {
  hs().say(msg::kNothingFound);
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
  frame::start_page_lines();
  int passed = 0;
  bool more = true;
  bool full = false;
  while (!full && s.row_counter < page && passed < kPassBound) {
    if (walk.has_row(true)) {
      if (header && s.row_counter == 0) frame::say_table_header(msg::kSearchHeader, kSearchColumns);
      s.row_counter = frame::next_row(s.row_counter);
      std::string name = frame::field_text(item().head.name);
      std::string shop = frame::field_text(s.shop.name);
      std::string price = frame::money_text(item().head.price, 0);
      const std::string cells[] = {std::to_string(s.row_counter) + ".", name, shop, price};
      full = frame::page_full_after(frame::say_table_row(
          msg::kSearchRow,
          {Arg::num(s.row_counter), Arg::txt(name), Arg::txt(shop), Arg::txt(price)},
          kSearchColumns, cells));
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
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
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
    frame::error_and_reprompt(msg::kNothingFound);
    return;
  }
  s.page_start_position = rf().position();
  frame::say_table_header(msg::kSearchHeader, kSearchColumns);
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
    frame::error_and_reprompt(msg::kNothingFound);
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
    frame::error_and_reprompt(msg::kNothingFound);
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
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  bool found = false;
  with_walk([&](Walk& walk) { found = find_row(walk, n); });
  if (!found) {
    frame::error_and_reprompt(msg::kNotAListNumber, {Arg::num(s.row_counter)});
    return;
  }
  show_in_shop();
}

}  // namespace quindora::mall
