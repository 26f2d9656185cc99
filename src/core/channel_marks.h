// A list of the channels that may have something waiting of one kind, each
// listed once: a pass then costs what the busy channels need, however many
// are on line. An entry may be stale; whoever reads the list checks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace quindora::core {

class ChannelMarks {
 public:
  // Room for channels 0..n-1, none listed.
  void resize(size_t n) {
    listed_.assign(n, 0);
    list_.clear();
  }
  // Lists the channel unless it is listed already or out of range.
  void add(int ch) {
    if (ch < 0 || static_cast<size_t>(ch) >= listed_.size() || listed_[static_cast<size_t>(ch)])
      return;
    listed_[static_cast<size_t>(ch)] = 1;
    list_.push_back(ch);
  }
  // The listed channels in channel order, the list left empty.
  std::vector<int> take() {
    std::vector<int> out;
    out.swap(list_);
    for (int ch : out) listed_[static_cast<size_t>(ch)] = 0;
    std::sort(out.begin(), out.end());
    return out;
  }
  // Drops the entries for which `keep` says false.
  template <typename Keep>
  void keep_if(Keep keep) {
    auto end = std::remove_if(list_.begin(), list_.end(), [&](int ch) {
      if (keep(ch)) return false;
      listed_[static_cast<size_t>(ch)] = 0;
      return true;
    });
    list_.erase(end, list_.end());
  }
  bool empty() const { return list_.empty(); }

 private:
  std::vector<char> listed_;
  std::vector<int> list_;
};

}  // namespace quindora::core
