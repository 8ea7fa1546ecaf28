// Dates and times as the user reads them: the short date and long time of LC_TIME.
#include "core/local_time.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace folidex {

namespace {

// The thread's locale when it has one of its own, else the program's.
locale_t ThreadLocale() { return ::uselocale(static_cast<locale_t>(0)); }

const char* LangInfo(nl_item item) {
  locale_t loc = ThreadLocale();
  return loc == LC_GLOBAL_LOCALE ? ::nl_langinfo(item) : ::nl_langinfo_l(item, loc);
}

std::string Format(const std::string& fmt, const std::tm& tm) {
  char buf[128];
  locale_t loc = ThreadLocale();
  size_t n = loc == LC_GLOBAL_LOCALE ? std::strftime(buf, sizeof buf, fmt.c_str(), &tm)
                                     : ::strftime_l(buf, sizeof buf, fmt.c_str(), &tm, loc);
  return std::string(buf, n);
}

}  // namespace

bool TimeLocaleIsDefault() {
  const std::string_view name = LangInfo(_NL_LOCALE_NAME(LC_TIME));
  return name.empty() || name == "C" || name == "POSIX" || name.substr(0, 2) == "C.";
}

std::string ShortDateText(const std::tm& tm) {
  if (TimeLocaleIsDefault()) return Format("%Y-%m-%d", tm);
  // Some locales write the year with two digits; a catalogue spans more than a century.
  std::string fmt = LangInfo(D_FMT);
  for (size_t i = 0; (i = fmt.find("%y", i)) != std::string::npos; i += 2) fmt[i + 1] = 'Y';
  if (fmt.empty()) fmt = "%Y-%m-%d";
  return Format(fmt, tm);
}

std::string LongTimeText(const std::tm& tm) {
  std::string fmt = TimeLocaleIsDefault() ? "" : LangInfo(T_FMT);
  if (fmt.empty()) fmt = "%H:%M:%S";
  return Format(fmt, tm);
}

}  // namespace folidex
