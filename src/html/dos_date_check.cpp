// Whether a stored date can be shown as a date.
#include "html/dos_date_check.h"

namespace folidex {

// Reads the fields of the standard DOS packing: seconds over two in bits 0-4, minutes, hours, day,
// month, and years after 1980 in the top seven bits.
bool IsValidDosDateTime(int32_t packed) {
  const uint32_t v = static_cast<uint32_t>(packed);
  const unsigned sec2 = v & 0x1F, minute = (v >> 5) & 0x3F, hour = (v >> 11) & 0x1F;
  const unsigned day = (v >> 16) & 0x1F, month = (v >> 21) & 0x0F, year = 1980 + (v >> 25);
  // Seconds are stored in two-second steps, so 29 means 58 seconds. Month 0, months 13 to 15 and
  // day 0 fit their bit fields but name no date.
  if (sec2 > 29 || minute > 59 || hour > 23 || month < 1 || month > 12 || day < 1) return false;
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned dim = kDays[month - 1];
  // Gregorian leap rule: 2000 gets 29 February days, 2100 keeps 28.
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) dim = 29;
  return day <= dim;
}

}  // namespace folidex
