// The record store against bare prepared SQLite statements on the same
// database: point lookup by key, walks along a key, insert plus delete, each
// with the 2 MB default page cache and with the store's 64 MB one.
//
// QUINDORA_BENCH_ITEMS sets the item count (default 200000, ~400 MB of
// records); QUINDORA_BENCH_DIR the folder of the database (default /tmp).
// QUINDORA_BENCH_PG, a libpq connection string of an empty database, runs
// the store's benchmarks on PostgreSQL instead (the bare SQLite ones and
// the cache sizes then do not apply).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "records/files.h"
#include "records/item.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store.h"

namespace {

namespace fs = std::filesystem;
using quindora::records::Item;
using quindora::store::Store;

// The three segments take 30, 7 and 13 bytes. make_item() copies this many bytes from the start of
// a record, so the shop, department and code fields must stay first in Item, in that order and
// with no gap.
constexpr int kKeyLength = 50;  // item key 0: shop, department, code
constexpr int kDefaultCacheKb = 2000;
constexpr int kSizedCacheKb = 65536;

// Built once by fixture() and shared by the benchmarks, so they all meet the same records through
// one database connection.
struct Fixture {
  fs::path dir;
  std::unique_ptr<Store> store;
  quindora::host::FileHandle items = quindora::host::kNoFile;
  // keys[i] belongs to the item make_item() built from i. Lookups draw a random index here instead
  // of composing a key inside the timed loop.
  std::vector<std::array<char, kKeyLength>> keys;  // in insertion order

