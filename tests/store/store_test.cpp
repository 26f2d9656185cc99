// The record store, SQLite and PostgreSQL alike: key order, the key path,
// positions, unique keys, records gone under a second connection,
// reopening and transactions; and for PostgreSQL, calls of two hosts that
// meet.
#include "store/store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "store/conninfo.h"
#include "store/key_encoding.h"
#include "support/pg_cluster.h"

namespace quindora::store {
namespace {

namespace fs = std::filesystem;
using host::FileDefinition;
using host::KeyDefinition;
using host::KeySegment;
using host::RecordStatus;

// A 16-byte record: name (text 8), number (binary 2, big end first so bytes
// order as numbers), tag (text 6) naming the record in the checks.
struct Rec {
  char name[8];
  uint8_t num[2];
  char tag[6];
};
static_assert(sizeof(Rec) == 16);

Rec rec(const char* name, int num, const char* tag) {
  Rec r{};
  std::memcpy(r.name, name, strnlen(name, sizeof r.name));  // may fill the field
  r.num[0] = static_cast<uint8_t>(num >> 8);
  r.num[1] = static_cast<uint8_t>(num);
  std::memcpy(r.tag, tag, strnlen(tag, sizeof r.tag - 1));
  return r;
}

std::string tag(const void* p) {
  Rec r;
  std::memcpy(&r, p, sizeof r);
  return std::string(r.tag, strnlen(r.tag, sizeof r.tag));
}

// Key 0: name, duplicates allowed. Key 1: name + number, unique.
FileDefinition test_file(const char* name = "t.dat") {
  return {
      name,
      sizeof(Rec),
      {KeyDefinition{{{0, 8, true}}, false}, KeyDefinition{{{0, 8, true}, {8, 2, false}}, true}}};
}

enum class Kind { kSqlite, kPostgres };

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = fs::temp_directory_path() / ("store_test_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (GetParam() == Kind::kPostgres) {
      auto& cluster = testing::PgCluster::shared();
      conninfo_ = cluster.new_database("store");
      ASSERT_FALSE(conninfo_.empty()) << cluster.error();
    }
    reopen();
  }
  void TearDown() override {
    store_.reset();
    fs::remove_all(dir_);
  }

  // Another store on the same database, as a second host or process has.
  std::unique_ptr<Store> open_again(std::string* error) {
    return open_store(dir_ / "q.db", conninfo_, error);
  }

  void reopen() {
    store_.reset();
    std::string error;
    store_ = open_again(&error);
    ASSERT_TRUE(store_) << error;
    h_ = store_->open_file(test_file());
    ASSERT_NE(h_, host::kNoFile);
    store_->select_file(h_);
  }

  void add(const Rec& r) { ASSERT_TRUE(store_->insert(&r)) << tag(&r); }

  // Tags along key `keyno` from the first record, by query_next.
  std::vector<std::string> walk(int keyno) {
    std::vector<std::string> out;
    for (bool ok = store_->query_key(nullptr, keyno, host::kQueryFirst); ok;
         ok = store_->query_next(host::kQueryNext)) {
      out.push_back(tag(store_->record_area()));
    }
    return out;
  }

  fs::path dir_;
  std::string conninfo_;  // empty for SQLite
  std::unique_ptr<Store> store_;
  host::FileHandle h_ = host::kNoFile;
};

using Tags = std::vector<std::string>;

TEST_P(StoreTest, KeysOrderTextWithoutCaseAndDuplicatesInInsertionOrder) {
  add(rec("beta", 1, "b1"));
  add(rec("ALPHA", 2, "A2"));
  add(rec("alpha", 1, "a1"));
  add(rec("Alpha", 3, "A3"));
  add(rec("alph", 9, "al"));
  add(rec("alpha_", 1, "a_"));  // '_' sorts after the letters only when case is folded down
  add(rec("", 5, "e"));
  EXPECT_EQ(walk(0), (Tags{"e", "al", "A2", "a1", "A3", "a_", "b1"}));
  EXPECT_EQ(walk(1), (Tags{"e", "al", "a1", "A2", "A3", "a_", "b1"}));

  // step walks the same path into a buffer, from a record found by acquire.
  Rec r{};
  ASSERT_TRUE(store_->acquire(&r, "ALPHA", 0, host::kEqual));
  Tags stepped{tag(&r)};
  while (store_->step(&r, host::kStepNext)) stepped.push_back(tag(&r));
  EXPECT_EQ(stepped, (Tags{"A2", "a1", "A3", "a_", "b1"}));
  EXPECT_EQ(store_->status(), RecordStatus::kNotFound);
}

TEST_P(StoreTest, MultiSegmentKeysCompareSegmentBySegment) {
  // Text segments are padded to their length, so "ab"+"z" stays ahead of
  // "abc"+"a"; binary bytes compare unsigned.
  FileDefinition def{
      "m.dat", 10, {KeyDefinition{{{0, 4, true}, {4, 4, true}, {8, 2, false}}, true}}};
  auto h = store_->open_file(def);
  ASSERT_NE(h, host::kNoFile);
  store_->select_file(h);
  struct Row {
    const char* a;
    const char* b;
    uint8_t hi;
    char id;
  };
  const Row rows[] = {{"abc", "a", 0, '4'},
                      {"ab", "z", 0, '3'},
                      {"AB", "A", 0x80, '2'},
                      {"ab", "a", 0x7f, '1'},
                      {"b", "", 0, '5'}};
  for (const auto& r : rows) {
    uint8_t buf[10] = {};
    std::memcpy(buf, r.a, std::strlen(r.a));
    std::memcpy(buf + 4, r.b, std::strlen(r.b));
    buf[8] = r.hi;
    buf[9] = static_cast<uint8_t>(r.id);
    ASSERT_TRUE(store_->insert(buf));
  }
  std::string order;
  for (bool ok = store_->query_key(nullptr, 0, host::kQueryFirst); ok;
       ok = store_->query_next(host::kQueryNext)) {
    order += static_cast<char>(store_->record_area()[9]);
  }
  EXPECT_EQ(order, "12345");
}

TEST_P(StoreTest, QueryOpsFindTheRightRecord) {
  add(rec("bob", 1, "bob1"));
  add(rec("carl", 1, "carl"));
  add(rec("BOB", 2, "bob2"));
  add(rec("dave", 1, "dave"));
  struct Case {
    const char* key;
    int op;
    bool found;
    const char* tag;
  };
  const Case cases[] = {
      {"bob", host::kEqual, true, "bob1"},  // first of equal keys
      {"Bob", host::kEqual, true, "bob1"},  // case folded in the key value too
      {"bo", host::kEqual, false, ""},
      {"bob", host::kGreater, true, "carl"},  // past every equal key
      {"bob", host::kGreaterOrEqual, true, "bob1"},
      {"c", host::kGreaterOrEqual, true, "carl"},
      {"dave", host::kGreater, false, ""},
      {"bob", host::kQueryEqual, true, "bob1"},
      {"carla", host::kQueryGreaterEq, true, "dave"},
      {"e", host::kQueryGreaterEq, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " op " + std::to_string(c.op));
    bool found;
    Rec r{};
    if (c.op == host::kQueryEqual || c.op == host::kQueryGreaterEq) {
      found = store_->query_key(c.key, 0, c.op);
      std::memcpy(&r, store_->record_area(), sizeof r);
    } else {
      found = store_->acquire(&r, c.key, 0, c.op);
    }
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(store_->status(), c.found ? RecordStatus::kOk : RecordStatus::kNotFound);
    if (found) {
      EXPECT_EQ(tag(&r), c.tag);
    }
  }
  // No buffer: the record lands in the record area; a read with a buffer
  // leaves the area alone.
  ASSERT_TRUE(store_->acquire(nullptr, "dave", 0, host::kEqual));
  Rec r{};
  ASSERT_TRUE(store_->acquire(&r, "carl", 0, host::kEqual));
  EXPECT_EQ(tag(store_->record_area()), "dave");
  // Key 1 (name + number): the key value is the segments back to back.
  uint8_t key1[10] = {'b', 'o', 'b', 0, 0, 0, 0, 0, 0, 2};
  ASSERT_TRUE(store_->get(&r, key1, 1, host::kEqual));
  EXPECT_EQ(tag(&r), "bob2");
  ASSERT_TRUE(store_->step(&r, host::kStepNext));  // along key 1 now
  EXPECT_EQ(tag(&r), "carl");
}

