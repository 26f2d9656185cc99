#include "runtime/process_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quindora::server {
namespace {

// In a child, so that the test program itself keeps its settings.
TEST(ProcessGuard, TurnsCoreDumpsOffAndMakesNewFilesOwnerOnly) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::umask(022);
    bool ok = guard_process();
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    mode_t mask = ::umask(0);
    int bits = (ok ? 0 : 1) | (core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 2) |
               (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 4) | (mask == 077 ? 0 : 8);
    _exit(bits);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: core limit, 4: dumpable, 8: mask";
}

// In a child too: the soft limit is raised as far as asked, never past the
// hard limit, and never lowered.
TEST(ProcessGuard, RaisesTheDescriptorLimitWithinTheHardOne) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max == RLIM_INFINITY || files.rlim_max > 4096) files.rlim_max = 4096;
    files.rlim_cur = 256;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(16);
    int bits = 0;
    if (allow_descriptors(1000) != 1000) bits |= 1;
    if (allow_descriptors(100) != 1000) bits |= 2;
    if (allow_descriptors(100000) != 4096) bits |= 4;
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur != 4096) bits |= 8;
    _exit(bits);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0)
      << "1: not raised, 2: lowered, 4: past the hard limit, 8: limit in force, 16: setup";
}

#if defined(__SANITIZE_ADDRESS__)
#define QUINDORA_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUINDORA_OWN_ALLOCATOR 1
#endif
#endif

// In a child, whose heap is the main arena's alone: once kept in place the
// heap grows by at least the step and gives nothing back when freed.
TEST(ProcessGuard, KeepsTheHeapFromShrinkingAndGrowsItInLargeSteps) {
#if defined(QUINDORA_OWN_ALLOCATOR) || !defined(__GLIBC__)
  GTEST_SKIP() << "the sanitizers' allocator keeps no heap of its own";
#else
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok = keep_heap_in_place();
    auto start = reinterpret_cast<uintptr_t>(sbrk(0));
    std::vector<void*> blocks(256);
    for (void*& b : blocks) b = std::malloc(64 << 10);  // 16 MiB, below the mapping size
    auto grown = reinterpret_cast<uintptr_t>(sbrk(0));
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
    auto after = reinterpret_cast<uintptr_t>(sbrk(0));
    _exit((ok ? 0 : 1) | (grown - start >= (64u << 20) ? 0 : 2) | (after == grown ? 0 : 4));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: refused, 2: grown in small steps, 4: trimmed";
#endif
}

}  // namespace
}  // namespace quindora::server
