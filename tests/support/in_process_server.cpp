/*
 * Runs a server on a loop thread inside the test's own process and steers it from the test's
 * thread. Setting up fills a local state object that becomes the member only when every step has
 * worked, so a null pointer means not running. From then on, work for the server is posted to its
 * loop, and the caller waits on a future or joins the thread. The clock is a plain value that the
 * server reads through a callback.
 */
#include "support/in_process_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/module.h"
#include "runtime/asio.h"
#include "server/host_setup.h"
#include "server/serve_settings.h"
#include "server/server.h"

namespace quindora::testing {

namespace {
namespace asio = server::asio;
using TimePoint = server::MonotonicClock::time_point;
// Long enough to matter only when the server hangs.
constexpr std::chrono::seconds kLoopTimeout{30};
}  // namespace

// Members are destroyed in reverse order, so the server goes before the core, link and io context
// it was given.
struct InProcessServer::Parts {
  asio::io_context io;
  // Outlives the server, which watches it.
  server::HostLink link;
  std::unique_ptr<core::HostCore> core;
  std::unique_ptr<server::Server> server;
  std::thread loop;
  // Read and moved on the loop's thread only.
  TimePoint now = std::chrono::steady_clock::now();
  // Holds on the background workers, let go at the latest on stop().
  std::vector<std::function<void()>> releases;
};

InProcessServer::InProcessServer() = default;

InProcessServer::~InProcessServer() {
  stop();
}

bool InProcessServer::start(const std::filesystem::path& data_dir, std::string* error,
                            bool join_hosts) {
  auto parts = std::make_unique<Parts>();
  server::Config config;
  server::Place place;
  place.data_dir = data_dir;
  place.module = frame::module_entry();  // as the program joins them
  bool shared = false;
  if (join_hosts) {
    if (!server::load_config(data_dir, place.config, &config, error)) return false;
    shared = !config.postgresql.empty();
    if (shared) place.link = &parts->link;
  }
  parts->core = server::start_host(place, &config, error);
  if (!parts->core) return false;
  server::ServerSettings settings = server::server_settings(config, data_dir);
  settings.bind = "127.0.0.1";
  settings.port = 0;
  // A negative port keeps SSH off and any other becomes 0, so the system picks a free one: 2222
  // turns into 0, -1 stays -1.
  if (settings.ssh_port >= 0) settings.ssh_port = 0;
  parts->server = std::make_unique<server::Server>(parts->io, *parts->core, settings,
                                                   server::shell_settings(config));
  Parts* p = parts.get();
  // Captures the raw pointer because `parts` is moved from below; the object itself keeps its
  // address.
  parts->server->set_clock([p] { return p->now; });
  if (!parts->server->listen(error)) return false;
  if (shared) {
    // Done before join(), and only when the link reports no other host, since the table is in the
    // shared database.
    if (parts->link.alone() && !parts->core->store().presence_table().clear()) {
      *error = "the on-line table could not be emptied";
      return false;
    }
    if (!parts->link.join(error)) return false;
    parts->server->join_hosts(&parts->link);
  }
  port_ = parts->server->local_endpoint().port();
  if (settings.ssh_port >= 0) ssh_port_ = parts->server->ssh_endpoint().port();
  parts->loop = std::thread([p] { p->io.run(); });
  parts_ = std::move(parts);
  return true;
}

bool InProcessServer::running() const {
  return parts_ != nullptr;
}

void InProcessServer::advance(std::chrono::milliseconds by) {
  if (!parts_) return;
  Parts* p = parts_.get();
  // Shared with the callbacks, which may still run after a timed-out wait has returned.
  auto moved = std::make_shared<std::promise<void>>();
  std::future<void> done = moved->get_future();
  // Password checks under way finish first: by the clock they take no time.
  asio::post(p->io, [p, by, moved] {
    p->server->when_background_done([p, by, moved] {
      p->now += by;
      p->server->clock_moved();
      p->server->when_settled([moved] { moved->set_value(); });
    });
  });
  if (done.wait_for(kLoopTimeout) != std::future_status::ready) {
    ADD_FAILURE() << "the server's loop did not take the clock's move";
  }
}

std::function<void()> InProcessServer::hold_background() {
  if (!parts_) return [] {};
  server::BackgroundWorkers& workers = parts_->server->workers();
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    bool released = false;
  };
  auto hold = std::make_shared<Hold>();
  // One job per worker: a held job blocks its worker, so with 4 workers `begun` reaches 4 only
  // when all are busy.
  for (int i = 0; i < workers.count(); ++i) {
    workers.post([hold] {
      std::unique_lock<std::mutex> lock(hold->mutex);
      ++hold->begun;
      hold->changed.notify_all();
      // Waiting gives up the mutex, so the other jobs can count themselves; if the release came
      // first, it returns at once.
      hold->changed.wait(lock, [&] { return hold->released; });
    });
  }
  auto release = [hold] {
    std::lock_guard<std::mutex> lock(hold->mutex);
    hold->released = true;
    hold->changed.notify_all();
  };
  // Kept before the wait, so stop() can free the workers even if that times out; releasing twice
  // does no harm.
  parts_->releases.push_back(release);
  std::unique_lock<std::mutex> lock(hold->mutex);
  if (!hold->changed.wait_for(lock, kLoopTimeout, [&] { return hold->begun == workers.count(); })) {
    ADD_FAILURE() << "the background workers did not all take up the hold";
  }
  return release;
}

int InProcessServer::background_workers() const {
  return parts_ ? parts_->server->workers().count() : 0;
}

int InProcessServer::stop() {
  if (!parts_) return 0;
  Parts* p = parts_.get();
  // Must come before the join, or workers still held could keep the shutdown from finishing.
  for (auto& release : p->releases) release();
  asio::post(p->io, [p] { p->server->stop("The mall is closing now. Goodbye."); });
  // io.run() returns once the last connection has closed.
  p->loop.join();
  p->core->log_line("stopped");
  // Only after the join: destroying a joinable std::thread ends the program.
  parts_.reset();
  return 0;
}

}  // namespace quindora::testing
