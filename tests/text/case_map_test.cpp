// Lower case of every letter: names in any script become lower case alike, and bytes
// that are no UTF-8 stay as they are.
#include "text/case_map.h"

#include <gtest/gtest.h>

namespace folidex {
namespace {

TEST(CaseMap, EveryScriptsLettersBecomeLowerCase) {
  const struct {
    const char* what;
    std::string in, want;
  } cases[] = {
      {"ASCII", "Photo 2001.JPG", "photo 2001.jpg"},
      {"Latin-1 (no multiplication sign)", "ÜBER ÀÉÎÕ×Ø", "über àéîõ×ø"},
      {"Latin Extended-A pairs", "ŁÓDŹ ŐŒŸ", "łódź őœÿ"},
      {"Cyrillic", "ФОТО Ёжик Ѣ", "фото ёжик ѣ"},
      {"Greek, final sigma taken as sigma", "ΟΔΥΣΣΕΥΣ Ά", "οδυσσευσ ά"},
      {"Armenian and Georgian", "ԱԲԳ ႠႡ", "աբգ ⴀⴁ"},
      {"title-case digraph and dotted I", "ǅ Ǆ İ", "ǆ ǆ i"},
      {"a letter whose lower case is longer in UTF-8", "Ⱥ", "ⱥ"},
      {"letters beyond the first plane", "𐐀𐐧 𞤀", "𐐨𐑏 𞤢"},
      {"lower case, digits and signs stay", "ß ǆ 1½ € ÿ", "ß ǆ 1½ € ÿ"},
      {"bytes that are no UTF-8 stay", "A\xC4" "B\xE2\x82", "a\xC4" "b\xE2\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Lower(c.in), c.want) << c.what;
  EXPECT_EQ(LowerCodePoint(U'Ω'), U'ω');
  EXPECT_EQ(LowerCodePoint(0x10FFFF), char32_t(0x10FFFF));
}

}  // namespace
}  // namespace folidex
