#include "runtime/clock_timer.h"

#include <algorithm>

namespace quindora::server {

ClockTimer::ClockTimer(asio::io_context& io, const MonotonicClock& clock)
    : clock_(clock), timer_(io) {}

ClockTimer::~ClockTimer() {
  // A wait that has already ended may still be queued; it must not touch
  // this timer.
  ++*generation_;
}

void ClockTimer::start(MonotonicClock::duration delay, std::function<void()> fn) {
  due_ = clock_.now() + std::max(delay, MonotonicClock::duration::zero());
  fn_ = std::move(fn);
  wait();
}

void ClockTimer::cancel() {
  fn_ = nullptr;
  ++*generation_;
  timer_.cancel();
}

void ClockTimer::recheck() {
  if (!fn_) return;
  // Due now: run at once, so that what the call does comes before
  // anything the loop handles after the clock's move.
  if (clock_.now() >= due_) {
    ++*generation_;
    timer_.cancel();
    fire();
    return;
  }
  wait();
}

void ClockTimer::wait() {
  unsigned mine = ++*generation_;
  timer_.cancel();
  // By the machine's clock the rest may come sooner or later than by a
  // clock moved by hand; either way the due time is checked on waking.
  timer_.expires_after(std::max(due_ - clock_.now(), MonotonicClock::duration::zero()));
  timer_.async_wait([this, mine, generation = generation_](error_code ec) {
    if (ec || *generation != mine) return;
    if (clock_.now() < due_) {
      wait();
      return;
    }
    fire();
  });
}

void ClockTimer::fire() {
  std::function<void()> fn = std::move(fn_);
  fn_ = nullptr;
  fn();
}

}  // namespace quindora::server
