// The download-time texts of the dltime tags.
#pragma once

#include <cstdint>
#include <string>

namespace folidex {

/// Download time of size bytes at rate bytes per second: minutes ":" seconds (two digits),
/// seconds rounded to the nearest, halves to even.
std::string DownloadTimeText(int64_t size, int64_t rate);

}  // namespace folidex
