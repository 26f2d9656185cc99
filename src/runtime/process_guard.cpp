/*
 * Sets limits on the process itself through the kernel and the allocator; the calls share no
 * state, and each reports what it got.
 */
#include "runtime/process_guard.h"

#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>

namespace quindora::server {

bool guard_process() {
  ::umask(077);
  rlimit none{0, 0};
  bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
  // The call stands before ok so that it is made even when the core limit was refused.
  ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
  return ok;
}

long allow_descriptors(long wanted) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return -1;
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= static_cast<rlim_t>(wanted))
    return files.rlim_cur == RLIM_INFINITY ? wanted : static_cast<long>(files.rlim_cur);
  rlim_t want = static_cast<rlim_t>(wanted);
  // With a soft limit of 1024, a hard one of 4096 and 10000 wanted, this asks for 4096.
  files.rlim_cur = files.rlim_max == RLIM_INFINITY ? want : std::min(want, files.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &files) != 0 || ::getrlimit(RLIMIT_NOFILE, &files) != 0) return -1;
  return static_cast<long>(files.rlim_cur);
}

bool keep_heap_in_place() {
#if defined(__GLIBC__)
  constexpr int kStep = 64 << 20;   // as much as one password's hash maps
  constexpr int kNoTrim = 1 << 30;  // a heap this much too large is kept
  bool padded = mallopt(M_TOP_PAD, kStep) == 1;
  return (mallopt(M_TRIM_THRESHOLD, kNoTrim) == 1) && padded;
#else
  return false;
#endif
}

}  // namespace quindora::server
