// Numbers as the user reads them: the thousands mark and decimal point of LC_NUMERIC.
#include "core/local_numbers.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

#include "text/utf8.h"

namespace folidex {

namespace {

const char* LangInfo(nl_item item) {
  // The thread's locale when it has one of its own, else the program's.
  locale_t loc = ::uselocale(static_cast<locale_t>(0));
  return loc == LC_GLOBAL_LOCALE ? ::nl_langinfo(item) : ::nl_langinfo_l(item, loc);
}

std::string MarkOrDot(const char* mark) {
  const std::string_view m = mark ? mark : "";
  if (m.empty() || !IsValidUtf8(m)) return ".";
  return std::string(m);
}

}  // namespace

TNumberMarks LocaleNumberMarks() {
  return {MarkOrDot(LangInfo(THOUSEP)), MarkOrDot(LangInfo(RADIXCHAR))};
}

}  // namespace folidex
