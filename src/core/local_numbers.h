// Numbers as the user reads them: the thousands mark and decimal point of LC_NUMERIC.
#pragma once

#include <string>

namespace folidex {

/// The marks a number is written with in the numeric locale of the calling thread (the
/// program's locale, set from the environment at start, unless the thread uses one of
/// its own).
struct TNumberMarks {
  std::string Thousands;  ///< "." in a German locale, "," in an American one
  std::string Decimal;    ///< "," in a German locale, "." in an American one
};

/// The marks of the numeric locale. Where the locale has no thousands mark (C, POSIX)
/// it is "."; a missing decimal point is "."; a mark that is not UTF-8 (a locale of a
/// legacy character set) is replaced by "." as well, so no text ever holds bytes that
/// are not UTF-8.
TNumberMarks LocaleNumberMarks();

}  // namespace folidex
