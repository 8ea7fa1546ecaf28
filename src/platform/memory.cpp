/*
 * Caps glibc's malloc arenas by core count and reads resident memory from the VmRSS line of
 * /proc/self/status.
 */
#include "platform/memory.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace folidex {

void LimitAllocatorArenas() {
#if defined(__GLIBC__)
  // hardware_concurrency may report 0; the floor of two keeps the limit usable then.
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  ::mallopt(M_ARENA_MAX, static_cast<int>(cores));
#endif
}

double ResidentMemoryMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

}  // namespace folidex
