// The program run with catalogue files: the format chosen by the save file's extension,
// and publishing a saved catalogue without its medium.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>

#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Every file below dir by its relative path, with its contents; not the record of the
// pages written there, which holds hashes of the pages with their times.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename() != ".folidex-pages")
      files[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  return files;
}

// The pages without the line that says when they were written.
std::string WithoutTimeStamp(std::string page) {
  size_t at = page.find("Written on ");
  if (at != std::string::npos) page.erase(at, page.find('\n', at) - at);
  return page;
}

class CatalogueRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Mkdir("tmp");
    dir_.Write("home/folidex.ini", ReadFile(test::SourceDir() + "/examples/sample-settings.ini"));
    sample_ = test::SourceDir() + "/examples/sample-cd";
  }
  int Run(std::initializer_list<std::string> args) {
    std::vector<std::string> all = {test::FolidexBinary(), "--home", dir_ / "home"};
    all.insert(all.end(), args.begin(), args.end());
    err_.clear();
    // The program's temporary folder goes into the test's own folder.
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    struct Restore {
      bool had;
      std::string value;
      ~Restore() { had ? setenv("TMPDIR", value.c_str(), 1) : unsetenv("TMPDIR"); }
    } restore{old != nullptr, saved};
    switch (all.size()) {
      case 4: return RunProgram({all[0], all[1], all[2], all[3]}, nullptr, &err_);
      case 5: return RunProgram({all[0], all[1], all[2], all[3], all[4]}, nullptr, &err_);
      case 6: return RunProgram({all[0], all[1], all[2], all[3], all[4], all[5]}, nullptr, &err_);
      default: ADD_FAILURE() << "unexpected argument count";
    }
    return -1;
  }
  TempDir dir_;
  std::string sample_, err_;
};

// A new user's way: scan the sample to a catalogue file, then publish that file; the
// pages equal those published from the scan. Also with folders below the search depth
// and with one page per folder.
TEST_F(CatalogueRun, PublishingASavedCatalogueWritesTheSamePagesAsTheScan) {
  dir_.Write("home/folidex.ini",
             "[General]\r\nOEMConversion=1\r\n"
             "[Ini]\r\nCount=3\r\nIni1=Sample\r\nIni2=Shallow\r\nIni3=PerDir\r\nSelected=Sample\r\n"
             "[Sample]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
             "SearchDescriptionCount=1\r\nSearchDescription0=file_id.diz\r\nOnePage=1\r\n"
             "[Shallow]\r\nSearchdepth=2\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
             "OnePage=1\r\nLinkFilesCount=1\r\nLinkFiles0=*.txt\r\n"
             "[PerDir]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
             "OnePage=0\r\nOnePagePerDir=1\r\n");
  for (const std::string set : {"Sample", "Shallow", "PerDir"}) {
    SCOPED_TRACE(set);
    dir_.Mkdir(set + "-scan");
    dir_.Mkdir(set + "-loaded");
    const std::string fdx = dir_ / (set + ".fdx");
    ASSERT_EQ(Run({"/scan:" + sample_, "/save:" + fdx, "/ini:" + set}), 0) << err_;
    EXPECT_EQ(ReadFile(fdx).substr(0, 9), "FDX\r\n9\r\n/");
    EXPECT_TRUE(Contains(ReadFile(fdx), "\r\n" + set + "\r\n")) << "the set's name in line 5";
    ASSERT_EQ(Run({"/scan:" + sample_, "/save:" + dir_ / (set + "-scan/index.html"), "/ini:" + set}), 0)
        << err_;
    ASSERT_EQ(Run({fdx, "/save:" + dir_ / (set + "-loaded/index.html")}), 0) << err_;
    ASSERT_EQ(Run({"--load=" + fdx, "--save=" + dir_ / "again.fdx"}), 0) << err_;
    EXPECT_EQ(ReadFile(dir_ / "again.fdx"), ReadFile(fdx));

    auto scanned = Files(dir_ / (set + "-scan"));
    auto loaded = Files(dir_ / (set + "-loaded"));
    ASSERT_FALSE(scanned.empty());
    ASSERT_EQ(scanned.size(), loaded.size());
    for (const auto& [name, page] : scanned) {
      ASSERT_TRUE(loaded.count(name)) << name;
      EXPECT_EQ(WithoutTimeStamp(loaded[name]), WithoutTimeStamp(page)) << name;
    }
    const std::string& music = set == "PerDir" ? loaded["music.html"] : loaded["index.html"];
    EXPECT_TRUE(Contains(music, "Live Recordings")) << music;
  }
}

