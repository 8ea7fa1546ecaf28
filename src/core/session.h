// Program-wide values shared by the scanner, the page writer and the windows.
#pragma once

#include <cstdint>
#include <string>

namespace folidex {

/// One per program run (tests make their own). Passed by reference, never global.
/// A job's stop request and a catalogue's entry total are not here: the caller of a
/// job owns its StopToken, and the Catalogue carries its totals.
struct Session {
  std::string TempFolder;        ///< private temporary folder, ends without separator
  int32_t CurrentItemOrder = 0;  ///< order the lists are sorted by now
};

}  // namespace folidex
