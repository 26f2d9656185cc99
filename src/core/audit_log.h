// The host's audit log, and the clock its stamps (and the module's date and
// time) are read from. Single-threaded, as the host core.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::core {

class AuditLog {
 public:
  // Lines go to the end of `path` from now on (empty: to no file); with
  // `keep`, each is also kept in memory for lines().
  void open(std::filesystem::path path, bool keep);
  // Replaces the clock (empty: the system's).
  void set_clock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  std::time_t now() const { return clock_ ? clock_() : std::time(nullptr); }
  // One event, one line with a local time stamp: breaks and control
  // characters inside are blanked. A file that cannot be opened loses the
  // line, never the caller's call.
  void line(std::string_view text);
  // The lines written since open(), without stamps (only with `keep`).
  const std::vector<std::string>& lines() const { return lines_; }

  // A host call's lines: from hold() on they wait; drop_held() forgets
  // them (the call's try is run again, and leaves no line), release_held()
  // writes them and ends the holding.
  void hold() { holding_ = true; }
  void drop_held() { held_.clear(); }
  void release_held();

 private:
  void lost(int err) {
    ++lost_;
    lost_errno_ = err;
  }

  std::function<std::time_t()> clock_;
  uint64_t lost_ = 0;  // lines the file did not take since it last did
  int lost_errno_ = 0;
  bool holding_ = false;
  std::vector<std::string> held_;
  std::filesystem::path path_;
  bool keep_ = false;
  std::vector<std::string> lines_;
};

}  // namespace quindora::core