// What may differ between two runs over the same catalogue: the clock time and the date
// of the run.
std::string WithoutRunTime(const std::string& page, const std::vector<std::string>& dates) {
  static const std::regex time(R"(\b\d{1,2}:\d{2}:\d{2}\b)");
  std::string out = std::regex_replace(page, time, "HH:MM:SS");
  for (const std::string& d : dates)
    for (size_t at; (at = out.find(d)) != std::string::npos;) out.replace(at, d.size(), "TODAY");
  return out;
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", std::localtime(&now));
  return buf;
}

// A catalogue saved and loaded again publishes what the scan publishes, byte for byte,
// with every shipped template in every page mode, and lists the same text: pictures in
// palette colours keep their PNG thumbnails, grey pictures their "grey", and numbered
// page names name the same folders though the folders were listed in another order
// than their names'.
TEST_F(CatalogueRun, AReloadedCatalogueWritesWhatTheScanWritesInEveryTemplateAndMode) {
  const std::string cd = dir_ / "cd";
  fs::copy(sample_, cd, fs::copy_options::recursive);
  const std::string pics = test::SourceDir() + "/tests/data/catalogue/pictures/";
  const std::map<std::string, std::vector<std::string>> folders = {
      {"f0", {"colour.jpg", "palette.gif"}}, {"f1", {}}, {"f2", {"grey.jpg", "grey.png"}},
      {"f3", {}}, {"f4", {"palette.png", "pic.bmp"}}, {"f5", {"grey.png"}}, {"f6", {}},
      {"f7", {"palette.gif"}}};
  for (const auto& [folder, files] : folders) {
    fs::create_directory(cd + "/" + folder);
    for (const std::string& f : files) fs::copy_file(pics + f, cd + "/" + folder + "/" + f);
  }
  fs::copy_file(pics + "grey.jpg", cd + "/grey.jpg");
  // The folders as the system lists them differ from their order by name.
  std::vector<std::string> listed;
  for (const auto& e : fs::directory_iterator(cd))
    if (e.is_directory()) listed.push_back(e.path().filename().string());
  std::vector<std::string> byName = listed;
  std::sort(byName.begin(), byName.end());
  ASSERT_NE(listed, byName) << "the file system lists these folders by name";

  std::vector<std::string> templates;
  for (const auto& e : fs::directory_iterator(test::SourceDir() + "/data/templates"))
    templates.push_back(e.path().filename().string());
  std::sort(templates.begin(), templates.end());
  ASSERT_GE(templates.size(), 7u);
  const std::map<std::string, std::string> modes = {
      {"one-file", "OnePage=1\r\nLimitedEntriesPerPage=0\r\nOnePagePerDir=0\r\nOneFileLayout="},
      {"paged", "OnePage=0\r\nLimitedEntriesPerPage=1\r\nOnePagePerDir=0\r\nEntriesPerPage=2\r\n"
                "PrevNextLayout="},
      {"per-folder", "OnePage=0\r\nLimitedEntriesPerPage=0\r\nOnePagePerDir=1\r\nRootLayout="},
  };
  auto settings = [&](const std::string& mode, const std::string& tpl) {
    dir_.Write("home/folidex.ini",
               "[General]\r\nOEMConversion=1\r\nARJ=/usr/bin/arj\r\nConvertSpaces=1\r\n"
               "ExcludeFilesCount=2\r\nExcludeFiles0=file_id.diz\r\nExcludeFiles1=descript.ion\r\n"
               "[Ini]\r\nCount=1\r\nIni1=Run\r\nSelected=Run\r\n"
               "[Run]\r\nSearchdepth=9\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
               "SearchDescriptionCount=1\r\nSearchDescription0=file_id.diz\r\nCreateShortNames=1\r\n"
               "OtherLayout=" + tpl + "\r\n" + modes.at(mode) + tpl + "\r\n");
  };
  std::vector<std::string> dates = {Today()};

  // The catalogue file and the text listing, from the scan and from the file.
  settings("one-file", templates[0]);
  const std::string fdx = dir_ / "cd.fdx";
  ASSERT_EQ(Run({"/scan:" + cd, "/save:" + fdx, "/ini:Run"}), 0) << err_;
  ASSERT_EQ(Run({"/scan:" + cd, "/save:" + dir_ / "scan.txt", "/ini:Run"}), 0) << err_;
  ASSERT_EQ(Run({fdx, "/save:" + dir_ / "loaded.txt"}), 0) << err_;
  const std::string listing = ReadFile(dir_ / "scan.txt");
  EXPECT_TRUE(Contains(listing, "16x12x256 grey Colors")) << listing;  // the grey flag kept
  EXPECT_EQ(ReadFile(dir_ / "loaded.txt"), listing);
  ASSERT_EQ(Run({fdx, "/save:" + dir_ / "again.fdx"}), 0) << err_;
  EXPECT_EQ(ReadFile(dir_ / "again.fdx"), ReadFile(fdx));

  int pngThumbnails = 0, numberedPages = 0;
  for (const std::string& tpl : templates) {
    for (const auto& [mode, keys] : modes) {
      SCOPED_TRACE(tpl + " " + mode);
      settings(mode, tpl);
      const std::string scan = dir_ / (tpl + "-" + mode + "-scan");
      const std::string loaded = dir_ / (tpl + "-" + mode + "-loaded");
      fs::create_directory(scan);
      fs::create_directory(loaded);
      const int scanStatus = Run({"/scan:" + cd, "/save:" + scan + "/index.html", "/ini:Run"});
      const std::string scanErr = err_;
      EXPECT_EQ(Run({fdx, "/save:" + loaded + "/index.html"}), scanStatus) << scanErr << err_;
      dates.push_back(Today());
      auto a = Files(scan), b = Files(loaded);
      ASSERT_FALSE(a.empty());
      for (const auto& [name, bytes] : a) {
        if (!b.count(name)) {
          ADD_FAILURE() << name << " only from the scan";
          continue;
        }
        EXPECT_EQ(WithoutRunTime(b[name], dates), WithoutRunTime(bytes, dates)) << name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) ++pngThumbnails;
        if (name == "2.html") ++numberedPages;
      }
      EXPECT_EQ(a.size(), b.size());
    }
  }
  // The comparison covered what was wrong: palette thumbnails and numbered pages.
  EXPECT_GT(pngThumbnails, 0);
  EXPECT_GT(numberedPages, 0);
}

