// Size sums that stop at the largest value instead of overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace folidex {

/// a + b, held at the int64_t limits instead of overflowing (sparse files can claim
/// sizes near 2^63 each).
inline int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace folidex
