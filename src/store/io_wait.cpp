#include "store/io_wait.h"

namespace quindora::store {

namespace {
thread_local IoWait* current = nullptr;
}  // namespace

IoWait* current_io_wait() {
  return current;
}

void set_current_io_wait(IoWait* wait) {
  current = wait;
}

}  // namespace quindora::store