TEST_F(CatalogueRun, TheSaveFileExtensionChoosesTheFormat) {
  ASSERT_EQ(Run({"/scan:" + sample_, "/save:" + dir_ / "list.TXT", "/ini:Sample"}), 0) << err_;
  const std::string listing = ReadFile(dir_ / "list.TXT");
  EXPECT_EQ(listing.substr(0, 10), "sample-cd ");
  EXPECT_TRUE(Contains(listing, "\r\n    readme.txt [")) << listing;
  EXPECT_TRUE(Contains(listing, "\r\n    docs [")) << listing;

  dir_.Write("bbs/files.bbs", "keep.zip     Kept\r\n");
  ASSERT_EQ(Run({"/scan:" + sample_, "/save:" + dir_ / "bbs/export.bbs", "/ini:Sample"}), 0) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "bbs/export.bbs"));
  const std::string bbs = ReadFile(dir_ / "bbs/files.bbs");
  EXPECT_TRUE(Contains(bbs, "keep.zip     Kept\r\n")) << bbs;
  EXPECT_TRUE(Contains(bbs, "readme.txt")) << bbs;
  EXPECT_TRUE(Contains(err_, dir_ / "bbs/files.bbs")) << err_;
}

// A text listing or catalogue file that cannot be created is a file access error, as
// the writers of those files report it, from a scan and from a loaded catalogue alike.
TEST_F(CatalogueRun, ATextOrCatalogueFileThatCannotBeCreatedIsAFileAccessError) {
  const std::string fdx = test::SourceDir() + "/tests/data/catalogue/windows-cd.fdx";
  dir_.Write("plain", "a file, not a folder");
  for (const std::string target : {dir_.Mkdir("folder.txt"), dir_.Mkdir("folder.fdx"),
                                   dir_ / "plain/list.txt", dir_ / "plain/cd.fdx"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Run({"/scan:" + sample_, "/save:" + target, "/ini:Sample"}), 1);
    EXPECT_TRUE(Contains(err_, "File access error (" + target + ")!")) << err_;
    EXPECT_FALSE(Contains(err_, "Unable to write")) << err_;
    EXPECT_EQ(Run({fdx, "/save:" + target}), 1);
    EXPECT_TRUE(Contains(err_, "File access error (" + target + ")!")) << err_;
    EXPECT_FALSE(Contains(err_, "Unable to write")) << err_;
  }
}

