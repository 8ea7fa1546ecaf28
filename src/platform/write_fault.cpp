// The test seam for failing writes: one armed byte count and how many files it hits.
#include "platform/write_fault.h"

#include <mutex>

namespace folidex {

namespace {
std::mutex gMutex;
long gBytes = 0;
int gFiles = 0;
}  // namespace

void InjectWriteFailure(long bytes, int files) {
  std::lock_guard<std::mutex> lock(gMutex);
  gBytes = bytes > 0 ? bytes : 0;
  gFiles = gBytes > 0 ? files : 0;
}

long TakeWriteFailure() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gBytes <= 0 || gFiles == 0) return 0;
  const long bytes = gBytes;
  if (gFiles > 0 && --gFiles == 0) gBytes = 0;
  return bytes;
}

}  // namespace folidex