TEST_P(StoreTest, StepAfterDeleteContinuesWithTheFollowingRecord) {
  // Key 0 holds duplicates, key 1 is unique: both paths must go on.
  for (int keyno : {0, 1}) {
    SCOPED_TRACE("key " + std::to_string(keyno));
    const char* tags[] = {"r1", "r2", "r3", "r4", "r5"};
    int n = 0;
    for (const char* t : tags) add(rec("cart", ++n, t));
    // Delete every other record while walking, as the cart review does.
    Rec r{};
    Tags seen;
    bool ok = store_->query_key(nullptr, keyno, host::kQueryFirst);
    std::memcpy(&r, store_->record_area(), sizeof r);
    for (int i = 0; ok; ++i) {
      seen.push_back(tag(&r));
      if (i % 2 == 0) {
        ASSERT_TRUE(store_->delete_current());
      }
      ok = store_->step(&r, host::kStepNext);
    }
    EXPECT_EQ(seen, (Tags{"r1", "r2", "r3", "r4", "r5"}));
    EXPECT_EQ(walk(keyno), (Tags{"r2", "r4"}));
    while (store_->query_key(nullptr, 0, host::kQueryFirst)) ASSERT_TRUE(store_->delete_current());
  }
  Rec r = rec("cart", 1, "c1");
  add(r);
  // With the current record deleted there is nothing to change.
  ASSERT_TRUE(store_->acquire(nullptr, "cart", 0, host::kEqual));
  ASSERT_TRUE(store_->delete_current());
  EXPECT_EQ(store_->position(), -1);
  EXPECT_FALSE(store_->delete_current());
  EXPECT_EQ(store_->status(), RecordStatus::kNoCurrent);
  EXPECT_FALSE(store_->update(&r));
  EXPECT_EQ(store_->status(), RecordStatus::kNoCurrent);
}

// Inside a transaction a walk keeps its statement on the current record;
// whatever changes meanwhile, each step must find what a fresh seek finds,
// as it does outside one.
TEST_P(StoreTest, WalkInsideATransactionSeesWhatAFreshSeekSees) {
  auto other = store_->open_file(test_file("u.dat"));
  ASSERT_NE(other, host::kNoFile);
  struct Case {
    const char* what;
    int keyno;
    // Runs before the step after the `i`th record read; the file is
    // selected, and the walk's record made current again afterwards.
    std::function<void(Store&, int i)> between;
    Tags expected;
  };
  const Tags all{"a1", "b1", "b2", "b3", "c1", "d1"};
  const std::vector<Case> cases = {
      {"plain, equal keys", 0, [](Store&, int) {}, all},
      {"plain, unique keys", 1, [](Store&, int) {}, all},
      {"insert ahead",
       0,
       [](Store& s, int i) {
         Rec r = rec("bz", 1, "bz");
         if (i == 1) {
           ASSERT_TRUE(s.insert(&r));
         }
       },
       {"a1", "b1", "b2", "b3", "bz", "c1", "d1"}},
      {"insert an equal key ahead",
       0,
       [](Store& s, int i) {
         Rec r = rec("b", 9, "b9");
         if (i == 2) {
           ASSERT_TRUE(s.insert(&r));
         }
       },
       {"a1", "b1", "b2", "b3", "b9", "c1", "d1"}},
      {"update a record ahead to behind",
       1,
       [](Store& s, int i) {
         if (i != 2) return;
         Rec r{};
         uint8_t key[10] = {'c', 0, 0, 0, 0, 0, 0, 0, 0, 1};
         ASSERT_TRUE(s.get(&r, key, 1, host::kEqual));
         r = rec("a", 7, "a7");
         ASSERT_TRUE(s.update(&r));
       },
       {"a1", "b1", "b2", "b3", "d1"}},
      {"delete every other", 0,
       [](Store& s, int i) {
         if (i % 2 == 0) {
           ASSERT_TRUE(s.delete_current());
         }
       },
       all},
      {"another file read between", 0,
       [other](Store& s, int) {
         s.select_file(other);
         (void)s.query_key(nullptr, 0, host::kQueryFirst);
         s.select_file(0);
       },
       all},
  };
  for (bool inside : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (inside ? ", inside a transaction" : ", outside"));
      while (store_->query_key(nullptr, 0, host::kQueryFirst))
        ASSERT_TRUE(store_->delete_current());
      // Named by their first letter: three share the name "b".
      for (const char* t : {"b1", "a1", "b2", "d1", "c1", "b3"}) {
        add(rec(std::string(1, t[0]).c_str(), t[1] - '0', t));
      }
      if (inside) {
        ASSERT_TRUE(store_->begin());
      }
      Rec r{};
      Tags seen;
      bool ok = store_->query_key(nullptr, c.keyno, host::kQueryFirst);
      std::memcpy(&r, store_->record_area(), sizeof r);
      for (int i = 0; ok; ++i) {
        seen.push_back(tag(&r));
        store_->select_file(h_);
        int32_t at = store_->position();
        c.between(*store_, i);
        // A write elsewhere made another record current: back to the walk's.
        if (store_->position() != at && store_->position() != -1) {
          ASSERT_TRUE(store_->get_at(nullptr, at, c.keyno));
        }
        ok = store_->step(&r, host::kStepNext);
      }
      EXPECT_EQ(store_->status(), RecordStatus::kNotFound);
      if (inside) {
        ASSERT_TRUE(store_->commit());
      }
      EXPECT_EQ(seen, c.expected);
    }
  }
}

// Positions stay valid across calls: a walk begun in one call goes on in
// the next, and after a call that was undone.
TEST_P(StoreTest, WalkGoesOnAcrossCalls) {
  for (const char* t : {"a1", "b1", "c1", "d1"}) add(rec(std::string(1, t[0]).c_str(), 1, t));
  Rec r{};
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(store_->acquire(&r, "a", 0, host::kEqual));
  ASSERT_TRUE(store_->step(&r, host::kStepNext));
  EXPECT_EQ(tag(&r), "b1");
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(store_->step(&r, host::kStepNext));
  EXPECT_EQ(tag(&r), "c1");
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->commit_batch());
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(store_->step(&r, host::kStepNext));
  EXPECT_EQ(tag(&r), "d1");
  ASSERT_TRUE(store_->end_call(true));
  // An undone call forgets the positions it handed out.
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(store_->acquire(&r, "a", 0, host::kEqual));
  Rec added = rec("aa", 1, "aa");
  ASSERT_TRUE(store_->insert(&added));
  ASSERT_TRUE(store_->acquire(&r, "a", 0, host::kEqual));
  EXPECT_FALSE(store_->end_call(false));
  ASSERT_TRUE(store_->begin_call());
  EXPECT_FALSE(store_->step(&r, host::kStepNext));
  EXPECT_EQ(store_->status(), RecordStatus::kNoCurrent);
  ASSERT_TRUE(store_->acquire(&r, "a", 0, host::kEqual));
  ASSERT_TRUE(store_->step(&r, host::kStepNext));
  EXPECT_EQ(tag(&r), "b1");
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->commit_batch());
}

