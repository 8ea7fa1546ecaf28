// Tests of the program folder, the private temporary folder and temporary pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "core/program_folder.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// lstat does not follow a symbolic link, so a link counts as existing even when what it points to
// is gone.
bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(ProgramFolder, ChoiceOrder) {
  TempDir dir;
  std::string portable = dir.Mkdir("portable");
  dir.Write("portable/folidex.ini", "");
  std::string plain = dir.Mkdir("plain");
  struct Case {
    ProgramFolderRequest r;
    std::string expected;
  } cases[] = {
      {{"/opt/h/", "/env", portable, "/xdg", "/home/u"}, "/opt/h"},
      {{"", "/env", portable, "/xdg", "/home/u"}, "/env"},
      {{"", "", portable, "/xdg", "/home/u"}, portable},
      {{"", "", plain, "/xdg", "/home/u"}, "/xdg/folidex"},
      {{"", "", plain, "", "/home/u"}, "/home/u/.config/folidex"},
      {{"", "", plain, "relative/xdg", "/home/u"}, "/home/u/.config/folidex"},
      {{"", "", "", "", ""}, ""},
  };
  // The request's values are tried in order and the first usable one wins; the third counts only
  // when it holds folidex.ini, the fourth only when absolute (with "folidex" appended), else the
  // fifth gets ".config/folidex"; with all empty the result is empty.
  for (const Case& c : cases) EXPECT_EQ(ChooseProgramFolder(c.r), c.expected) << c.expected;
  // A relative --home becomes absolute.
  EXPECT_EQ(ChooseProgramFolder({"rel/h", "", "", "", ""}), fs::current_path().string() + "/rel/h");
}

TEST(ProgramFolder, CreatedOnFirstRunAndDataFoldersInOrder) {
  TempDir dir;
  std::string home = dir / "cfg/folidex";
  // Missing parent folders are created too ("cfg" does not exist yet).
  ASSERT_TRUE(EnsureProgramFolder(home));
  EXPECT_TRUE(fs::is_directory(home));
  std::string err;
  dir.Write("file", "x");
  // An existing plain file in the way fails and fills the error text.
  EXPECT_FALSE(EnsureProgramFolder(dir / "file", &err));
  EXPECT_FALSE(err.empty());

  dir.Mkdir("cfg/folidex/templates");
  dir.Mkdir("shipped/templates");
  dir.Mkdir("shipped/lang");
  // The home's subfolder comes first, then each given folder's in order; a folder lacking the
  // subfolder is skipped and a repeated one appears once.
  auto t = DataFolders(home, {dir / "shipped", dir / "missing", dir / "shipped"}, "templates");
  EXPECT_EQ(t, (std::vector<std::string>{home + "/templates", dir / "shipped/templates"}));
  // The home has no "lang" folder, so only the shipped one is listed.
  EXPECT_EQ(DataFolders(home, {dir / "shipped"}, "lang"),
            std::vector<std::string>{dir / "shipped/lang"});
}

class TempFolderTest : public ::testing::Test {
 protected:
  // TMPDIR is pointed at a fresh test folder so the temporary folder is created there; the old
  // value, or its absence, is kept for TearDown.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? old : "";
    hadTmp_ = old != nullptr;
    setenv("TMPDIR", base_.path().c_str(), 1);
    temp_ = CreateTempFolder();
    ASSERT_FALSE(temp_.empty());
  }
  void TearDown() override {
    if (hadTmp_) setenv("TMPDIR", oldTmp_.c_str(), 1);
    else unsetenv("TMPDIR");
  }
  TempDir base_;
  std::string temp_, oldTmp_;
  bool hadTmp_ = false;
};

