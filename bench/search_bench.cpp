// Item search at scale: seeds items through the store in one transaction,
// then times the first page of a search as a shopper types it at the main
// menu (the whole host call: input, the page's reads and rows, the prompt),
// and the next page after Enter. Prints the median, fastest and slowest of
// the runs; exits 1 when a page is not what the search should show.
//
//   bench_search_bench [--items N] [--runs N]
//
// Defaults: 1000000 items (about 2 GB of records, in a fresh folder under
// QUINDORA_BENCH_DIR or the system's temporary folder, removed at the end)
// and 15 runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/host_core.h"
#include "records/files.h"
#include "records/item.h"
#include "records/shop.h"
#include "store/store.h"
#include "support/records_builder.h"
#include "support/test_host.h"

namespace {

using namespace quindora;
using Clock = std::chrono::steady_clock;

constexpr int kShops = 1000;
constexpr int kScreenLength = 24;        // the default screen: 18 rows a page
constexpr int kNameSpace = 100'000'000;  // names "Item 00000000".., scattered

struct Options {
  long items = 1'000'000;
  int runs = 15;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    long v = std::strtol(argv[i + 1], nullptr, 10);
    if (a == "--items") o.items = std::clamp(v, 100L, 10'000'000L);
    if (a == "--runs") o.runs = static_cast<int>(std::clamp(v, 1L, 1000L));
  }
  return o;
}

// The name of item i: its number scattered over the name space, so that
// name order is far from the order of insertion.
std::string item_name(long i) {
  long n = (i * 7919L + 13L) % kNameSpace;
  char text[32];
  std::snprintf(text, sizeof text, "Item %08ld", n);
  return text;
}

bool seed(testing::TestHost& host, long items) {
  store::Store& store = host.core().store();
  if (!store.begin()) return false;
  store.select_file(host.file(records::kShops));
  for (int s = 0; s < kShops; ++s) {
    std::string key = "shop" + std::to_string(s);
    records::Shop shop = testing::shop_record(key, "Shop number " + std::to_string(s));
    if (!store.insert(&shop)) return false;
  }
  store.select_file(host.file(records::kItems));
  for (long i = 0; i < items; ++i) {
    records::Item item =
        testing::item_record("shop" + std::to_string(i % kShops), "MAIN", "C" + std::to_string(i),
                             item_name(i), static_cast<int32_t>(i % 100000));
    if (!store.insert(&item)) return false;
  }
  return store.commit();
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Spread {
  double median, fastest, slowest;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}

bool full_page(const std::string& out, int prompt) {
  int rows = kScreenLength - 6;
  std::string last = "{292|" + std::to_string(rows) + "|";
  std::string end = "{" + std::to_string(prompt) + "|" + std::to_string(rows) + "}";
  return out.find(last) != std::string::npos && out.find(end) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  testing::TestHostOptions host_options;
  if (const char* dir = std::getenv("QUINDORA_BENCH_DIR")) {
    host_options.data_dir =
        std::filesystem::path(dir) / ("quindora_search_" + std::to_string(o.items));
    std::filesystem::remove_all(host_options.data_dir);
    std::filesystem::create_directories(host_options.data_dir);
  }
  testing::TestHost host(host_options);
  host.add_user({.id = "shopper", .screen_length = kScreenLength});
  Clock::time_point t0 = Clock::now();
  if (!seed(host, o.items)) {
    std::fprintf(stderr, "seeding the store failed\n");
    return 1;
  }
  std::printf("seeded %ld items of %d shops in one transaction: %.1f s\n", o.items, kShops,
              ms_since(t0) / 1000);

  // Texts are taken from names with a page and more after them.
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(o.items));
  for (long i = 0; i < o.items; ++i) names.push_back(item_name(i));
  std::sort(names.begin(), names.end());
  int ch = host.enter_mall("shopper");
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, names.size() - 3 * kScreenLength);
  std::vector<double> first, next;
  bool ok = true;
  for (int run = 0; run < o.runs; ++run) {
    // A text that sorts just before a name of the file: rows follow it.
    std::string text = names[pick(rng)];
    text.back() = ' ';
    t0 = Clock::now();
    std::string out = host.type(ch, "I " + text);
    first.push_back(ms_since(t0));
    ok = ok && full_page(out, 290);
    t0 = Clock::now();
    out = host.type(ch, "");
    next.push_back(ms_since(t0));
    ok = ok && full_page(out, 290);
    host.type(ch, "X");
    if (!ok) {
      std::fprintf(stderr, "run %d: not a full page:\n%s\n", run, out.c_str());
      break;
    }
  }
  Spread f = spread(first), n = spread(next);
  std::printf("first page of a search (%d runs): median %.3f ms, fastest %.3f, slowest %.3f\n",
              o.runs, f.median, f.fastest, f.slowest);
  std::printf("next page after Enter   (%d runs): median %.3f ms, fastest %.3f, slowest %.3f\n",
              o.runs, n.median, n.fastest, n.slowest);
  if (!host_options.data_dir.empty()) std::filesystem::remove_all(host_options.data_dir);
  return ok ? 0 : 1;
}
