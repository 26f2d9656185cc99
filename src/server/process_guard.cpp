/*
 * Restricts the process through three system calls; prctl stands before `&& ok` so it runs even
 * after setrlimit fails.
 */
#include "server/process_guard.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace quindora::server {

bool guard_process() {
  ::umask(077);
  rlimit none{0, 0};
  bool ok = ::setrlimit(RLIMIT_CORE, &none) == 0;
  ok = ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
  return ok;
}

}  // namespace quindora::server