TEST_P(StoreTest, PositionsStayStableAndAreNeverReused) {
  add(rec("a", 0, "a"));
  int32_t pa = store_->position();
  add(rec("b", 0, "b"));
  int32_t pb = store_->position();
  add(rec("c", 0, "c"));
  int32_t pc = store_->position();
  EXPECT_LT(pa, pb);
  EXPECT_LT(pb, pc);
  ASSERT_TRUE(store_->get_at(nullptr, pc, 0));
  ASSERT_TRUE(store_->delete_current());
  reopen();
  add(rec("d", 0, "d"));
  EXPECT_GT(store_->position(), pc);
  Rec r{};
  EXPECT_FALSE(store_->get_at(&r, pc, 0));
  EXPECT_EQ(store_->status(), RecordStatus::kNotFound);
  // get_at restores record and key path: the step goes on from "a" by name.
  ASSERT_TRUE(store_->get_at(&r, pa, 0));
  EXPECT_EQ(tag(&r), "a");
  EXPECT_EQ(store_->position(), pa);
  ASSERT_TRUE(store_->step(&r, host::kStepNext));
  EXPECT_EQ(tag(&r), "b");
  EXPECT_FALSE(store_->get_at(&r, -5, 0));
}

TEST_P(StoreTest, UniqueKeyViolationChangesNothing) {
  add(rec("ann", 1, "ann1"));
  add(rec("bea", 1, "bea1"));
  int32_t bea = store_->position();
  Rec dup = rec("ANN", 1, "dup");
  EXPECT_FALSE(store_->insert(&dup));
  EXPECT_EQ(store_->status(), RecordStatus::kDuplicateKey);
  EXPECT_EQ(store_->position(), bea);  // the current record stays
  // An update onto an existing unique key writes nothing.
  Rec moved = rec("Ann", 1, "moved");
  EXPECT_FALSE(store_->update(&moved));
  EXPECT_EQ(store_->status(), RecordStatus::kDuplicateKey);
  EXPECT_EQ(walk(0), (Tags{"ann1", "bea1"}));
  // An update that keeps its unique key, or moves to a free one, is fine.
  ASSERT_TRUE(store_->get_at(nullptr, bea, 1));
  Rec renamed = rec("zed", 1, "zed1");
  ASSERT_TRUE(store_->update(&renamed));
  EXPECT_EQ(store_->position(), bea);
  EXPECT_EQ(walk(0), (Tags{"ann1", "zed1"}));
}

TEST_P(StoreTest, RecordDeletedByAnotherConnectionIsGone) {
  add(rec("gone", 1, "gone"));
  add(rec("kept", 1, "kept"));
  Rec r{};
  ASSERT_TRUE(store_->acquire(&r, "gone", 0, host::kEqual));
  {
    std::string error;
    auto other = open_again(&error);
    ASSERT_TRUE(other) << error;
    auto h = other->open_file(test_file());
    other->select_file(h);
    ASSERT_TRUE(other->acquire(nullptr, "gone", 0, host::kEqual));
    ASSERT_TRUE(other->delete_current());
  }
  Rec changed = rec("gone", 1, "back");
  EXPECT_FALSE(store_->update(&changed));
  EXPECT_EQ(store_->status(), RecordStatus::kRecordGone);
  ASSERT_TRUE(store_->acquire(&r, "kept", 0, host::kEqual));
  ASSERT_TRUE(store_->get_at(nullptr, store_->position(), 0));
  EXPECT_FALSE(store_->get(&r, "gone", 0, host::kEqual));
  EXPECT_EQ(store_->status(), RecordStatus::kRecordGone);
  EXPECT_EQ(walk(0), (Tags{"kept"}));
}

TEST_P(StoreTest, DeleteOfRecordGoneMeanwhileWritesNothing) {
  add(rec("x", 1, "x"));
  ASSERT_TRUE(store_->acquire(nullptr, "x", 0, host::kEqual));
  {
    std::string error;
    auto other = open_again(&error);
    ASSERT_TRUE(other) << error;
    other->select_file(other->open_file(test_file()));
    ASSERT_TRUE(other->acquire(nullptr, "x", 0, host::kEqual));
    ASSERT_TRUE(other->delete_current());
    Rec y = rec("y", 1, "y");
    ASSERT_TRUE(other->insert(&y));
  }
  EXPECT_FALSE(store_->delete_current());
  EXPECT_EQ(store_->status(), RecordStatus::kRecordGone);
  EXPECT_EQ(walk(0), (Tags{"y"}));
}

TEST_P(StoreTest, BadCallsFailWithoutHarm) {
  EXPECT_EQ(store_->open_file(test_file("bad\"; DROP TABLE x; --")), host::kNoFile);
  EXPECT_EQ(store_->open_file(FileDefinition{"k.dat", 4, {KeyDefinition{{{2, 4, true}}}}}),
            host::kNoFile);                       // segment past the record's end
  EXPECT_EQ(store_->open_file(test_file()), h_);  // same name, same handle
  Rec r{};
  EXPECT_FALSE(store_->acquire(&r, "a", 7, host::kEqual));
  EXPECT_EQ(store_->status(), RecordStatus::kBadCall);
  EXPECT_FALSE(store_->acquire(&r, "a", 0, 42));
  EXPECT_EQ(store_->status(), RecordStatus::kBadCall);
  EXPECT_FALSE(store_->step(&r, host::kStepNext));  // nothing read yet
  EXPECT_EQ(store_->status(), RecordStatus::kNoCurrent);
  store_->select_file(99);
  EXPECT_FALSE(store_->insert(&r));
  EXPECT_EQ(store_->status(), RecordStatus::kBadCall);
  EXPECT_EQ(store_->record_area(), nullptr);
  store_->close_file(h_);
  store_->select_file(h_);
  EXPECT_FALSE(store_->query_key(nullptr, 0, host::kQueryFirst));
  // A file without keys stores records but has no key path to step along.
  host::FileHandle bare = store_->open_file(FileDefinition{"bare.dat", sizeof(Rec), {}});
  ASSERT_NE(bare, host::kNoFile);
  store_->select_file(bare);
  ASSERT_TRUE(store_->insert(&r));
  EXPECT_FALSE(store_->step(&r, host::kStepNext));
  EXPECT_FALSE(store_->query_next(host::kQueryNext));
  EXPECT_EQ(store_->status(), RecordStatus::kBadCall);
}

TEST_P(StoreTest, ReopenKeepsRecordsAndRebuildsChangedKeys) {
  add(rec("b", 2, "b2"));
  add(rec("a", 3, "a3"));
  add(rec("c", 1, "c1"));
  reopen();
  EXPECT_EQ(walk(0), (Tags{"a3", "b2", "c1"}));
  // A key added to the definition is built from the stored records.
  store_.reset();
  std::string error;
  store_ = open_again(&error);
  ASSERT_TRUE(store_);
  FileDefinition def = test_file();
  def.keys.push_back(KeyDefinition{{{8, 2, false}}, true});
  store_->select_file(store_->open_file(def));
  EXPECT_EQ(walk(2), (Tags{"c1", "b2", "a3"}));
  Rec clash = rec("d", 1, "d1");
  EXPECT_FALSE(store_->insert(&clash));
  EXPECT_EQ(store_->status(), RecordStatus::kDuplicateKey);
  // A record length that differs from the stored one is refused.
  FileDefinition longer = test_file();
  longer.record_length = 20;
  store_.reset();
  store_ = open_again(&error);
  ASSERT_TRUE(store_);
  EXPECT_EQ(store_->open_file(longer), host::kNoFile);
}

