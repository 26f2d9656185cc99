/*
 * Hands out socket numbers from one process-wide atomic counter and keeps a separate current
 * IoWait pointer per thread.
 */
#include "store/io_wait.h"

#include <atomic>

namespace quindora::store {

namespace {
thread_local IoWait* current = nullptr;
std::atomic<uint64_t> last_socket{0};
}  // namespace

uint64_t new_socket_id() {
  return ++last_socket;
}

IoWait* current_io_wait() {
  return current;
}

void set_current_io_wait(IoWait* wait) {
  current = wait;
}

}  // namespace quindora::store
