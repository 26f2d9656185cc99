// What a sysop watches: counters and a few histograms of the serving host,
// one set per process, written from the loop and the sync thread and read
// by the metrics listener in Prometheus's text format. Counters only go
// up; a gauge is set by its owner. Nothing here holds a user's text.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace quindora::core {

// A histogram of durations in seconds over fixed bounds.
class Histogram {
 public:
  static constexpr std::array<double, 12> kBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                     0.05,   0.1,   0.25,   0.5,   1,    2.5};
  void observe(double seconds);
  // Appends the histogram's lines under `name`.
  void write(std::string& out, const char* name, const char* help) const;

 private:
  std::array<std::atomic<uint64_t>, kBounds.size() + 1> buckets_{};  // the last: +Inf
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> micros_{0};
};

struct Metrics {
  // The host's calls into the module, and what became of them.
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> calls_failed{0};  // undone, their caller told
  std::atomic<uint64_t> call_reruns{0};   // run again after another host's transaction
  std::atomic<uint64_t> batches{0};       // committed batches of calls
  std::atomic<uint64_t> syncs{0};
  std::atomic<uint64_t> syncs_failed{0};
  std::atomic<uint64_t> mails_filed{0};
  std::atomic<uint64_t> attachments{0};  // sealed attachments: the order forms
  // The server's.
  std::atomic<uint64_t> lines{0};  // lines typed
  std::atomic<uint64_t> connections_total{0};
  std::atomic<uint64_t> logins{0};
  std::atomic<uint64_t> logins_failed{0};
  std::atomic<int64_t> connections{0};    // gauge
  std::atomic<int64_t> users_on_line{0};  // gauge
  // Whether the store took the last batch and the last sync.
  std::atomic<bool> store_ok{true};
  Histogram call_seconds;
  Histogram sync_seconds;

  // Every metric, in Prometheus's text format.
  std::string text() const;
};

// The process's metrics.
Metrics& metrics();

}  // namespace quindora::core