// Text keys fold accents as well as case: "zoe" finds "Zoë" and "ZOE",
// while an ASCII key keeps the bytes it always had. A file keyed before
// (its text keys described the old way, their key bytes stale) is keyed
// again when opened.
TEST_P(StoreTest, TextKeysFoldAccentsAndAFileKeyedBeforeIsKeyedAgain) {
  const KeySegment name{0, 8, true};
  auto key_bytes = [&](const char* text) {
    char field[8] = {};
    std::memcpy(field, text, strnlen(text, sizeof field));
    std::vector<uint8_t> key;
    append_segment(key, reinterpret_cast<const uint8_t*>(field), name);
    return std::string(key.begin(), key.end());
  };
  EXPECT_EQ(key_bytes("BOB"), std::string("bob\0\0\0\0\0", 8));
  EXPECT_EQ(key_bytes("Zo\xc3\xab"), std::string("zoe\0\0\0\0\0", 8));
  // A key form longer than its segment is cut between characters.
  std::vector<uint8_t> cut;
  append_segment(cut, reinterpret_cast<const uint8_t*>("\xef\xac\x93"), KeySegment{0, 3, true});
  EXPECT_EQ(std::string(cut.begin(), cut.end()), std::string("\xd5\xb4\0", 3));

  add(rec("Zo\xc3\xab", 1, "z1"));
  add(rec("BOB", 3, "b3"));
  add(rec("ZOE", 2, "z2"));
  auto found = [&] {
    Tags tags;
    Rec r{};
    for (const char* typed : {"zoe", "bob", "ZO\xc3\x8b"}) {
      tags.push_back(store_->acquire(&r, typed, 0, host::kEqual) ? tag(&r) : "-");
    }
    return tags;
  };
  EXPECT_EQ(found(), (Tags{"z1", "b3", "z1"}));
  EXPECT_EQ(walk(0), (Tags{"b3", "z1", "z2"}));

  store_.reset();
  const std::string old =
      std::string("UPDATE \"store:files\" SET keys = replace(keys, 'f', 't');") +
      "UPDATE \"t.dat\" SET k0 = NULL, k1 = NULL;";
  if (GetParam() == Kind::kSqlite) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "q.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  } else {
    PGconn* db = PQconnectdb(conninfo_.c_str());
    PGresult* res = PQexec(db, old.c_str());
    EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQerrorMessage(db);
    PQclear(res);
    PQfinish(db);
  }
  reopen();
  EXPECT_EQ(found(), (Tags{"z1", "b3", "z1"}));
  EXPECT_EQ(walk(1), (Tags{"b3", "z1", "z2"}));
  // The unique key holds under the folding: "zoe" 1 is "Zoë" 1.
  Rec clash = rec("zoe", 1, "c1");
  EXPECT_FALSE(store_->insert(&clash));
  EXPECT_EQ(store_->status(), RecordStatus::kDuplicateKey);
}

// Records a build before folded keys kept apart ("Zoe" 1 and "Zoë" 1 under
// the unique key) cannot be keyed again: the file does not open, and it is
// left as it was, described the old way, for that build to set right.
TEST_P(StoreTest, AFileWhoseKeysCollideOnceFoldedIsLeftAsItWas) {
  if (GetParam() != Kind::kSqlite) GTEST_SKIP() << "the old rows are written by SQLite's shell";
  store_.reset();
  const std::string old =
      std::string("UPDATE \"store:files\" SET keys = replace(keys, 'f', 't');") +
      "INSERT INTO \"t.dat\" (rec) VALUES (X'5A6F6500000000000001610000000000'),"
      " (X'5A6FC3AB000000000001620000000000');";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "q.db").c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  std::string error;
  store_ = open_again(&error);
  ASSERT_TRUE(store_) << error;
  EXPECT_EQ(store_->open_file(test_file()), host::kNoFile);
  store_.reset();
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT keys FROM \"store:files\" WHERE name = 't.dat'", -1, &st,
                               nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))),
            "d0:8t,;u0:8t,8:2b,;");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

TEST_P(StoreTest, RollbackUndoesEveryFileOfTheCall) {
  auto h2 = store_->open_file(test_file("u.dat"));
  ASSERT_TRUE(store_->begin());
  EXPECT_TRUE(store_->in_transaction());
  store_->select_file(h_);
  add(rec("one", 1, "one"));
  store_->select_file(h2);
  add(rec("two", 1, "two"));
  store_->rollback();
  EXPECT_FALSE(store_->in_transaction());
  EXPECT_EQ(store_->position(), -1);
  EXPECT_TRUE(walk(0).empty());
  store_->select_file(h_);
  EXPECT_TRUE(walk(0).empty());

  ASSERT_TRUE(store_->begin());
  add(rec("one", 1, "one"));
  EXPECT_TRUE(store_->commit());
  reopen();
  EXPECT_EQ(walk(0), (Tags{"one"}));
}

// A process killed in the middle of a call leaves none of the call behind;
// one killed just after the commit leaves all of it.
TEST_P(StoreTest, KillMidCallLeavesNothingHalfDone) {
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "killed after commit" : "killed before commit");
    store_.reset();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string error;
      auto s = open_again(&error);
      if (!s) _exit(3);
      auto a = s->open_file(test_file());
      auto b = s->open_file(test_file("u.dat"));
      if (!s->begin()) _exit(7);
      Rec r = rec(commit ? "late" : "early", 1, commit ? "late" : "early");
      s->select_file(a);
      if (!s->insert(&r)) _exit(4);
      s->select_file(b);
      if (!s->insert(&r)) _exit(5);
      if (commit && !s->commit()) _exit(6);
      _exit(0);  // no destructor runs: as good as a kill
    }
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    ASSERT_EQ(WEXITSTATUS(wstatus), 0);
    reopen();
    auto h2 = store_->open_file(test_file("u.dat"));
    Tags expected = commit ? Tags{"late"} : Tags{};
    EXPECT_EQ(walk(0), expected);
    store_->select_file(h2);
    EXPECT_EQ(walk(0), expected);
  }
}

// Several processes opening one new database at the same moment (two command
// line tools, or a tool beside the server) must all get it.
TEST_P(StoreTest, ProcessesOpeningANewDatabaseAtOnceAllSucceed) {
  const fs::path path = dir_ / "shared.db";
  store_.reset();
  if (GetParam() == Kind::kPostgres) {
    conninfo_ = testing::PgCluster::shared().new_database("shared");
    ASSERT_FALSE(conninfo_.empty()) << testing::PgCluster::shared().error();
  }
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::string error;
      if (open_store(path, conninfo_, &error)) _exit(0);
      fprintf(stderr, "child: %s\n", error.c_str());
      _exit(3);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
  }
}

