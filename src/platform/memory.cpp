#include "platform/memory.h"

#include <algorithm>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace folidex {

void LimitAllocatorArenas() {
#if defined(__GLIBC__)
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  ::mallopt(M_ARENA_MAX, static_cast<int>(cores));
#endif
}

}  // namespace folidex
