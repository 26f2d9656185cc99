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

// Has the heap grow in large steps and never shrink, so that the loop
// seldom asks the kernel for memory: the hashing workers map and unmap
// 64 MiB for each password, holding the process's address-space lock as
// they do, and a loop growing or trimming its heap meanwhile waited for
// them (tens of milliseconds during a storm of log-ins). False when the
// allocator took neither setting.
bool keep_heap_in_place();

}  // namespace quindora::server