// A host table whose name is taken by something else cannot be made: the
// open says so instead of leaving the host to fail at its first look-up.
TEST_P(StoreTest, HostTablesThatCannotBeCreatedFailTheOpen) {
  struct Case {
    const char* taken;
    const char* said;
  };
  for (const Case& c :
       {Case{"host_keys", "account tables"}, Case{"mail_counters", "mail tables"}}) {
    SCOPED_TRACE(c.taken);
    const fs::path path = dir_ / (std::string(c.taken) + ".db");
    std::string sql =
        std::string("CREATE TABLE other (x int); CREATE INDEX ") + c.taken + " ON other (x);";
    std::string conninfo;
    if (GetParam() == Kind::kSqlite) {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    } else {
      conninfo = testing::PgCluster::shared().new_database("taken");
      ASSERT_FALSE(conninfo.empty());
      PGconn* db = PQconnectdb(conninfo.c_str());
      PGresult* res = PQexec(db, sql.c_str());
      EXPECT_EQ(PQresultStatus(res), PGRES_COMMAND_OK) << PQerrorMessage(db);
      PQclear(res);
      PQfinish(db);
    }
    std::string error;
    EXPECT_EQ(open_store(path, conninfo, &error), nullptr);
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    EXPECT_NE(error.find(c.taken), std::string::npos) << error;
  }
}

// The host's own tables answer alike on both stores: ids and key names
// without regard to case, prefixes taken literally, rows in their order.
TEST_P(StoreTest, HostTablesCompareIdsWithoutCase) {
  AccountTable& accounts = store_->account_table();
  const uint8_t record[] = {1, 0, 2, 0xff};
  ASSERT_TRUE(accounts.insert("Ann_1", record));
  ASSERT_TRUE(accounts.insert("ann%", record));
  ASSERT_TRUE(accounts.insert("bob", record));
  EXPECT_FALSE(accounts.insert("BOB", record));  // taken, whatever the case
  EXPECT_EQ(accounts.record("ANN_1"), std::vector<uint8_t>(record, record + 4));
  EXPECT_EQ(accounts.record("nobody"), std::nullopt);
  struct Case {
    const char* prefix;
    size_t limit;
    std::vector<std::string> ids;
  };
  for (const Case& c :
       {Case{"ANN", 10, {"ann%", "Ann_1"}}, Case{"ann_", 10, {"Ann_1"}}, Case{"ann%", 10, {"ann%"}},
        Case{"", 2, {"ann%", "Ann_1"}}, Case{"c", 10, {}}}) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(accounts.ids(c.prefix, c.limit), c.ids);
  }
  ASSERT_TRUE(accounts.grant_key("bob", "Zed"));
  ASSERT_TRUE(accounts.grant_key("BOB", "alpha"));
  ASSERT_TRUE(accounts.grant_key("bob", "ZED"));  // already there
  EXPECT_EQ(accounts.keys("Bob"), (std::vector<std::string>{"alpha", "Zed"}));
  EXPECT_TRUE(accounts.has_key("bob", "zed"));
  EXPECT_TRUE(accounts.revoke_key("bob", "zED"));
  EXPECT_FALSE(accounts.revoke_key("bob", "zed"));
  ASSERT_TRUE(accounts.set_password_hash("bob", "h1"));
  ASSERT_TRUE(accounts.set_password_hash("BOB", "h2"));
  EXPECT_EQ(accounts.password_hash("bob"), "h2");
  EXPECT_EQ(accounts.colour("bob"), std::nullopt);
  ASSERT_TRUE(accounts.set_colour("bob", true));
  EXPECT_EQ(accounts.colour("Bob"), true);
  ASSERT_TRUE(accounts.add_ssh_key("bob", {"ssh-ed25519", "BBB", "second"}));
  ASSERT_TRUE(accounts.add_ssh_key("bob", {"ssh-ed25519", "AAA", "first"}));
  EXPECT_FALSE(accounts.add_ssh_key("BOB", {"ssh-ed25519", "AAA", "again"}));
  std::vector<AccountTable::SshKeyRow> ssh = accounts.ssh_keys("bob");
  ASSERT_EQ(ssh.size(), 2u);
  EXPECT_EQ(ssh[0].comment, "second");  // in the order added
  EXPECT_TRUE(accounts.has_ssh_key("bob", "ssh-ed25519", "AAA"));
  EXPECT_FALSE(accounts.has_ssh_key("bob", "ssh-ed25519", "aaa"));
  ASSERT_TRUE(accounts.remove("BOB"));
  EXPECT_EQ(accounts.record("bob"), std::nullopt);
  EXPECT_TRUE(accounts.keys("bob").empty());
  EXPECT_TRUE(accounts.ssh_keys("bob").empty());

  MailTable& mail = store_->mail_table();
  MailRow m;
  m.from = "ann";
  m.to = "Bob";
  m.topic = "hi";
  m.body = std::string("caf\xe9\0end", 8);  // any bytes, NUL included
  m.number = 7;
  std::optional<int64_t> first = mail.insert(m);
  m.topic = "again";
  std::optional<int64_t> second = mail.insert(m);
  ASSERT_TRUE(first && second);
  EXPECT_LT(*first, *second);
  std::vector<MailRow> got = mail.for_recipient("BOB");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].topic, "hi");
  EXPECT_EQ(got[0].body, m.body);
  EXPECT_EQ(got[0].to, "Bob");
  EXPECT_EQ(mail.unread("bob"), 2);
  ASSERT_TRUE(mail.mark_read(*first));
  EXPECT_EQ(mail.unread("bob"), 1);
  EXPECT_EQ(mail.find(*first, "ann"), std::nullopt);  // not hers
  EXPECT_FALSE(mail.remove(*first, "ann"));
  EXPECT_TRUE(mail.remove(*first, "bob"));
  ASSERT_TRUE(mail.set_counters({41, 3}));
  std::optional<MailCounterRow> counters = mail.counters();
  ASSERT_TRUE(counters);
  EXPECT_EQ(counters->last_number, 41);
  EXPECT_EQ(counters->count, 3);

  PresenceTable& presence = store_->presence_table();
  ASSERT_TRUE(presence.logged_on({"Ann", 3, "10.0.0.1", 100}));
  ASSERT_TRUE(presence.logged_on({"bob", 1, "::1", 200}));
  ASSERT_TRUE(presence.logged_on({"ANN", 5, "10.0.0.2", 300}));  // again, elsewhere
  std::vector<OnLineRow> on = presence.on_line();
  ASSERT_EQ(on.size(), 2u);
  EXPECT_EQ(on[0].id, "bob");
  EXPECT_EQ(on[1].channel, 5);
  EXPECT_TRUE(presence.is_on_line("ann"));
  EXPECT_EQ(presence.last_logon("ann"), 300);
  ASSERT_TRUE(presence.logged_off("aNN"));
  EXPECT_FALSE(presence.is_on_line("ann"));
  ASSERT_TRUE(presence.post_broadcast("one"));
  ASSERT_TRUE(presence.post_broadcast("two"));
  EXPECT_EQ(presence.take_broadcasts(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(presence.take_broadcasts().empty());
}

// The text-file table keeps any bytes, names compared byte by byte as on
// disk, and a file changed only in the ways a stream changes it.
TEST_P(StoreTest, TextFilesKeepTheirBytesAndChangeAsStreamsDo) {
  TextTable& t = store_->text_table();
  const std::string sealed("QAT1\0\x01\xff\x80 bytes", 13);  // NULs and high bytes
  ASSERT_TRUE(store_->begin());
  ASSERT_TRUE(t.write("EMAIL/10.ATT", sealed));
  ASSERT_TRUE(t.write("EMAIL/2.ATT", ""));
  ASSERT_TRUE(t.write("email/1.att", "other case"));
  ASSERT_TRUE(t.write("EMAILS", "not in the folder"));
  EXPECT_TRUE(t.append("EMAIL/10.ATT", std::string("\0more", 5)));
  EXPECT_TRUE(t.append("EMAIL/2.ATT", ""));
  EXPECT_FALSE(t.append("EMAIL/3.ATT", "x")) << "no such file";
  ASSERT_TRUE(store_->commit());

  const std::string whole = sealed + std::string("\0more", 5);
  EXPECT_EQ(t.read("EMAIL/10.ATT"), whole);
  EXPECT_EQ(t.read("EMAIL/10.ATT", 6), whole.substr(0, 6));
  EXPECT_EQ(t.size("EMAIL/10.ATT"), 18);
  EXPECT_EQ(t.read("EMAIL/2.ATT"), "");
  EXPECT_EQ(t.size("EMAIL/3.ATT"), -1);
  EXPECT_EQ(t.read("EMAIL/3.ATT"), std::nullopt);
  EXPECT_EQ(t.read("Email/10.ATT"), std::nullopt);
  EXPECT_EQ(t.names("EMAIL/"), (std::vector<std::string>{"EMAIL/10.ATT", "EMAIL/2.ATT"}));

  ASSERT_TRUE(store_->begin());
  EXPECT_FALSE(t.cut("EMAIL/10.ATT", 19)) << "never grows";
  EXPECT_FALSE(t.cut("EMAIL/10.ATT", -1));
  EXPECT_FALSE(t.cut("EMAIL/3.ATT", 0));
  EXPECT_TRUE(t.cut("EMAIL/10.ATT", 18));
  EXPECT_TRUE(t.cut("EMAIL/10.ATT", 5));
  EXPECT_TRUE(t.move("EMAIL/10.ATT", "EMAIL/2.ATT"));  // replaces it
  EXPECT_FALSE(t.move("EMAIL/10.ATT", "EMAIL/4.ATT"));
  EXPECT_TRUE(t.remove("EMAILS"));
  EXPECT_TRUE(t.remove("EMAILS")) << "nothing to remove is no failure";
  ASSERT_TRUE(store_->commit());
  reopen();
  TextTable& again = store_->text_table();
  EXPECT_EQ(again.read("EMAIL/2.ATT"), whole.substr(0, 5));
  EXPECT_EQ(again.names("EMAIL"), (std::vector<std::string>{"EMAIL/2.ATT"}));
  EXPECT_EQ(again.read("email/1.att"), "other case");
}

// Inside a call each change of a text file shows in its size at once, and
// undoing the call's work undoes the sizes too; on PostgreSQL a size asked
// again costs no round trip.
TEST_P(StoreTest, TextSizesInACallFollowItsChanges) {
  TextTable& t = store_->text_table();
  ASSERT_TRUE(store_->begin());
  ASSERT_TRUE(t.write("LOG", "12345"));
  ASSERT_TRUE(store_->commit());
  struct Step {
    const char* what;
    std::function<bool()> change;  // null: none
    const char* name;
    int64_t size;
  };
  const std::vector<Step> steps = {
      {"read", nullptr, "LOG", 5},
      {"append", [&] { return t.append("LOG", "67"); }, "LOG", 7},
      {"cut", [&] { return t.cut("LOG", 3); }, "LOG", 3},
      {"append refused", [&] { return !t.append("NEW", "x"); }, "NEW", -1},
      {"write", [&] { return t.write("NEW", "abcd"); }, "NEW", 4},
      {"move over", [&] { return t.move("NEW", "LOG"); }, "LOG", 4},
      {"moved away", nullptr, "NEW", -1},
      {"remove", [&] { return t.remove("LOG"); }, "LOG", -1},
  };
  ASSERT_TRUE(store_->begin_call());
  for (const Step& step : steps) {
    if (step.change) {
      EXPECT_TRUE(step.change()) << step.what;
    }
    EXPECT_EQ(t.size(step.name), step.size) << step.what;
    uint64_t before = store_round_trips();
    EXPECT_EQ(t.size(step.name), step.size) << step.what;
    EXPECT_EQ(store_round_trips(), before) << step.what;
  }
  store_->rollback();
  EXPECT_EQ(t.size("LOG"), 5);
  EXPECT_EQ(t.size("NEW"), -1);
  EXPECT_EQ(t.read("LOG"), "12345");
  ASSERT_TRUE(store_->end_call(true));
}

// Text written in a call is undone with the call and committed with its
// batch, where another store on the database reads it.
TEST_P(StoreTest, TextFilesShareTheCallsTransaction) {
  TextTable& t = store_->text_table();
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(t.write("EMAIL/1.ATT", "head\n"));
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(t.append("EMAIL/1.ATT", "undone line\n"));
  ASSERT_TRUE(t.write("EMAIL/2.ATT", "undone file"));
  EXPECT_EQ(t.read("EMAIL/1.ATT"), "head\nundone line\n");
  (void)store_->end_call(false);  // undone: false, as it kept nothing
  int64_t before = store_->change_count();
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(t.append("EMAIL/1.ATT", "line\n"));
  ASSERT_TRUE(store_->end_call(true));
  EXPECT_NE(store_->change_count(), before) << "a batch that wrote a text file needs its sync";
  ASSERT_TRUE(store_->commit_batch());

  std::string error;
  std::unique_ptr<Store> other = open_again(&error);
  ASSERT_TRUE(other) << error;
  EXPECT_EQ(other->text_table().read("EMAIL/1.ATT"), "head\nline\n");
  EXPECT_EQ(other->text_table().size("EMAIL/2.ATT"), -1);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::kSqlite, Kind::kPostgres),
                         [](const auto& info) {
                           return info.param == Kind::kSqlite ? "Sqlite" : "Postgres";
                         });

