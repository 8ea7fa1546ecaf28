// Program-wide values shared by the scanner, the page writer and the windows.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace folidex {

/// One per program run (tests make their own). Passed by reference, never global.
struct Session {
  std::atomic<bool> StopRequested{false};
  std::string TempFolder;        ///< private temporary folder, ends without separator
  int32_t CurrentItemOrder = 0;  ///< order the lists are sorted by now
  int64_t EntryTotal = 0;        ///< entries of the catalogue (page writer's 100 %)
};

}  // namespace folidex
