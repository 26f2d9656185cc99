// The gate's own cost: a piece of work that never waits (into the work's
// stack and back), and a wait on a socket that is always ready (out to the
// loop, its epoll pass, and back in).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runtime/core_gate.h"

namespace {

using quindora::server::CoreGate;
namespace asio = quindora::server::asio;
namespace store = quindora::store;

void BM_EnterWithoutWait(benchmark::State& state) {
  asio::io_context io;
  CoreGate gate(io, true);
  int runs = 0;
  for (auto _ : state) {
    gate.enter([&] { ++runs; });
  }
  benchmark::DoNotOptimize(runs);
  if (runs != static_cast<int>(state.iterations())) state.SkipWithError("work did not run");
}
BENCHMARK(BM_EnterWithoutWait);

void BM_WaitOnReadySocket(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0 || write(fds[1], "x", 1) != 1) {
    state.SkipWithError("no socket pair");
    return;
  }
  asio::io_context io;
  CoreGate gate(io, true);
  uint64_t socket = store::new_socket_id();
  bool waited = true;
  // The byte is never read: every wait finds the socket ready.
  gate.enter([&] {
    for (auto _ : state) {
      waited = waited && store::current_io_wait()->wait(fds[0], socket, false);
    }
  });
  io.run();
  if (!waited) state.SkipWithError("the wait did not suspend");
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_WaitOnReadySocket);

}  // namespace

BENCHMARK_MAIN();