// Hosts sharing one PostgreSQL database.
class SharedStoreTest : public StoreTest {};

int counter_of(const void* rec) {
  Rec r;
  std::memcpy(&r, rec, sizeof r);
  return r.num[0] << 8 | r.num[1];
}

// Two hosts' calls read one counter and count it up, as order numbers are
// taken: the call that commits second is undone whole and says it may run
// again, and run again it counts on from the first, so no number is taken
// twice or skipped.
TEST_P(SharedStoreTest, CallsThatMeetAreUndoneAndRunAgain) {
  add(rec("counter", 1, "n"));
  int32_t counter = store_->position();
  std::string error;
  auto other = open_again(&error);
  ASSERT_TRUE(other) << error;
  other->select_file(other->open_file(test_file()));
  Rec mine{}, theirs{};
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(store_->acquire(&mine, "counter", 0, host::kEqual));
  ASSERT_TRUE(other->begin_call());
  ASSERT_TRUE(other->acquire(&theirs, "counter", 0, host::kEqual));
  Rec note = rec("note", 1, "mine");
  ASSERT_TRUE(store_->insert(&note));
  ASSERT_TRUE(store_->get_at(nullptr, counter, 0));
  ASSERT_TRUE(store_->update(&(mine = rec("counter", counter_of(&mine) + 1, "n"))));
  ASSERT_TRUE(store_->end_call(true));
  EXPECT_FALSE(store_->retryable());

  Rec lost = rec("note", 2, "lost");
  (void)other->insert(&lost);  // may pass or fail: the call is doomed either way
  EXPECT_FALSE(other->update(&(theirs = rec("counter", counter_of(&theirs) + 1, "n"))));
  EXPECT_FALSE(other->end_call(true));
  EXPECT_TRUE(other->retryable());
  EXPECT_EQ(other->position(), -1);  // nothing of the undone call stays current

  ASSERT_TRUE(other->begin_call());
  ASSERT_TRUE(other->acquire(&theirs, "counter", 0, host::kEqual));
  EXPECT_EQ(counter_of(&theirs), 2);
  ASSERT_TRUE(other->update(&(theirs = rec("counter", counter_of(&theirs) + 1, "n"))));
  ASSERT_TRUE(other->end_call(true));
  EXPECT_FALSE(other->retryable());
  ASSERT_TRUE(store_->acquire(&mine, "counter", 0, host::kEqual));
  EXPECT_EQ(counter_of(&mine), 3);
  EXPECT_EQ(walk(0), (Tags{"n", "mine"}));
}

