// Entry kinds at the catalogue file's edge: the stored numbers stay what they were.
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/catalogue_file.h"
#include "core/catalogue.h"
#include "core/entry.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "catalogue/one_folder_catalogue.h"
#include "support/test_support.h"

namespace folidex {
namespace {

TEST(EntryKindInCatalogueFiles, EveryKindNumberSurvivesSavingAndLoading) {
  // The known kinds with the numbers files have always held, and numbers a newer or
  // damaged file may hold, which are kept as they are.
  const std::vector<int32_t> numbers = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 42, -1};
  EXPECT_EQ(KindNumber(TEntryKind::kJpegPicture), 1);
  EXPECT_EQ(KindNumber(TEntryKind::kAudio), 4);
  EXPECT_EQ(KindNumber(TEntryKind::kZipArchive), 5);
  EXPECT_EQ(KindNumber(TEntryKind::kWebPage), 8);
  EXPECT_EQ(KindNumber(TEntryKind::kInternetShortcut), 9);

  Catalogue cat = test::OneFolderCatalogue("/cd");
  for (int32_t n : numbers) test::AddFile(cat, "kind" + std::to_string(n)).Kind = KindFromNumber(n);
  test::TempDir tmp;
  const std::string path = tmp / "kinds.fdx";
  ASSERT_TRUE(WriteCatalogueFile(cat, path));

  Catalogue back;
  TCatalogueProblem problem;
  ASSERT_TRUE(ReadCatalogueFile(path, TCodePage("CP1252"), 0, back, problem)) << problem.Reason;
  const TEObjList& read = *back.Root->Entries;
  ASSERT_EQ(read.Count(), numbers.size() + 1);
  for (size_t i = 0; i < numbers.size(); ++i)
    EXPECT_EQ(KindNumber(read.At(i + 1)->Kind), numbers[i]) << read.At(i + 1)->GetName();
  EXPECT_TRUE(IsPicture(read.At(2)->Kind));   // 1
  EXPECT_FALSE(IsPicture(read.At(11)->Kind));  // 42
  // Saved again, the file is the same.
  const std::string again = tmp / "again.fdx";
  ASSERT_TRUE(WriteCatalogueFile(back, again));
  EXPECT_EQ(test::ReadFile(again), test::ReadFile(path));
}

}  // namespace
}  // namespace folidex
