// The time the server and the shell go by for idle time-outs, log-in
// back-off and delays: the machine's steady clock, unless a test hands in
// its own so that it can move time by hand instead of waiting.
#pragma once

#include <chrono>
#include <functional>

namespace quindora::server {

class MonotonicClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  // The present moment by the source set, else by the machine's clock.
  time_point now() const { return source_ ? source_() : std::chrono::steady_clock::now(); }
  // Replaces the source; an empty one means the machine's clock again.
  // The source must never go back.
  void set(std::function<time_point()> source) { source_ = std::move(source); }

 private:
  std::function<time_point()> source_;
};

}  // namespace quindora::server
