// --index and --find of the real program: catalogues saved by the program into the
// library folders, the report of an update, the search's lines, JSON and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/library_run.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::RunProgram;
using test::TempDir;

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t nl = s.find('\n', start);
    if (nl == std::string::npos) nl = s.size();
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

class LibraryRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("cd/invoice-2019.pdf", std::string(5000, 'x'));
    dir_.Write("cd/music/Morgen.mp3", "not really an mp3");
    // A name with a quote, a backslash and a control character.
    dir_.Write(std::string("cd/odd \"q\" \\ \x01.txt"), "odd");
    dir_.Mkdir("home/library");
    dir_.Mkdir("tmp");
    // A second library folder, named in the settings.
    dir_.Write("home/folidex.ini",
               "[General]\nCheckForUpdates=0\n[Ini]\nCount=1\nIni1=All\nSelected=All\n"
               "[All]\nSearchdepth=9\nOnlyDirs=0\nSearchfilesCount=1\nSearchfiles0=*.*\n"
               "[Library]\nCount=1\nFolder0=" + (dir_ / "more") + "\n");
    dir_.Mkdir("more");
    ASSERT_EQ(Run({"--scan=" + (dir_ / "cd"), "--save=" + (dir_ / "home/library/one.fdx")}), 0) << err_;
    ASSERT_EQ(Run({"--scan=" + (dir_ / "cd"), "--save=" + (dir_ / "more/two.fdx")}), 0) << err_;
  }
  int Run(const std::vector<std::string>& extra) {
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    std::vector<std::string> args = {test::FolidexBinary(), "--home", dir_ / "home"};
    args.insert(args.end(), extra.begin(), extra.end());
    out_.clear();
    err_.clear();
    const int status = RunProgram(args, &out_, &err_);
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
    return status;
  }
  TempDir dir_;
  std::string out_, err_;
};

TEST_F(LibraryRunTest, SavedCataloguesJoinTheIndexAndFindPrintsEveryCatalogue) {
  // Saved into a library folder (SetUp): each save put its catalogue into the index.
  EXPECT_TRUE(Contains(err_, "added " + (dir_ / "more/two.fdx"))) << err_;

  // Nothing changed since: nothing is read again.
  ASSERT_EQ(Run({"--index"}), 0) << err_;
  EXPECT_FALSE(Contains(out_, "added")) << out_;
  EXPECT_TRUE(Contains(out_, "2 catalogues with")) << out_;
  EXPECT_TRUE(Contains(out_, "2 unchanged")) << out_;

  // Saved anywhere else: the index is neither asked nor changed.
  ASSERT_EQ(Run({"--scan=" + (dir_ / "cd"), "--save=" + (dir_ / "tmp/elsewhere.fdx")}), 0) << err_;
  EXPECT_FALSE(Contains(err_, "added")) << err_;
  // Copied into a library folder by hand: the next update takes it.
  dir_.Write("home/library/three.fdx", ReadFile(dir_ / "tmp/elsewhere.fdx"));
  ASSERT_EQ(Run({"--index"}), 0) << err_;
  EXPECT_TRUE(Contains(out_, "added " + (dir_ / "home/library/three.fdx"))) << out_;
  EXPECT_TRUE(Contains(out_, "3 catalogues with")) << out_;
  ::unlink((dir_ / "home/library/three.fdx").c_str());
  ASSERT_EQ(Run({"--index"}), 0) << err_;
  EXPECT_TRUE(Contains(out_, "removed " + (dir_ / "home/library/three.fdx"))) << out_;

  ASSERT_EQ(Run({"--find", "INVOICE"}), 0) << err_;
  const std::vector<std::string> lines = Lines(out_);
  ASSERT_EQ(lines.size(), 2u) << out_;
  for (const std::string& line : lines) {
    EXPECT_TRUE(Contains(line, "\t" + (dir_ / "cd/invoice-2019.pdf") + "\t")) << line;
  }
  // The Windows spelling, and a filter.
  EXPECT_EQ(Run({"/find:ext:mp3 morgen"}), 0) << err_;
  EXPECT_EQ(Lines(out_).size(), 2u) << out_;
}

TEST_F(LibraryRunTest, JsonLinesEscapeWhatANameHolds) {
  ASSERT_EQ(Run({"--index"}), 0) << err_;
  ASSERT_EQ(Run({"--find=odd", "--json"}), 0) << err_;
  const std::vector<std::string> lines = Lines(out_);
  ASSERT_EQ(lines.size(), 2u) << out_;
  const std::string escaped = R"(odd \"q\" \\ \u0001.txt)";
  for (const std::string& line : lines) {
    EXPECT_EQ(line.front(), '{') << line;
    EXPECT_EQ(line.back(), '}') << line;
    EXPECT_TRUE(Contains(line, "\"name\":\"" + escaped + "\"")) << line;
    EXPECT_TRUE(Contains(line, "\"size\":3,")) << line;
    EXPECT_TRUE(Contains(line, "\"directory\":false")) << line;
    EXPECT_FALSE(Contains(line, "\x01")) << line;
  }
  // A hit as the scripts read it, field by field.
  TLibraryHit hit;
  hit.Headline = "Disc \"7\"";
  hit.CatalogueFile = "/lib/a.fdx";
  hit.Path = "/m/a\tb\xff";
  hit.Name = "a\tb\xff";
  hit.Size = 12;
  hit.Date = (uint32_t(2019 - 1980) << 25) | (3u << 21) | (1u << 16) | (13u << 11) | (5u << 5) | 21u;
  hit.Kind = 4;
  hit.Description = {"line one", "zwei"};
  hit.Tags = "Title\nArtist";
  EXPECT_EQ(LibraryHitJson(hit),
            R"({"catalogue":"Disc \"7\"","file":"/lib/a.fdx","path":"/m/a\tb\ufffd",)"
            R"("name":"a\tb\ufffd","size":12,"date":"2019-03-01T13:05:42","directory":false,)"
            R"("kind":4,"description":["line one","zwei"],"tags":["Title","Artist"]})");
}

TEST_F(LibraryRunTest, ExitStatusesOfASearch) {
  ASSERT_EQ(Run({"--index"}), 0) << err_;
  EXPECT_EQ(Run({"--find=nothing-like-this"}), 1);
  EXPECT_TRUE(out_.empty()) << out_;
  EXPECT_TRUE(Contains(err_, "nothing found")) << err_;
  const char* bad[] = {"size>huge", "date<2020-13-01", "\"open", "ext:"};
  for (const char* q : bad) {
    EXPECT_EQ(Run({std::string("--find=") + q}), 2) << q;
    EXPECT_TRUE(Contains(err_, "bad search")) << q << ": " << err_;
    EXPECT_TRUE(out_.empty()) << q;
  }
  EXPECT_EQ(Run({"--find"}), 2);
  // A damaged catalogue in the library is reported and skipped; the others stay.
  const std::string one = ReadFile(dir_ / "home/library/one.fdx");
  dir_.Write("home/library/one.fdx", one.substr(0, one.size() / 2));
  EXPECT_EQ(Run({"--index"}), 0) << err_;
  EXPECT_TRUE(Contains(err_, "skipped " + (dir_ / "home/library/one.fdx"))) << err_;
  EXPECT_EQ(Run({"--find=invoice"}), 0) << err_;
  EXPECT_EQ(Lines(out_).size(), 1u) << out_;
}

}  // namespace
}  // namespace folidex
