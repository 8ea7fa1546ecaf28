// The download-time texts of the dltime tags.
#include "html/download_time.h"

#include <cstdio>

namespace folidex {

std::string DownloadTimeText(int64_t size, int64_t rate) {
  if (size < 0) size = 0;
  int64_t q = size / rate, r = size % rate;
  if (2 * r > rate || (2 * r == rate && (q & 1))) ++q;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%.2lld", static_cast<long long>(q / 60),
                static_cast<long long>(q % 60));
  return buf;
}

}  // namespace folidex
