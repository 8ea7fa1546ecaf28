// Where the program finds its shipped data and its window module: portable, installed
// under a prefix, and run from the build folder.
#include "app/program_info.h"
#include "app/window_start.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(ShippedData, FoldersRelativeToTheProgramComeFirst) {
  TempDir t;
  // One tree holds every layout at once: a prefix (bin, share/folidex), a portable
  // folder (data beside the program), a build folder, a source tree and a prefix
  // compiled in.
  t.Mkdir("prefix/bin");
  t.Mkdir("prefix/share/folidex/templates");
  t.Mkdir("portable/data/templates");
  t.Mkdir("build/tests");
  t.Mkdir("src/data/templates");
  t.Mkdir("compiled/share/folidex");
  const std::string source = t / "src/data", compiled = t / "compiled/share/folidex";
  const std::string build = t / "build";

  struct Case {
    const char* name;
    std::string exeDir;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"installed under a prefix", t / "prefix/bin", {t / "prefix/share/folidex", compiled}},
      {"portable folder", t / "portable", {t / "portable/data", compiled}},
      {"the build folder", build, {source, compiled}},
      {"below the build folder", t / "build/tests", {source, compiled}},
      {"a trailing separator", build + "/", {source, compiled}},
      // A name that only begins like the build folder is not inside it.
      {"beside the build folder", t / "build-other", {compiled}},
      {"copied away alone", t / "elsewhere", {compiled}},
      {"unknown", "", {compiled}},
  };
  t.Mkdir("build-other");
  t.Mkdir("elsewhere");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ShippedDataDirsFor(c.exeDir, build, source, compiled), c.expected);
  }
}

TEST(ShippedData, SymbolicLinksAndDuplicatesAreResolved) {
  TempDir t;
  t.Mkdir("usr/bin");
  t.Mkdir("usr/share/folidex");
  // The compiled-in prefix is the same folder reached through a link: listed once.
  fs::create_directory_symlink(t / "usr", t / "link");
  EXPECT_EQ(ShippedDataDirsFor(t / "usr/bin", "", "", t / "link/share/folidex"),
            std::vector<std::string>{fs::canonical(t / "usr/share/folidex").string()});
  // A program reached through a linked folder finds the prefix the link leads to.
  EXPECT_EQ(ShippedDataDirsFor(t / "link/bin", "", "", ""),
            std::vector<std::string>{fs::canonical(t / "usr/share/folidex").string()});
}

TEST(WindowModule, LookedForBesideTheProgramThenInItsPrefix) {
  const std::vector<std::string> paths = WindowModulePaths("/opt/fx/bin");
  ASSERT_GE(paths.size(), 2u);
  EXPECT_EQ(paths[0], std::string("/opt/fx/bin/") + kWindowModuleName);
  EXPECT_EQ(paths[1], std::string("/opt/fx/lib/folidex/") + kWindowModuleName);
  // Each place once, also for a program at the top of the file system.
  const std::vector<std::string> top = WindowModulePaths("/bin/");
  EXPECT_EQ(top[1], std::string("/lib/folidex/") + kWindowModuleName);
  for (size_t i = 0; i < top.size(); ++i)
    for (size_t j = i + 1; j < top.size(); ++j) EXPECT_NE(top[i], top[j]);
}

}  // namespace
}  // namespace folidex
