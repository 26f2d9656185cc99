/*
 * Gathers the host's running figures and renders them as one text for Prometheus. Other code
 * changes the atomics directly and hands durations to observe(); text() then appends the counters,
 * the gauges and the two histograms in a fixed order. No lock joins these steps, so a text written
 * during updates may mix values a moment apart.
 */
#include "core/metrics.h"

#include <cstdio>

#include "store/store.h"

namespace quindora::core {

namespace {

void counter(std::string& out, const char* name, const char* help, uint64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name +
         " " + std::to_string(value) + "\n";
}

void gauge(std::string& out, const char* name, const char* help, int64_t value) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + " " +
         std::to_string(value) + "\n";
}

// %g drops trailing zeros, so the bound 0.0005 gives the label "0.0005" where std::to_string would
// give "0.000500".
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

}  // namespace

void Histogram::observe(double seconds) {
  size_t i = 0;
  while (i < kBounds.size() && seconds > kBounds[i]) ++i;
  buckets_[i].fetch_add(1, std::memory_order_relaxed);
  count_.fetch_add(1, std::memory_order_relaxed);
  // The sum is kept in whole microseconds, so 0.5 adds 500000. Zero stands in for a negative
  // duration, whose cast to an unsigned type would be undefined.
  double micros = seconds > 0 ? seconds * 1e6 : 0;
  micros_.fetch_add(static_cast<uint64_t>(micros), std::memory_order_relaxed);
}

void Histogram::write(std::string& out, const char* name, const char* help) const {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " histogram\n";
  uint64_t below = 0;
  // The slots hold separate counts but the format wants running totals: slots 2, 0, 1 are written
  // as 2, 2, 3. The loop goes one past the last bound to include +Inf.
  for (size_t i = 0; i <= kBounds.size(); ++i) {
    below += buckets_[i].load(std::memory_order_relaxed);
    std::string le = i < kBounds.size() ? number(kBounds[i]) : "+Inf";
    out += std::string(name) + "_bucket{le=\"" + le + "\"} " + std::to_string(below) + "\n";
  }
  out += std::string(name) + "_sum " +
         number(static_cast<double>(micros_.load(std::memory_order_relaxed)) / 1e6) + "\n";
  out +=
      std::string(name) + "_count " + std::to_string(count_.load(std::memory_order_relaxed)) + "\n";
}

std::string Metrics::text() const {
  std::string out;
  counter(out, "quindora_calls_total", "Calls into the mall module.", calls);
  counter(out, "quindora_calls_failed_total", "Calls undone whole, their caller told to try again.",
          calls_failed);
  counter(out, "quindora_call_reruns_total",
          "Calls run again after meeting another host's transaction.", call_reruns);
  counter(out, "quindora_batches_total", "Committed batches of calls.", batches);
  counter(out, "quindora_store_round_trips_total",
          "Round trips the calls made to the database server (none on SQLite).",
          store::store_round_trips());
  counter(out, "quindora_syncs_total", "Syncs of the store's log.", syncs);
  counter(out, "quindora_syncs_failed_total", "Syncs the disk refused.", syncs_failed);
  counter(out, "quindora_mails_filed_total", "Mails filed.", mails_filed);
  counter(out, "quindora_order_forms_total", "Sealed attachments written: the order forms.",
          attachments);
  counter(out, "quindora_lines_total", "Lines typed by callers.", lines);
  counter(out, "quindora_connections_total", "Connections accepted.", connections_total);
  counter(out, "quindora_logins_total", "Log-ins that succeeded.", logins);
  counter(out, "quindora_logins_failed_total", "Log-ins refused.", logins_failed);
  gauge(out, "quindora_connections", "Connections open now.", connections);
  gauge(out, "quindora_users_on_line", "Users logged on now.", users_on_line);
  gauge(out, "quindora_store_ok", "1 while the store took the last batch and sync.",
        store_ok ? 1 : 0);
  call_seconds.write(out, "quindora_call_duration_seconds",
                     "Time a call took, from its start to its end (before its sync).");
  sync_seconds.write(out, "quindora_sync_duration_seconds", "Time a sync of the store's log took.");
  return out;
}

// Built on the first call; should two threads arrive together, the language makes one wait until
// the other has built it.
Metrics& metrics() {
  static Metrics m;
  return m;
}

}  // namespace quindora::core