// Within a call a read repeated answers from the call's snapshot without a
// round trip, until the call writes the file or undoes its work; then the
// database is asked again and the answer is the new one.
TEST_P(SharedStoreTest, ACallAsksAgainOnlyAfterItWroteOrUndidTheFile) {
  add(rec("counter", 1, "n"));
  Rec r{};
  auto cost = [&](int expected_counter) {
    uint64_t before = store_round_trips();
    EXPECT_TRUE(store_->acquire(&r, "counter", 0, host::kEqual));
    EXPECT_EQ(counter_of(&r), expected_counter);
    return store_round_trips() - before;
  };
  ASSERT_TRUE(store_->begin_call());
  EXPECT_GT(cost(1), 0u);
  EXPECT_EQ(cost(1), 0u);
  ASSERT_TRUE(store_->update(&(r = rec("counter", 2, "n"))));
  EXPECT_GT(cost(2), 0u);
  EXPECT_EQ(cost(2), 0u);
  store_->rollback();
  EXPECT_GT(cost(1), 0u);
  ASSERT_TRUE(store_->end_call(true));
  // The next call reads what is committed, not what the last one kept.
  ASSERT_TRUE(store_->begin_call());
  ASSERT_TRUE(store_->acquire(&r, "counter", 0, host::kEqual));
  ASSERT_TRUE(store_->update(&(r = rec("counter", 5, "n"))));
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->begin_call());
  EXPECT_GT(cost(5), 0u);
  ASSERT_TRUE(store_->end_call(true));
}

// Work outside a call (start-up, accounts) learns the same of a clash: its
// commit or rollback says whether running it again may succeed.
TEST_P(SharedStoreTest, WorkOutsideACallThatMeetsAnotherSaysSo) {
  add(rec("counter", 1, "n"));
  std::string error;
  auto other = open_again(&error);
  ASSERT_TRUE(other) << error;
  other->select_file(other->open_file(test_file()));
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    Rec mine{}, theirs{};
    ASSERT_TRUE(store_->begin());
    ASSERT_TRUE(store_->acquire(&mine, "counter", 0, host::kEqual));
    ASSERT_TRUE(other->begin());
    ASSERT_TRUE(other->acquire(&theirs, "counter", 0, host::kEqual));
    ASSERT_TRUE(store_->update(&(mine = rec("counter", counter_of(&mine) + 1, "n"))));
    ASSERT_TRUE(store_->commit());
    EXPECT_FALSE(other->update(&(theirs = rec("counter", counter_of(&theirs) + 1, "n"))));
    if (commit) {
      EXPECT_FALSE(other->commit());
    } else {
      other->rollback();
    }
    EXPECT_TRUE(other->retryable());
    EXPECT_FALSE(other->in_transaction());
    ASSERT_TRUE(other->begin());
    EXPECT_FALSE(other->retryable());
    other->rollback();
  }
}

// A call never waits past the lock timeout on a row another holds: it is
// undone and says it may run again, and runs once the row is free. A host
// that stalls inside its transaction loses its session, and with it the
// lock, after the idle timeout, so the host waiting on it carries on.
TEST_P(SharedStoreTest, WaitsOnAnothersLockAreBounded) {
  add(rec("counter", 1, "n"));
  store_.reset();
  auto open_with = [&](WaitLimits limits) {
    std::string error;
    auto s = open_store(dir_ / "q.db", bounded_conninfo(conninfo_, limits), &error);
    EXPECT_TRUE(s) << error;
    if (s) s->select_file(s->open_file(test_file()));
    return s;
  };
  auto counter_is = [&](Store& s, int want) {
    Rec r{};
    ASSERT_TRUE(s.begin_call());
    ASSERT_TRUE(s.acquire(&r, "counter", 0, host::kEqual));
    EXPECT_EQ(counter_of(&r), want);
    ASSERT_TRUE(s.end_call(true));
  };
  auto count_up = [&](Store& s) {
    Rec r{};
    if (!s.begin_call()) return false;
    bool written = s.acquire(&r, "counter", 0, host::kEqual) &&
                   s.update(&(r = rec("counter", counter_of(&r) + 1, "n")));
    return s.end_call(written);
  };
  auto quick = open_with({1, 0, 0, 0});
  auto patient = open_with({0, 0, 0, 0});
  ASSERT_TRUE(quick && patient);

  // Another session holds the row.
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo_.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(db.get()), CONNECTION_OK);
  auto exec = [&](const char* sql) {
    PGresult* res = PQexec(db.get(), sql);
    EXPECT_TRUE(PQresultStatus(res) == PGRES_COMMAND_OK || PQresultStatus(res) == PGRES_TUPLES_OK)
        << sql << PQerrorMessage(db.get());
    PQclear(res);
  };
  exec("BEGIN");
  exec("SELECT 1 FROM \"t.dat\" FOR UPDATE");
  EXPECT_FALSE(count_up(*quick));
  EXPECT_TRUE(quick->retryable());
  exec("ROLLBACK");
  EXPECT_TRUE(count_up(*quick));
  counter_is(*patient, 2);

  // A host stalls holding the row in its call; the other waits for it no
  // longer than the idle timeout lets the stalled one live.
  auto stalled = open_with({0, 0, 1, 0});
  ASSERT_TRUE(stalled);
  Rec held{};
  ASSERT_TRUE(stalled->begin_call());
  ASSERT_TRUE(stalled->acquire(&held, "counter", 0, host::kEqual));
  ASSERT_TRUE(stalled->update(&(held = rec("counter", 100, "n"))));
  EXPECT_TRUE(count_up(*patient));
  EXPECT_FALSE(stalled->end_call(true));
  counter_is(*patient, 3);
}

// A store whose session the server ends reconnects by itself: a call cut
// off before its commit, or while its COMMIT waits, is undone and says it
// may run again, and run again it is filed once.
TEST_P(SharedStoreTest, ALostSessionIsResumedAndItsCallRunAgain) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo_.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(db.get()), CONNECTION_OK);
  auto exec = [&](const std::string& sql) {
    PGresult* res = PQexec(db.get(), sql.c_str());
    ExecStatusType st = PQresultStatus(res);
    std::string value = st == PGRES_TUPLES_OK && PQntuples(res) > 0 ? PQgetvalue(res, 0, 0) : "";
    EXPECT_TRUE(st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) << sql << PQerrorMessage(db.get());
    PQclear(res);
    return value;
  };
  // Ends the store's session and waits until it is gone.
  auto cut_off = [&] {
    EXPECT_EQ(exec("SELECT count(pg_terminate_backend(pid, 10000)) FROM pg_stat_activity"
                   " WHERE application_name = 'quindora store' AND datname = current_database()"),
              "1");
  };
  auto until = [&](const std::string& sql) {
    for (int tries = 0; tries < 100000; ++tries) {
      if (exec(sql) == "t") return true;
    }
    return false;
  };
  exec(
      "CREATE FUNCTION held_commit() RETURNS trigger LANGUAGE plpgsql AS"
      " $$ BEGIN PERFORM pg_advisory_xact_lock_shared(7, 7); RETURN NULL; END $$");
  exec(
      "CREATE CONSTRAINT TRIGGER held_commit AFTER INSERT ON \"t.dat\""
      " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION held_commit()");

  // Cut off in the middle of the call.
  ASSERT_TRUE(store_->begin_call());
  add(rec("first", 1, "first"));
  cut_off();
  EXPECT_FALSE(store_->end_call(true));
  EXPECT_TRUE(store_->retryable());
  ASSERT_TRUE(store_->begin_call());
  add(rec("first", 1, "first"));
  ASSERT_TRUE(store_->end_call(true));

  // Cut off while its COMMIT waits for a lock: the commit never happened.
  exec("SELECT pg_advisory_lock(7, 7)");
  ASSERT_TRUE(store_->begin_call());
  add(rec("second", 1, "two"));
  auto ended = std::async(std::launch::async, [&] { return store_->end_call(true); });
  ASSERT_TRUE(
      until("SELECT EXISTS (SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND NOT granted"
            " AND classid = 7 AND objid = 7)"));
  cut_off();
  EXPECT_FALSE(ended.get());
  EXPECT_TRUE(store_->retryable());
  exec("SELECT pg_advisory_unlock(7, 7)");
  ASSERT_TRUE(store_->begin_call());
  add(rec("second", 1, "two"));
  ASSERT_TRUE(store_->end_call(true));
  EXPECT_EQ(walk(0), (Tags{"first", "two"}));
  EXPECT_EQ(exec("SELECT count(*) FROM \"t.dat\""), "2");
}

