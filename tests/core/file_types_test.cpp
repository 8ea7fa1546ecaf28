// The picture table: lookup in any case, and the search, the program folder and the
// icons all answering from it.
#include "core/file_types.h"

#include <gtest/gtest.h>

#include "core/icons.h"
#include "core/program_folder.h"

namespace folidex {
namespace {

TEST(PictureTypes, OneTableAnswersEveryLookup) {
  size_t n = 0;
  for (const TPictureType& t : PictureTypes()) {
    std::string ext = t.Extension, upper;
    for (char c : ext) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    EXPECT_EQ(FindPictureType(ext), &t) << ext;
    EXPECT_EQ(FindPictureType(upper), &t) << upper;
    EXPECT_TRUE(IsPictureExtension("." + upper)) << ext;
    EXPECT_EQ(IconIndexForName("a." + upper, false), kIconPicture) << ext;
    ++n;
  }
  EXPECT_EQ(PictureExtensions().size(), n);
  for (const char* e : {"", "jp", "jpgx", "txt", "mp3", "averylongextension"})
    EXPECT_EQ(FindPictureType(e), nullptr) << e;
  EXPECT_EQ(FindPictureType("JPEG")->Format, TPictureFormat::kJpeg);
  EXPECT_FALSE(FindPictureType("ico")->Measured);
}

}  // namespace
}  // namespace folidex
