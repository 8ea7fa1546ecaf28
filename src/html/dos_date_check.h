// Whether a stored date can be shown as a date.
#pragma once

#include <cstdint>

namespace folidex {

/// True when a packed DOS date-time holds a real calendar date and time.
bool IsValidDosDateTime(int32_t packed);

}  // namespace folidex
