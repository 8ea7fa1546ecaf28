// Filling the placeholders of message texts.
#include "localisation/messages.h"

#include <gtest/gtest.h>

namespace folidex {
namespace {

TEST(FormatMessage, FillsPlaceholdersInOrderAndNeverRereadsArguments) {
  struct Case {
    const char* format;
    std::initializer_list<std::string_view> args;
    const char* want;
  } cases[] = {
      {"The template %s cannot be used: %s.", {"a.html", "no end"}, "The template a.html cannot be used: no end."},
      {"%d directories, %d files", {"2", "10"}, "2 directories, 10 files"},
      // An argument holding a placeholder or "%%" stays as it is.
      {"%s then %s", {"100%s", "50%%"}, "100%s then 50%%"},
      // More placeholders than arguments: the rest stay as written; "%%" is one "%".
      {"%s and %s at 100%%", {"one"}, "one and %s at 100%"},
      // A "%" before anything else stays.
      {"Error resolving <%repeat=%s%>.", {"abc"}, "Error resolving <%repeat=abc%>."},
      {"no placeholder", {"unused"}, "no placeholder"},
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMessage(c.format, c.args), c.want) << c.format;
  // The one-argument form fills the first placeholder only.
  EXPECT_EQ(FormatMessage("%s and %s", "x"), "x and %s");
}

}  // namespace
}  // namespace folidex
