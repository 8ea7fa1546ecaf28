// Name collation.
#include "text/collation.h"

#include <gtest/gtest.h>

namespace folidex {
namespace {

TEST(Names, CollationLettersFirstThenCase) {
  EXPECT_LT(CompareNames("apple", "Banana"), 0);
  EXPECT_GT(CompareNames("Banana", "apple"), 0);
  EXPECT_LT(CompareNames("a", "A"), 0);  // lower case first between equal words
  EXPECT_LT(CompareNames("A", "b"), 0);
  EXPECT_LT(CompareNames("abc", "abcd"), 0);
  EXPECT_EQ(CompareNames("same", "same"), 0);
  EXPECT_LT(CompareNames("Éclair", "Ezra"), 0);  // é folds to é, after e
  EXPECT_LT(CompareNames("café", "Café"), 0);
  EXPECT_GT(CompareNames("zebra", "Äpfel"), 0);
  // Long common prefixes: case and accents past the first eight bytes still count.
  EXPECT_LT(CompareNames("holiday_photos_abc", "holiday_photos_ABC"), 0);
  EXPECT_LT(CompareNames("holiday_photos_Éclair", "holiday_photos_f"), 0);
  EXPECT_LT(CompareNames("holiday_photos_é", "holiday_photos_F"), 0);
  EXPECT_GT(CompareNames("holiday_photos_Zebra", "holiday_photos_apple"), 0);
  EXPECT_LT(CompareNames("holiday_photos", "holiday_photos_2"), 0);
}

}  // namespace
}  // namespace folidex
