// Item search at scale: seeds items through the store in one transaction and
// builds their word index in another, then times the first page of a search
// as a shopper types it at the main menu (the whole host call: input, the
// page's reads and rows, the prompt, and the call after the page drained),
// and the next page after Enter, for a search by first letters and for
// searches by words of names and descriptions. Prints the median, fastest
// and slowest of the runs of each; exits 1 when a page is not what the
// search should show.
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
#include "frame/word_index.h"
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

// Words of names and descriptions: item i is "<colour> <thing> <number>",
// made of a material. Each list's length is prime to the others', so that
// every pair of a colour, a thing and a material occurs.
const char* const kColours[] = {"Red", "Blue", "Green", "Amber", "Ivory"};
const char* const kThings[] = {"Teapot", "Lamp", "Chair", "Basket", "Candle", "Vase", "Bowl"};
const char* const kMaterials[] = {"oak", "pine", "clay"};

template <size_t N>
const char* pick_word(const char* const (&words)[N], long i) {
  return words[static_cast<size_t>(i) % N];
}

// The name of item i: its number scattered over the name space, so that
// name order is far from the order of insertion.
std::string item_name(long i) {
  long n = (i * 7919L + 13L) % kNameSpace;
  char text[32];
  std::snprintf(text, sizeof text, "%s %s %08ld", pick_word(kColours, i), pick_word(kThings, i), n);
  return text;
}

std::string item_description(long i) {
  return std::string("Made of ") + pick_word(kMaterials, i) + ", by hand.";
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
    testing::put_text(item.description, item_description(i));
    if (!store.insert(&item)) return false;
  }
  return store.commit();
}

// The word index of the seeded items, as start-up builds it for a mall
// from before the index.
long index_words(testing::TestHost& host) {
  store::Store& store = host.core().store();
  if (!store.begin()) return -1;
  long n = frame::build_word_index_if_empty();
  return store.commit() ? n : -1;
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
  t0 = Clock::now();
  long indexed = index_words(host);
  if (indexed != o.items) {
    std::fprintf(stderr, "indexing the words failed\n");
    return 1;
  }
  std::printf("indexed their words in one transaction: %.1f s\n", ms_since(t0) / 1000);

  // Texts by letters are taken from names with a page and more after them.
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(o.items));
  for (long i = 0; i < o.items; ++i) names.push_back(item_name(i));
  std::sort(names.begin(), names.end());
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, names.size() - 3 * kScreenLength);
  std::uniform_int_distribution<long> any(0, 1L << 30);
  // What each kind of search types; every one of them finds pages and more.
  auto text_of = [&](int kind) -> std::string {
    long i = any(rng);
    switch (kind) {
      case 0: {
        std::string text = names[pick(rng)];
        text.pop_back();
        return text + "*";
      }
      case 1:
        return pick_word(kThings, i);
      case 2:
        return std::string(pick_word(kColours, i)) + " " + pick_word(kThings, i);
      case 3:
        return pick_word(kMaterials, i);
      default:
        return std::string(pick_word(kThings, i)) + " " + pick_word(kMaterials, i);
    }
  };
  const char* const kinds[] = {"by letters, name*", "a word of names", "two words of names",
                               "a word of descriptions", "name and description"};
  int ch = host.enter_mall("shopper");
  bool ok = true;
  for (int kind = 0; kind < 5; ++kind) {
    std::vector<double> first, next;
    for (int run = 0; run < o.runs && ok; ++run) {
      std::string text = text_of(kind);
      t0 = Clock::now();
      std::string out = host.type(ch, "I " + text);
      first.push_back(ms_since(t0));
      ok = full_page(out, 290);
      t0 = Clock::now();
      if (ok) out = host.type(ch, "");
      next.push_back(ms_since(t0));
      ok = ok && full_page(out, 290);
      host.type(ch, "X");
      if (!ok)
        std::fprintf(stderr, "%s, \"%s\": not a full page:\n%s\n", kinds[kind], text.c_str(),
                     out.c_str());
    }
    if (!ok) break;
    Spread f = spread(first), n = spread(next);
    std::printf("%-24s first page: median %.3f ms, fastest %.3f, slowest %.3f\n", kinds[kind],
                f.median, f.fastest, f.slowest);
    std::printf("%-24s next page:  median %.3f ms, fastest %.3f, slowest %.3f\n", "", n.median,
                n.fastest, n.slowest);
  }
  if (!host_options.data_dir.empty()) std::filesystem::remove_all(host_options.data_dir);
  return ok ? 0 : 1;
}