TEST_F(CatalogueRun, ACatalogueWrittenOnWindowsPublishes) {
  const std::string fdx = test::SourceDir() + "/tests/data/catalogue/windows-cd.fdx";
  dir_.Mkdir("win");
  ASSERT_EQ(Run({"--load=" + fdx, "--save=" + dir_ / "win/index.html"}), 0) << err_;
  const std::string page = ReadFile(dir_ / "win/index.html");
  EXPECT_TRUE(Contains(page, "Song One.mp3")) << page;
  EXPECT_TRUE(Contains(page, "Café menu")) << page;
  EXPECT_TRUE(Contains(page, "My CAFÉ’ CD")) << page;
  ASSERT_EQ(Run({"--load=" + fdx, "--save=" + dir_ / "win/list.txt"}), 0) << err_;
  EXPECT_EQ(ReadFile(dir_ / "win/list.txt").substr(0, 14), "cd [3 KB]\r\n\r\n ");
}

// A crafted catalogue whose folder name holds "/.." cannot place a page outside the
// target folder.
TEST_F(CatalogueRun, PagesOfACraftedCatalogueStayInTheTargetFolder) {
  std::string entry0 = "c:\\cd\r\n1\r\n0\r\n16\r\nTRUE\r\n0\r\n0\r\n0\r\n\r\n0\r\n0\r\nFALSE\r\nFALSE\r\n";
  std::string sub = "c:\\cd\\../../escaped\r\n2\r\n0\r\n16\r\nTRUE\r\n0\r\n0\r\n0\r\n\r\n0\r\n0\r\nFALSE\r\nFALSE\r\n";
  const std::string fdx = dir_.Write("crafted.fdx", "FDX\r\n9\r\nc:\\cd\r\nx\r\nPerDir\r\n2\r\n1\r\n" +
                                                        entry0 + "1\r\n" + sub);
  dir_.Write("home/folidex.ini", "[Ini]\r\nCount=1\r\nIni1=PerDir\r\nSelected=PerDir\r\n"
                                 "[PerDir]\r\nOnePage=0\r\nOnePagePerDir=1\r\n");
  dir_.Mkdir("a/b/out");
  ASSERT_EQ(Run({fdx, "/save:" + dir_ / "a/b/out/index.html"}), 0) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "a/escaped.html"));
  EXPECT_TRUE(fs::exists(dir_ / "a/b/out/.._.._escaped.html"));
}

