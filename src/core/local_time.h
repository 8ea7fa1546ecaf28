// Dates and times as the user reads them: the short date and long time of LC_TIME.
#pragma once

#include <ctime>
#include <string>

namespace folidex {

/// The short date of the time locale of the calling thread (the program's locale, set
/// from the environment at start), always with a four-digit year: "24.12.2001" in a
/// German locale. Without a locale (C or POSIX) the unambiguous ISO 8601 form
/// "2001-12-24".
std::string ShortDateText(const std::tm& tm);
/// The long time of the same locale: "13:45:10" in a German locale, "01:45:10 PM" in
/// an American one; without a locale ISO 8601 "13:45:10".
std::string LongTimeText(const std::tm& tm);
/// True when the time locale is C or POSIX, so the ISO 8601 forms are used.
bool TimeLocaleIsDefault();

}  // namespace folidex
