#include "platform/memory.h"

#include <malloc.h>

namespace folidex {

void LimitAllocatorArenas() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace folidex
