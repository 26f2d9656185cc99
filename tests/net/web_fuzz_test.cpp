// What a stranger sends the web listener before logging in: HTTP requests
// for the page and the terminal's upgrade, then WebSocket frames. The
// bytes go to the real listener over a socket pair, as to a connection it
// accepted. The entry point is the libFuzzer one, so the same body runs
// under a fuzzing engine (-DQUINDORA_FUZZ=ON with clang) and here over the
// kept corpus and its mutations (the test program holds another target,
// hence the body's own name).
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/web_listener.h"

// An engine knows only crashes: a broken promise aborts, saying which.
#define WEB_FUZZ_CHECK(promise)                                                     \
  do {                                                                              \
    if (!(promise)) {                                                               \
      std::fprintf(stderr, "web fuzz: %s broken at line %d\n", #promise, __LINE__); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace {

using quindora::server::Link;
using quindora::server::WebListener;
using quindora::server::WebSettings;
namespace asio = quindora::server::asio;
using quindora::server::error_code;
using stream_protocol = asio::local::stream_protocol;

// The name the kept inputs give in Host and Origin, so that they reach the
// upgrade whatever port the listener got.
constexpr const char* kName = "fuzz.example:8080";

// What the inputs of this process reached.
struct Figures {
  int terminals = 0;  // WebSockets opened
  size_t typed = 0;   // bytes typed through them
  int resizes = 0;
  std::set<std::string> statuses;  // status lines answered
};
Figures figures;

// A terminal the listener handed over, checked as the server would use it.
struct Terminal : Link::Events {
  std::shared_ptr<Link> link;
  std::set<Terminal*>* open = nullptr;
  void received(std::string_view bytes) override { figures.typed += bytes.size(); }
  void resized(int width, int height) override {
    WEB_FUZZ_CHECK(width >= 0 && width <= 65535 && height >= 0 && height <= 65535);
    ++figures.resizes;
  }
  void sent() override {}
  void failed() override {
    link->close();
    open->erase(this);
    delete this;
  }
};

struct Harness {
  asio::io_context io;
  std::unique_ptr<WebListener> listener;
  std::set<Terminal*> open;

  Harness() {
    std::string folder = (std::filesystem::temp_directory_path() / "web-fuzz-XXXXXX").string();
    WEB_FUZZ_CHECK(mkdtemp(folder.data()) != nullptr);
    for (const char* file :
         {"index.html", "terminal.js", "xterm.js", "xterm.css", "addon-fit.js", "favicon.svg"}) {
      std::ofstream(std::filesystem::path(folder) / file) << "/* " << file << " */\n";
    }
    WebSettings settings;
    settings.port = 0;
    settings.files = folder;
    settings.hosts = {kName};
    listener = std::make_unique<WebListener>(
        io,
        [this](std::shared_ptr<Link> link, const std::string&) {
          std::string type = link->terminal_type();
          WEB_FUZZ_CHECK(type.size() <= 40);
          for (char c : type) {
            WEB_FUZZ_CHECK(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' ||
                           c == '_' || c == '+');
          }
          ++figures.terminals;
          auto* t = new Terminal;
          t->link = std::move(link);
          t->open = &open;
          open.insert(t);
          t->link->start(t);
        },
        settings);
    std::string error;
    WEB_FUZZ_CHECK(listener->listen(&error));
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);  // read by listen()
  }
};

Harness& harness() {
  static Harness* h = new Harness;  // kept to the end: handlers may still refer to it
  return *h;
}

}  // namespace

// The first request's head (up to its blank line) goes first, and the rest
// only once the listener has done all it can with it, as a browser sends
// frames only after the upgrade was answered: the listener leaves bytes
// that come with the request to the page, not to the socket. The peer
// then closes its sending side and reads until the listener closes.
static int web_listener_input(const uint8_t* data, size_t size) {
  Harness& h = harness();
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t head = input.find("\r\n\r\n");
  size_t first = head == std::string::npos ? input.size() : head + 4;
  int fds[2];
  WEB_FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0);
  error_code ec;
  asio::ip::tcp::socket server(h.io);
  server.assign(asio::ip::tcp::v4(), fds[0], ec);
  stream_protocol::socket peer(h.io);
  peer.assign(stream_protocol(), fds[1], ec);
  WEB_FUZZ_CHECK(!ec);
  h.listener->serve(std::move(server), "192.0.2.1");

  std::string answer;
  bool first_sent = false, ended = false;
  std::vector<char> buffer(4096);
  std::function<void()> read = [&] {
    peer.async_read_some(asio::buffer(buffer), [&](error_code e, size_t n) {
      answer.append(buffer.data(), n);
      if (e) {
        ended = true;
        return;
      }
      read();
    });
  };
  asio::async_write(peer, asio::buffer(input.data(), first),
                    [&](error_code, size_t) { first_sent = true; });
  read();
  h.io.restart();
  while (!ended && !first_sent) h.io.run_one();
  // The listener has read it all (nothing queued towards it) and nothing
  // of it is left to run (two empty polls: a handler a poll made ready
  // runs in the next).
  for (int idle = 0; !ended && idle < 2;) {
    int queued = 0;
    WEB_FUZZ_CHECK(ioctl(fds[1], SIOCOUTQ, &queued) == 0);
    idle = h.io.poll() == 0 && queued == 0 ? idle + 1 : 0;
  }
  bool rest_sent = false;
  asio::async_write(peer, asio::buffer(input.data() + first, input.size() - first),
                    [&](error_code, size_t) {
                      rest_sent = true;
                      error_code ignored;
                      peer.shutdown(stream_protocol::socket::shutdown_send, ignored);
                    });
  // Every handler here refers to this frame: none may be left for later.
  while (!ended || !first_sent || !rest_sent) h.io.run_one();
  // Whatever the bytes, every answer is HTTP's.
  WEB_FUZZ_CHECK(answer.empty() || answer.rfind("HTTP/1.", 0) == 0);
  // No answer names the software's version.
  for (size_t at = 0; (at = answer.find("\r\nServer:", at)) != std::string::npos; ++at)
    WEB_FUZZ_CHECK(answer.substr(at + 2, answer.find('\r', at + 2) - at - 2) == "Server: quindora");
  // Nothing is served to a request that never named the page.
  std::string lowered = input;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  bool named = lowered.find(kName) != std::string::npos;
  for (size_t at = 0; (at = answer.find("HTTP/1.1 ", at)) != std::string::npos; ++at) {
    std::string status = answer.substr(at, answer.find('\r', at) - at);
    WEB_FUZZ_CHECK(named || (status.find(" 200 ") == std::string::npos &&
                             status.find(" 101 ") == std::string::npos));
    figures.statuses.insert(status);
  }
  return 0;
}