// A call's commit does not wait for the server's log flush once syncs are
// deferred; sync_log() does, from a connection of its own.
TEST_P(SharedStoreTest, DeferredSyncCoversEarlierCommits) {
  ASSERT_TRUE(store_->defer_sync());
  int64_t before = store_->change_count();
  ASSERT_TRUE(store_->begin_call());
  add(rec("kept", 1, "kept"));
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->commit_batch());
  EXPECT_NE(store_->change_count(), before);
  EXPECT_TRUE(store_->sync_log());
  // Work outside a call still commits on disk.
  ASSERT_TRUE(store_->begin());
  add(rec("also", 1, "also"));
  EXPECT_TRUE(store_->commit());
  reopen();
  EXPECT_EQ(walk(0), (Tags{"also", "kept"}));
}

// A sync whose session was cut looks, on the new one, for every commit it
// covers: a server that took over (a promoted standby) may lack earlier
// ones though a later one is there, written after the store reconnected.
TEST_P(SharedStoreTest, ASyncAfterACutFindsEveryCommitItCovers) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo_.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(db.get()), CONNECTION_OK);
  auto exec = [&](const char* sql) {
    PGresult* res = PQexec(db.get(), sql);
    EXPECT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << sql << PQerrorMessage(db.get());
    PQclear(res);
  };
  ASSERT_TRUE(store_->defer_sync());
  for (bool lose_one : {false, true}) {
    SCOPED_TRACE(lose_one ? "a commit lost" : "all there");
    for (const char* name : {lose_one ? "f1" : "f0", lose_one ? "s1" : "s0"}) {
      ASSERT_TRUE(store_->begin_call());
      add(rec(name, 1, "x"));
      ASSERT_TRUE(store_->end_call(true));
      ASSERT_TRUE(store_->commit_batch());
    }
    if (lose_one) {
      exec(
          "DELETE FROM \"store:commits\" WHERE batch = (SELECT max(batch) FROM"
          " \"store:commits\" WHERE batch < (SELECT max(batch) FROM \"store:commits\"))"
          " RETURNING batch");
    }
    exec(
        "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
        " WHERE application_name = 'quindora sync' AND datname = current_database()");
    EXPECT_EQ(store_->sync_log(), !lose_one);
  }
}

// A session cut off (a restart, a fail-over) and first found gone by a
// statement outside any transaction, the broadcast poll say, is replaced
// before the next one: a host that has no call to make would otherwise
// refuse every log-in from then on.
TEST_P(SharedStoreTest, AStatementAfterTheSessionWasFoundGoneRunsOnANewOne) {
  std::unique_ptr<PGconn, void (*)(PGconn*)> db(PQconnectdb(conninfo_.c_str()), PQfinish);
  ASSERT_EQ(PQstatus(db.get()), CONNECTION_OK);
  ASSERT_TRUE(store_->presence_table().post_broadcast("before"));
  PGresult* res = PQexec(db.get(),
                         "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                         " WHERE application_name = 'quindora store'"
                         " AND datname = current_database()");
  ASSERT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(db.get());
  ASSERT_GE(PQntuples(res), 1);
  PQclear(res);
  // The first finds the session gone; whether it went out is unknown.
  (void)store_->presence_table().post_broadcast("lost");
  for (const char* text : {"after", "again"}) {
    EXPECT_TRUE(store_->presence_table().post_broadcast(text)) << text;
  }
  std::vector<std::string> taken = store_->presence_table().take_broadcasts();
  EXPECT_NE(std::find(taken.begin(), taken.end(), "after"), taken.end());
  EXPECT_NE(std::find(taken.begin(), taken.end(), "again"), taken.end());
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStoreTest, ::testing::Values(Kind::kPostgres),
                         [](const auto&) { return "Postgres"; });

class SqliteLogTest : public StoreTest {
 protected:
  // Batches of one insert each, as the loop commits them with syncs
  // deferred: `count` of them, or until the store asks for a quiet turn
  // when count is 0. No sync asks for a copy meanwhile, so only a quiet
  // turn copies. The number written.
  int write_batches(int count) {
    int batch = 0;
    for (; count == 0 ? batch < 100000 && !store_->long_log() : batch < count; ++batch) {
      EXPECT_TRUE(store_->begin_call());
      char name[9];
      std::snprintf(name, sizeof name, "r%07d", written_++);
      add(rec(name, 0, "w"));
      EXPECT_TRUE(store_->end_call(true));
      EXPECT_TRUE(store_->commit_batch());
    }
    return batch;
  }
  // A quiet turn, waited for as the loop's turn would be.
  void quiet_turn() {
    std::promise<void> copied;
    ASSERT_TRUE(store_->quiet_log([&copied] { copied.set_value(); }));
    copied.get_future().wait();
  }
  uintmax_t log_size() { return fs::file_size(dir_ / "q.db-wal"); }

  int written_ = 0;
};

// Steady writes never leave the log all copied at a transaction's start;
// after each quiet turn the next write starts it over, so it stops growing,
// and nothing committed before or after a turn is lost.
TEST_P(SqliteLogTest, AQuietTurnLetsTheLogStartOverInsteadOfGrowing) {
  ASSERT_TRUE(store_->defer_sync());
  int batches = write_batches(0);
  ASSERT_TRUE(store_->long_log());
  uintmax_t long_log = log_size();
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    quiet_turn();
    EXPECT_FALSE(store_->long_log());
    write_batches(batches);
    EXPECT_TRUE(store_->long_log());
    EXPECT_LT(log_size(), long_log + long_log / 8);
  }
  // No turn while a call's transaction is open: its snapshot would hold
  // the log past the copy.
  ASSERT_TRUE(store_->begin_call());
  EXPECT_FALSE(store_->quiet_log([] {}));
  ASSERT_TRUE(store_->end_call(true));
  ASSERT_TRUE(store_->commit_batch());
  reopen();
  EXPECT_EQ(walk(0).size(), static_cast<size_t>(written_));
}

INSTANTIATE_TEST_SUITE_P(Stores, SqliteLogTest, ::testing::Values(Kind::kSqlite),
                         [](const auto&) { return "Sqlite"; });

}  // namespace
}  // namespace quindora::store