  // The store is closed before its folder goes, as the database file lives in it. The error_code
  // overload keeps a failed removal from throwing out of a destructor.
  ~Fixture() {
    store.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Derives every field from i, so each run loads the same data. A shop has 2000 items in 20
// departments of 100: i = 12345 gives shop 006 (12345 / 2000), department D03 (123 % 20), code
// IT0012345, price 2345 and the name "Item number 60055".
Item make_item(int i, std::array<char, kKeyLength>& key) {
  Item it{};
  std::snprintf(it.head.shop_key, sizeof it.head.shop_key, "Shopowner%03d", i / 2000);
  std::snprintf(it.head.department, sizeof it.head.department, "D%02d", (i / 100) % 20);
  std::snprintf(it.head.code, sizeof it.head.code, "IT%07d", i % 10000000);
  // The multiplication scatters the names, so name order differs from insertion order. It is done
  // in 64 bits because the product passes the int range once i exceeds about 271000.
  std::snprintf(it.head.name, sizeof it.head.name, "Item number %d",
                static_cast<int>((int64_t{i} * 7919) % 100000));
  it.head.price = i % 10000;
  std::memset(it.description, 'x', 1800);
  key.fill(0);
  // The record was zeroed first, so the bytes after each short text are zero in the key as well.
  std::memcpy(key.data(), &it, kKeyLength);
  return it;
}

Fixture& fixture() {
  // Destroyed at exit, which removes the database.
  static std::unique_ptr<Fixture> f = [] {
    auto fx = std::make_unique<Fixture>();
    const char* base = std::getenv("QUINDORA_BENCH_DIR");
    fx->dir = fs::path(base ? base : "/tmp") / ("quindora_bench_" + std::to_string(getpid()));
    fs::remove_all(fx->dir);
    fs::create_directories(fx->dir);
    std::string error;
    const char* pg = std::getenv("QUINDORA_BENCH_PG");
    fx->store = quindora::store::open_store(fx->dir / "q.db", pg ? pg : "", &error);
    if (!fx->store) {
      std::fprintf(stderr, "cannot open the store: %s\n", error.c_str());
      std::exit(1);
    }
    fx->items = fx->store->open_file(quindora::records::file_definition(quindora::records::kItems));
    fx->store->select_file(fx->items);
    const char* env = std::getenv("QUINDORA_BENCH_ITEMS");
    int n = env ? std::atoi(env) : 200000;
    if (n < 1000) n = 1000;
    fx->keys.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      if ((i % 10000 == 0) && !fx->store->begin()) std::exit(2);
      Item it = make_item(i, fx->keys[static_cast<size_t>(i)]);
      if (!fx->store->insert(&it)) std::exit(2);
      if ((i % 10000 == 9999 || i == n - 1) && !fx->store->commit()) std::exit(2);
    }
    return fx;
  }();
  return *f;
}

void set_cache(sqlite3* db, int kb) {
  if (db == nullptr) return;
  std::string sql = "PRAGMA cache_size=-" + std::to_string(kb);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The comparable form the store keeps: text folded to lower case, padded.
std::vector<uint8_t> comparable(const char* key) {
  std::vector<uint8_t> out(kKeyLength, 0);
  // Offset and length of each segment. Copying stops at the first zero byte, and the rest of the
  // segment stays zero: shop "Shopowner006" becomes "shopowner006" in bytes 0 to 11, with 12 to 29
  // zero.
  const int seg[][2] = {{0, 30}, {30, 7}, {37, 13}};
  for (const auto& s : seg) {
    for (int i = 0; i < s[1] && key[s[0] + i]; ++i) {
      char c = key[s[0] + i];
      out[static_cast<size_t>(s[0] + i)] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
  return out;
}

// The caller owns the statement and must finalize it. Exit code 3 tells a statement that does not
// compile from a failed store call, which exits with 2.
sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) std::exit(3);
  return st;
}

// Args: cache in KB, working set in items (lookups spread over the items
// inserted first, a stand-in for the busy shops), and 1 to run inside one
// transaction (as the reads of a host call do) or 0 to autocommit each.
void BM_StoreAcquire(benchmark::State& state) {
  Fixture& f = fixture();
  set_cache(quindora::store::native_handle(*f.store), static_cast<int>(state.range(0)));
  f.store->select_file(f.items);
  // A working set larger than the data, such as the 1 << 30 of cache_args(), shrinks to all the
  // items.
  size_t set = std::min(f.keys.size(), static_cast<size_t>(state.range(1)));
  // The fixed seed gives the store and the SQLite benchmark the same sequence of keys for the same
  // arguments.
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> pick(0, set - 1);
  Item it;
  if ((state.range(2)) && !f.store->begin()) std::exit(2);
  for (auto _ : state) {
    bool ok = f.store->acquire(&it, f.keys[pick(rng)].data(), 0, quindora::host::kEqual);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(it);
  }
  if ((state.range(2)) && !f.store->commit()) std::exit(2);
}

void BM_SqliteLookup(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* db = quindora::store::native_handle(*f.store);
  if (db == nullptr) {
    state.SkipWithError("not a SQLite store");
    return;
  }
  set_cache(db, static_cast<int>(state.range(0)));
  sqlite3_stmt* st = prepare(db, "SELECT pos, rec FROM \"kovivc.dat\" WHERE k0 = ?1");
  size_t set = std::min(f.keys.size(), static_cast<size_t>(state.range(1)));
  std::mt19937 rng(1);
  std::uniform_int_distribution<size_t> pick(0, set - 1);
  Item it;
  if (state.range(2)) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    std::vector<uint8_t> key = comparable(f.keys[pick(rng)].data());
    sqlite3_bind_blob(st, 1, key.data(), kKeyLength, SQLITE_STATIC);
    if (sqlite3_step(st) == SQLITE_ROW) {
      std::memcpy(&it, sqlite3_column_blob(st, 1), sizeof it);
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(it);
  }
  if (state.range(2)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_finalize(st);
}

constexpr int kWalk = 50;

// A listing's walk: position by key, then kWalk steps in one transaction
// (a listing re-reads by position on every step, in one call each).
void BM_StoreStep(benchmark::State& state) {
  Fixture& f = fixture();
  set_cache(quindora::store::native_handle(*f.store), static_cast<int>(state.range(0)));
  f.store->select_file(f.items);
  std::mt19937 rng(2);
  // Keys rise with i while shop numbers have three digits, so the last start still has kWalk items
  // after it: with 200000 items it is 199949, and 50 steps end at 199999.
  std::uniform_int_distribution<size_t> pick(0, f.keys.size() - kWalk - 1);
  Item it;
  if (!f.store->begin()) std::exit(2);
  for (auto _ : state) {
    if (!f.store->acquire(&it, f.keys[pick(rng)].data(), 0, quindora::host::kGreaterOrEqual))
      std::exit(2);
    for (int i = 0; i < kWalk; ++i)
      if (!f.store->step(&it, quindora::host::kStepNext)) std::exit(2);
    benchmark::DoNotOptimize(it);
  }
  if (!f.store->commit()) std::exit(2);
  // Counts steps, not walks, so the reported rate can be compared with BM_SqliteStep.
  state.SetItemsProcessed(state.iterations() * kWalk);
}

// The same walk as one open cursor.
void BM_SqliteStep(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* db = quindora::store::native_handle(*f.store);
  if (db == nullptr) {
    state.SkipWithError("not a SQLite store");
    return;
  }
  set_cache(db, static_cast<int>(state.range(0)));
  sqlite3_stmt* st =
      prepare(db, "SELECT pos, rec FROM \"kovivc.dat\" WHERE k0 >= ?1 ORDER BY k0, pos");
  std::mt19937 rng(2);
  std::uniform_int_distribution<size_t> pick(0, f.keys.size() - kWalk - 1);
  Item it;
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (auto _ : state) {
    std::vector<uint8_t> key = comparable(f.keys[pick(rng)].data());
    sqlite3_bind_blob(st, 1, key.data(), kKeyLength, SQLITE_STATIC);
    for (int i = 0; i <= kWalk && sqlite3_step(st) == SQLITE_ROW; ++i) {
      std::memcpy(&it, sqlite3_column_blob(st, 1), sizeof it);
    }
    sqlite3_reset(st);
    benchmark::DoNotOptimize(it);
  }
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  state.SetItemsProcessed(state.iterations() * kWalk);
  sqlite3_finalize(st);
}

// One host call adding and removing an item. Arg 1: each call commits
// (a WAL fsync); arg 0: all inside one transaction (the CPU cost alone).
void BM_StoreInsertDelete(benchmark::State& state) {
  Fixture& f = fixture();
  f.store->select_file(f.items);
  bool per_call = state.range(0) != 0;
  std::array<char, kKeyLength> key;
  // The fixture holds items 0 to n - 1, so number n + 1 has a key of its own.
  Item it = make_item(static_cast<int>(f.keys.size()) + 1, key);
  if ((!per_call) && !f.store->begin()) std::exit(2);
  for (auto _ : state) {
    if ((per_call) && !f.store->begin()) std::exit(2);
    // delete_current() gets no key and relies on the insert having made the new record current.
    // Each round leaves the table at its former size.
    if (!f.store->insert(&it) || !f.store->delete_current()) std::exit(2);
    if ((per_call) && !f.store->commit()) std::exit(2);
  }
  if ((!per_call) && !f.store->commit()) std::exit(2);
}

void BM_SqliteInsertDelete(benchmark::State& state) {
  Fixture& f = fixture();
  sqlite3* db = quindora::store::native_handle(*f.store);
  if (db == nullptr) {
    state.SkipWithError("not a SQLite store");
    return;
  }
  bool per_call = state.range(0) != 0;
  std::array<char, kKeyLength> key;
  Item it = make_item(static_cast<int>(f.keys.size()) + 1, key);
  std::vector<uint8_t> k0 = comparable(key.data());
  std::vector<uint8_t> k1(31, 0);
  std::memcpy(k1.data(), "item number", 11);
  std::vector<uint8_t> k2(68, 0);
  sqlite3_stmt* ins =
      prepare(db, "INSERT INTO \"kovivc.dat\" (rec, k0, k1, k2) VALUES (?1, ?2, ?3, ?4)");
  sqlite3_stmt* del = prepare(db, "DELETE FROM \"kovivc.dat\" WHERE pos = ?1");
  auto exec = [db](const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
  if (!per_call) exec("BEGIN IMMEDIATE");
  for (auto _ : state) {
    if (per_call) exec("BEGIN IMMEDIATE");
    sqlite3_bind_blob(ins, 1, &it, sizeof it, SQLITE_STATIC);
    sqlite3_bind_blob(ins, 2, k0.data(), static_cast<int>(k0.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 3, k1.data(), static_cast<int>(k1.size()), SQLITE_STATIC);
    sqlite3_bind_blob(ins, 4, k2.data(), static_cast<int>(k2.size()), SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    sqlite3_bind_int64(del, 1, sqlite3_last_insert_rowid(db));
    sqlite3_step(del);
    sqlite3_reset(del);
    if (per_call) exec("COMMIT");
  }
  if (!per_call) exec("COMMIT");
  sqlite3_finalize(ins);
  sqlite3_finalize(del);
}

// Gives 2 x 3 x 2 = 12 runs per benchmark; the order of the three values must match state.range(0)
// to state.range(2).
void cache_args(benchmark::internal::Benchmark* b) {
  for (int cache : {kDefaultCacheKb, kSizedCacheKb}) {
    for (int set : {5000, 20000, 1 << 30}) {
      for (int txn : {0, 1}) b->Args({cache, set, txn});
    }
  }
}

BENCHMARK(BM_StoreAcquire)->Apply(cache_args);
BENCHMARK(BM_SqliteLookup)->Apply(cache_args);
BENCHMARK(BM_StoreStep)->Arg(kDefaultCacheKb)->Arg(kSizedCacheKb);
BENCHMARK(BM_SqliteStep)->Arg(kDefaultCacheKb)->Arg(kSizedCacheKb);
BENCHMARK(BM_StoreInsertDelete)->Arg(0)->Arg(1);
BENCHMARK(BM_SqliteInsertDelete)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
