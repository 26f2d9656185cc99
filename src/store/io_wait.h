// Where a database statement waits for its socket. A host whose loop serves
// many users runs its calls where they can be suspended; a statement there
// hands the wait to the loop instead of blocking it. Anywhere else (the
// command line, worker threads) the statement blocks in place.
#pragma once

#include <cstdint>

namespace quindora::store {

class IoWait {
 public:
  virtual ~IoWait() = default;
  // Returns once `fd` is readable (writable when `for_write`), the caller's
  // work suspended meanwhile. `socket` names the connection's socket (see
  // new_socket_id()): a number closed and reused is another socket. False
  // when it could not wait; the caller then blocks in place.
  [[nodiscard]] virtual bool wait(int fd, uint64_t socket, bool for_write) = 0;
};

// A number no socket had before, for each socket a connection opens.
uint64_t new_socket_id();

// The wait of the work running on this thread now; null: block in place.
IoWait* current_io_wait();
// Set by whoever switches to suspendable work, and cleared when it leaves.
void set_current_io_wait(IoWait* wait);

}  // namespace quindora::store