TEST_F(TempFolderTest, PrivateUniqueAndRemoved) {
  // The name starts with the base folder plus "folidex~.tmp-", and a second call gives a different
  // folder.
  EXPECT_EQ(temp_.rfind(base_.path() + "/folidex~.tmp-", 0), 0u) << temp_;
  struct stat st;
  ASSERT_EQ(::stat(temp_.c_str(), &st), 0);
  // Only the owner may read, write or enter it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::string second = CreateTempFolder();
  EXPECT_NE(second, temp_);

  // TempDir::Write takes paths relative to the base, hence the cut prefix.
  base_.Write(temp_.substr(base_.path().size() + 1) + "/pics/tn_a.jpg", "x");
  base_.Write(temp_.substr(base_.path().size() + 1) + "/x/extracted.diz", "x");
  base_.Write(temp_.substr(base_.path().size() + 1) + "/.hidden", "x");
  // With the last argument true everything goes, hidden files and other subfolders included.
  RemoveTemporaryPictures(temp_, "pics", /*removeTempFolder=*/true);
  EXPECT_FALSE(Exists(temp_));
  RemoveTemporaryPictures(second, "pics", true);
  EXPECT_FALSE(Exists(second));
}

TEST_F(TempFolderTest, ScanStartEmptiesButKeepsFolderAndDotFiles) {
  std::string rel = temp_.substr(base_.path().size() + 1);
  base_.Write(rel + "/pics/tn_a.jpg", "x");
  base_.Write(rel + "/readme.txt", "x");
  base_.Write(rel + "/.keep", "x");
  // With false the folder itself and files starting with a dot stay; the thumbnail folder and
  // other files go.
  RemoveTemporaryPictures(temp_, "pics", false);
  EXPECT_TRUE(fs::is_directory(temp_));
  EXPECT_FALSE(Exists(temp_ + "/pics"));
  EXPECT_FALSE(Exists(temp_ + "/readme.txt"));
  EXPECT_TRUE(Exists(temp_ + "/.keep"));
  RemoveTemporaryPictures("", "pics", true);  // nothing to do, no crash
}

TEST_F(TempFolderTest, ThumbnailPathLeadingOutIsRefused) {
  std::string outside = base_.Mkdir("outside");
  base_.Write("outside/precious.jpg", "keep me");
  std::string rel = fs::relative(outside, temp_).string();  // "../outside"
  // Each candidate leads outside the temporary folder (upward, absolute, through a link, by
  // climbing out of "pics") or names the folder itself ("." and ""); each must be refused and the
  // outside file kept.
  for (const std::string& tp : {rel, outside, std::string("link"), std::string("pics/../../outside"),
                                std::string("."), std::string("")}) {
    // Emptying the temporary folder removes the link itself, so make it again.
    ::unlink((temp_ + "/link").c_str());
    ASSERT_EQ(::symlink(outside.c_str(), (temp_ + "/link").c_str()), 0);
    EXPECT_EQ(ThumbnailFolderInside(temp_, tp), "") << tp;
    RemoveTemporaryPictures(temp_, tp, false);
    EXPECT_EQ(test::ReadFile(outside + "/precious.jpg"), "keep me") << tp;
  }
  // A trailing slash is dropped and "a/.." is resolved inside the folder.
  EXPECT_EQ(ThumbnailFolderInside(temp_, "pics/small/"), temp_ + "/pics/small");
  EXPECT_EQ(ThumbnailFolderInside(temp_, "a/../pics"), temp_ + "/pics");
  // Removing the whole folder at exit removes the link, not what it points to.
  RemoveTemporaryPictures(temp_, "link", true);
  EXPECT_FALSE(Exists(temp_));
  EXPECT_EQ(test::ReadFile(outside + "/precious.jpg"), "keep me");
}

TEST(PictureExtensions, SortedLookupIgnoresCase) {
  const auto& v = PictureExtensions();
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
  for (const char* e : {".jpg", ".JPEG", ".Png", ".gif", ".bmp", ".tif"})
    EXPECT_TRUE(IsPictureExtension(e)) << e;
  // A match needs the leading dot and a complete extension.
  for (const char* e : {".txt", "jpg", "", ".jp"}) EXPECT_FALSE(IsPictureExtension(e)) << e;
}

}  // namespace
}  // namespace folidex
