// A one-shot timer that goes by a MonotonicClock rather than by the machine's
// clock alone: it fires once the clock has reached its due time. A clock
// moved by hand only takes effect at a wait's end or at recheck().
#pragma once

#include <functional>
#include <memory>

#include "runtime/asio.h"
#include "runtime/monotonic_clock.h"

namespace quindora::server {

class ClockTimer {
 public:
  ClockTimer(asio::io_context& io, const MonotonicClock& clock);
  ~ClockTimer();
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;

  // Runs fn on the loop once `delay` has passed by the clock; replaces a
  // call still pending.
  void start(MonotonicClock::duration delay, std::function<void()> fn);
  // Forgets the pending call, if any.
  void cancel();
  // Looks at the clock again (after it was moved): runs the pending call
  // now when it is due, otherwise waits for the rest.
  void recheck();
  bool pending() const { return static_cast<bool>(fn_); }

 private:
  void wait();
  void fire();

  const MonotonicClock& clock_;
  asio::steady_timer timer_;
  MonotonicClock::time_point due_{};
  std::function<void()> fn_;
  // Ends of waits that were started before the last change (or before the
  // timer went away) see a different generation and do nothing.
  std::shared_ptr<unsigned> generation_ = std::make_shared<unsigned>(0);
};

}  // namespace quindora::server