#ifdef QUINDORA_FUZZ_ENGINE
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return web_listener_input(data, size);
}
#else
#include <gtest/gtest.h>

#include <random>

#include "support/kept_corpus.h"

namespace {

void run(const std::string& input) {
  web_listener_input(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

TEST(WebFuzz, KeptInputsKeepTheListenersPromises) {
  std::vector<std::string> inputs = quindora::testing::kept_inputs("web_listener");
  ASSERT_GE(inputs.size(), 5u);
  for (const std::string& input : inputs) run(input);
  // Between them they open terminals, type and resize through them, and
  // meet every refusal.
  EXPECT_GE(figures.terminals, 4);
  EXPECT_GT(figures.typed, 300u);
  EXPECT_LT(figures.typed, 20000u) << "a message over the limit is dropped";
  EXPECT_GE(figures.resizes, 1);
  for (const char* status :
       {"HTTP/1.1 101 Switching Protocols", "HTTP/1.1 200 OK", "HTTP/1.1 404 Not Found",
        "HTTP/1.1 405 Method Not Allowed", "HTTP/1.1 421 Misdirected Request",
        "HTTP/1.1 403 Forbidden", "HTTP/1.1 426 Upgrade Required"}) {
    EXPECT_EQ(figures.statuses.count(status), 1u) << status;
  }
}

// The kept inputs with bytes flipped, inserted, cut and spliced from one
// another, so that headers and frame lengths go wrong in every place.
TEST(WebFuzz, MutatedInputsKeepTheListenersPromises) {
  std::vector<std::string> inputs = quindora::testing::kept_inputs("web_listener");
  ASSERT_FALSE(inputs.empty());
  std::mt19937 rng(20270104);
  const std::string splices[] = {
      "\r\n",     "\r\n\r\n", ":",           "\x81\xff",
      "\x7f",     "\xff\xff", "Host: ",      "Content-Length: 9999999999",
      "\x88\x80", "\x00",     "chunked\r\n", "Upgrade: websocket\r\n"};
  for (int round = 0; round < 5000; ++round) {
    std::string input = inputs[rng() % inputs.size()];
    input = quindora::testing::mutated(std::move(input), inputs, splices, rng);
    run(input);
  }
}

}  // namespace
#endif