// A folder name with an escaped NUL once made a page run try names for ever (every
// candidate was the same path to the system) and flood the terminal; such a file is
// damaged, and is refused at once in every page mode.
TEST_F(CatalogueRun, ACatalogueWithANulInAFolderNameIsRefusedAtOnce) {
  const std::string entry = "\r\n0\r\n16\r\nTRUE\r\n0\r\n0\r\n0\r\n\r\n0\r\n0\r\nFALSE\r\nFALSE\r\n";
  const std::string fdx = dir_.Write(
      "nul.fdx", "FDX\r\n9\r\n/cd\r\nx\r\nSet\r\n2\r\n1\r\n/cd\r\n1" + entry +
                     "1\r\n\x1b/cd/index.html%00\r\n2" + entry);
  for (const char* mode : {"OnePagePerDir=1", "LimitedEntriesPerPage=1"}) {
    SCOPED_TRACE(mode);
    dir_.Write("home/folidex.ini", std::string("[Ini]\r\nCount=1\r\nIni1=Set\r\nSelected=Set\r\n"
                                               "[Set]\r\nOnePage=0\r\n") + mode + "\r\n");
    dir_.Mkdir("nul");
    err_.clear();
    const int status = RunProgram({"timeout", "-s", "KILL", "60", test::FolidexBinary(), "--home",
                                   dir_ / "home", fdx, "/save:" + dir_ / "nul/index.html"},
                                  nullptr, &err_);
    EXPECT_EQ(status, 1) << err_.substr(0, 2000);
    EXPECT_TRUE(Contains(err_, "a path holds a NUL character")) << err_.substr(0, 2000);
    EXPECT_LT(err_.size(), 1000u);
    EXPECT_TRUE(Files(dir_ / "nul").empty());
  }
}

TEST_F(CatalogueRun, DamagedOrForeignFilesAreRefused) {
  const std::string damaged = dir_.Write("bad.fdx", "FDX\r\n9\r\n/cd\r\nIndex of\r\n\r\nmany\r\n");
  dir_.Mkdir("out");
  EXPECT_EQ(Run({damaged, "/save:" + dir_ / "out/index.html"}), 1);
  EXPECT_TRUE(Contains(err_, "damaged")) << err_;
  EXPECT_TRUE(Contains(err_, "line 6")) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "out/index.html"));

  const std::string foreign = dir_.Write("notes.fdx", "just\r\nsome notes\r\n");
  EXPECT_EQ(Run({"--load=" + foreign, "--save=" + dir_ / "out/index.html"}), 1);
  EXPECT_TRUE(Contains(err_, "Fileformat (*.fdx) is not compatible!")) << err_;
  EXPECT_EQ(Run({"--load=" + dir_ / "missing.fdx", "--save=" + dir_ / "out/index.html"}), 1);
  EXPECT_TRUE(Contains(err_, "File access error")) << err_;
  // A target that cannot be written is found before anything is loaded.
  const std::string good = test::SourceDir() + "/tests/data/catalogue/windows-cd.fdx";
  dir_.Write("a-file", "x");
  EXPECT_EQ(Run({good, "/save:" + dir_ / "a-file/folder/index.html"}), 1);
  EXPECT_TRUE(Contains(err_, "Unable to write to " + dir_ / "a-file/folder/index.html")) << err_;
  // Folders that do not exist yet are made.
  for (const char* target : {"no/such/folder/index.html", "no/such/list.txt"}) {
    EXPECT_EQ(Run({good, "/save:" + dir_ / target}), 0) << target << "\n" << err_;
    EXPECT_TRUE(fs::is_regular_file(dir_ / target)) << target;
  }
}

}  // namespace
}  // namespace folidex
