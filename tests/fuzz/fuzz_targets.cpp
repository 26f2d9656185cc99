#include "fuzz/fuzz_targets.h"

#include <strings.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_file.h"
#include "frame/catalogue.h"
#include "fuzz/dialogue_fuzz.h"
#include "store/store.h"

namespace quindora::fuzz {
namespace {

[[noreturn]] void broken(const std::string& what) {
  std::fprintf(stderr, "broken promise: %s\n", what.c_str());
  std::abort();
}

// A small mall kept for the whole run, with a copy of its files taken once
// built; each input starts from that copy.
class World {
 public:
  World() : fuzz_(1) {
    for (int i = 0; i < records::kFileCount; ++i) snapshot_.push_back(read_file(i));
  }

  testing::TestHost& host() { return fuzz_.host(); }

  // Puts every file back as it was when the mall was built, in one commit.
  void restore() {
    store::Store& store = host().core().store();
    if (!store.begin()) broken("restoring the files could not begin");
    for (int i = 0; i < records::kFileCount; ++i) {
      auto& f = fuzz_.records().on(i);
      while (f.query_key(nullptr, 0, host::kQueryFirst) && f.delete_current()) {
      }
      for (const std::string& r : snapshot_[static_cast<size_t>(i)])
        if (!f.insert(r.data())) broken("restoring a record was refused");
    }
    if (!store.commit()) broken("restoring the files did not commit");
  }

  static constexpr const char* kUsers[] = {"boss", "ann", "ben", "cat", "dan", "eve", "fay"};

 private:
  std::vector<std::string> read_file(int index) {
    std::vector<std::string> out;
    auto& f = fuzz_.records().on(index);
    size_t length = records::file_definition(index).record_length;
    for (bool more = f.query_key(nullptr, 0, host::kQueryFirst); more;
         more = f.query_next(host::kQueryNext))
      out.emplace_back(reinterpret_cast<const char*>(f.record_area()), length);
    return out;
  }

  DialogueFuzz fuzz_;
  std::vector<std::vector<std::string>> snapshot_;
};

std::unique_ptr<World> g_world;

int cart_lines_of(testing::TestHost& host, const char* id) {
  int n = 0;
  host.files().select_file(host.file(records::kCart));
  for (bool more = host.files().query_key(nullptr, 0, host::kQueryFirst); more;
       more = host.files().query_next(host::kQueryNext)) {
    const auto* c = reinterpret_cast<const records::CartLine*>(host.files().record_area());
    if (strncasecmp(c->shopper, id, sizeof c->shopper) == 0) ++n;
  }
  return n;
}

}  // namespace

int message_file_input(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  host::MessageCatalogue catalogue = frame::message_catalogue();
  core::MessageFile file;
  std::vector<std::string> errors;
  bool clean = file.load_text(text, catalogue, &errors);
  if (clean) {
    for (const host::MessageSignature& m : catalogue)
      if (!file.has(m.number)) broken("a clean file lacks message " + std::to_string(m.number));
  } else if (errors.empty()) {
    broken("a refused file came without an error");
  }
  const host::Arg wrong[] = {host::Arg::txt("%s%n%x"), host::Arg::lng(INT32_MIN),
                             host::Arg::chr('\0'), host::Arg::num(INT_MIN)};
  for (int n : file.numbers()) {
    std::string problem;
    file.format(n, {}, &problem);
    file.format(n, wrong, &problem);
    file.format(n, std::span<const host::Arg>(wrong).subspan(1), &problem);
  }
  return 0;
}

int module_input(const uint8_t* data, size_t size) {
  if (!g_world) g_world = std::make_unique<World>();
  testing::TestHost& host = g_world->host();
  g_world->restore();

  constexpr int kUsers = static_cast<int>(std::size(World::kUsers));
  int channel[kUsers];
  for (int& ch : channel) ch = -1;
  size_t log_seen = host.log_lines().size();

  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int lines = 0; !rest.empty() && lines < 200; ++lines) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    unsigned char pick = line.empty() ? 0 : static_cast<unsigned char>(line[0]);
    int who = pick % kUsers;
    if (!line.empty()) line.remove_prefix(1);
    if (channel[who] < 0) channel[who] = host.enter_mall(World::kUsers[who]);
    if (pick / kUsers % 16 == 15) {
      host.hang_up(channel[who]);
      channel[who] = -1;
      if (cart_lines_of(host, World::kUsers[who]) != 0) broken("a cart outlived its hang-up");
      continue;
    }
    host.type(channel[who], line);
    if (!host.in_mall(channel[who])) host.enter_mall_on(channel[who]);
  }
  for (int who = 0; who < kUsers; ++who)
    if (channel[who] >= 0) host.hang_up(channel[who]);

  std::vector<std::string> log = host.log_lines();
  for (size_t i = log_seen; i < log.size(); ++i)
    if (log[i].find("STATE ERROR") != std::string::npos) broken(log[i]);
  return 0;
}

}  // namespace quindora::fuzz

namespace quindora::fuzz {

void end_module_input() {
  g_world.reset();
}

}  // namespace quindora::fuzz
