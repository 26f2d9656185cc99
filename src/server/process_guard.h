// What the program does to itself before it touches any data: files it
// creates are the owner's alone, and no core dump can carry card numbers,
// passwords or the attachment key out of memory.
#pragma once

namespace quindora::server {

// Sets the file-creation mask to 077, the core file limit to 0 and the
// process non-dumpable. Returns false when the kernel refused one of them
// (the program goes on: each is a second line of defence).
bool guard_process();

// Raises the soft limit on open descriptors to at least `wanted` (every
// connection holds one), as far as the hard limit allows; returns the
// soft limit in force after it.
long allow_descriptors(long wanted);

}  // namespace quindora::server
