// Tests of the command line reader.
#include <gtest/gtest.h>

#include "core/command_line.h"
#include "support/test_support.h"

namespace folidex {
namespace {

// Options work in both "/name:value" and "--name=value" forms, ignoring case, and the last one
// given wins. Batch mode needs both scan and save and no catalogue file. Some plain words become
// the catalogue: "Old.FDX" does, while a missing path and "list.txt" do not. An empty "/scan:"
// value is dropped.
TEST(CommandLine, Table) {
  test::TempDir dir;
  std::string cat = dir.Write("Old.FDX", "FDX\n");
  std::string notCat = dir.Write("list.txt", "x");
  std::string missing = dir / "gone.fdx";
  struct Case {
    std::vector<std::string> args;
    std::string scan, save, ini, catalogue;
    bool batch;
  } cases[] = {
      {{"/scan:/media/cd", "/save:/web/index.html"}, "/media/cd", "/web/index.html", "", "", true},
      {{"/SCAN:/Media/CD", "/SAVE:/Out.HTML"}, "/Media/CD", "/Out.HTML", "", "", true},
      {{"--scan=/a", "--Save=/b.html", "--INI=Archive"}, "/a", "/b.html", "Archive", "", true},
      {{"/ini:Archive", "/scan:/d", "/save:x.html"}, "/d", "x.html", "Archive", "", true},
      {{"/scan:/first", "--scan=/second", "/save:o.html"}, "/second", "o.html", "", "", true},
      {{"/scan:/d"}, "/d", "", "", "", false},
      {{"/ini:Set=1"}, "", "", "Set=1", "", false},
      {{cat}, "", "", "", cat, false},
      {{cat, "/scan:/d", "/save:o.html"}, "/d", "o.html", "", cat, false},
      {{missing, notCat}, "", "", "", "", false},
      // An option is recognised at the start only: "/scan:" inside a path is no option.
      {{"/home/u/scan:/x"}, "", "", "", "", false},
      {{"/scan:", "/save:o.html"}, "", "o.html", "", "", false},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    // The label lists the arguments so a failing case can be identified.
    TCommandLine cl = ParseCommandLine(c.args);
    EXPECT_EQ(cl.ScanPath, c.scan) << label;
    EXPECT_EQ(cl.SavePath, c.save) << label;
    EXPECT_EQ(cl.IniName, c.ini) << label;
    EXPECT_EQ(cl.CatalogueFile, c.catalogue) << label;
    EXPECT_EQ(cl.IsBatch(), c.batch) << label;
  }
}

TEST(CommandLine, HomeHelpVersionAndLeftovers) {
  // --home takes the next word or an "=" value, and the later one wins. "-h" sets Help, and
  // unrecognised words land in Ignored without errors.
  TCommandLine cl = ParseCommandLine({"--home", "/h1", "--HOME=/h2", "--version", "-h", "extra"});
  EXPECT_EQ(cl.Home, "/h2");
  EXPECT_TRUE(cl.Version);
  EXPECT_TRUE(cl.Help);
  EXPECT_EQ(cl.Ignored, std::vector<std::string>{"extra"});
  EXPECT_TRUE(cl.Errors.empty());

  // --home with nothing after it records one error and leaves Home empty.
  cl = ParseCommandLine({"--home"});
  EXPECT_EQ(cl.Home, "");
  EXPECT_EQ(cl.Errors.size(), 1u);
  // The word after --home is its value even when it looks like an option.
  cl = ParseCommandLine({"--home", "/scan:x"});
  EXPECT_EQ(cl.Home, "/scan:x");
  EXPECT_EQ(cl.ScanPath, "");
}

}  // namespace
}  // namespace folidex
