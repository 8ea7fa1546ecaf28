// End-to-end runs of the built program, and the pieces of the command-line run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/batch_run.h"
#include "app/terminal_progress.h"
#include "core/terminal_text.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;

// Sets an environment variable for the life of the object (the program inherits it).
class ScopedEnv {
 public:
  // Saves any current value before overwriting it, so the destructor can put it back; the third
  // argument of setenv makes the new value replace an existing one.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    setenv(name, value.c_str(), 1);
  }
  // Removes the variable for the life of the object.
  explicit ScopedEnv(const char* name) : name_(name) {
    // Remembers any current value and then removes the variable, so the child program runs as if
    // it had never been set.
    if (const char* v = std::getenv(name)) old_ = v;
    unsetenv(name);
  }
  // Restores the value saved at construction, or removes the variable if it was unset then, so no
  // test leaks environment into the next one.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept; every caller in this file passes a string literal, so it outlives
  // the object.
  const char* name_;
  // Empty when the variable did not exist at construction; the destructor then unsets it instead
  // of restoring it.
  std::optional<std::string> old_;
};

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// Each test gets a fresh TempDir holding a small tree to scan, an output folder, a settings home
// and a private temporary folder.
class ProgramRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // "hello" and "la la" are 5 bytes each, so the listing tests expect 10 Byte in total, with 5
    // of them under sub.
    dir_.Write("cd/readme.txt", "hello");
    dir_.Write("cd/sub/song.txt", "la la");
    dir_.Mkdir("out");
    dir_.Mkdir("home");
    dir_.Mkdir("tmp");
  }
  // Runs folidex with --home and a private TMPDIR, as from a shell without a display
  // (with one, a run without batch arguments opens the window instead).
  int Run(const std::vector<std::string>& extra) {
    // Both guards are restored when Run returns, which is after the child program has exited.
    ScopedEnv tmp("TMPDIR", dir_ / "tmp");
    // The one-argument form unsets the variable, so the program sees no display and takes the
    // terminal path.
    ScopedEnv display("DISPLAY"), wayland("WAYLAND_DISPLAY"), platform("QT_QPA_PLATFORM");
    // --home keeps folidex.ini, errors.txt and templates inside the test's own folder.
    std::vector<std::string> args = {test::FolidexBinary(), "--home", home()};
    args.insert(args.end(), extra.begin(), extra.end());
    // Cleared so each call's assertions see only that run's output.
    out_.clear();
    err_.clear();
    return RunProgram(args, &out_, &err_);
  }
  std::string home() const { return dir_ / "home"; }
  std::string ini() const { return ReadFile(dir_ / "home/folidex.ini"); }
  // Any entry whose name starts with "folidex~.tmp-" counts; rfind(..., 0) == 0 is a prefix test.
  bool TempFoldersLeft() const {
    for (const auto& e : fs::directory_iterator(dir_ / "tmp"))
      if (e.path().filename().string().rfind("folidex~.tmp-", 0) == 0) return true;
    return false;
  }
  TempDir dir_;
  std::string out_, err_;
};

TEST(TerminalText, ControlsAndBrokenBytesBecomeQuestionMarks) {
  struct {
    std::string in;
    bool keep;
    std::string out;
  } cases[] = {
      {"plain Café", false, "plain Café"},
      {"esc\x1b[2Jx", false, "esc?[2Jx"},
      {"c1 \xC2\x9B" "2J", false, "c1 ?2J"},  // U+009B, the one-character CSI
      {"bad \xFF\xFE", false, "bad ??"},
      {"two\r\nlines", true, "two\nlines"},
      {"two\r\nlines", false, "two??lines"},
      {"del\x7f", false, "del?"},
  };
  // The input is streamed with a failure so the failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.in, c.keep), c.out) << c.in;
}

// Help and version run without --home. The option name is matched without regard to case, and the
// output must be exactly one line.
TEST_F(ProgramRun, HelpAndVersion) {
  EXPECT_EQ(RunProgram({test::FolidexBinary(), "--help"}, &out_, &err_), 0);
  EXPECT_TRUE(Contains(out_, "/scan:DIR /save:FILE")) << out_;
  EXPECT_TRUE(Contains(out_, "--scan=DIR --save=FILE")) << out_;
  EXPECT_EQ(RunProgram({test::FolidexBinary(), "--VERSION"}, &out_, &err_), 0);
  EXPECT_EQ(out_, "folidex " FOLIDEX_BUILD_VERSION "\n");
}

// Exit status 2 marks a usage error: no arguments, a scan with no save target, and --home with no
// value.
TEST_F(ProgramRun, NoBatchArgumentsGiveUsageHint) {
  EXPECT_EQ(Run({}), 2);
  EXPECT_TRUE(Contains(err_, "Usage:")) << err_;
  EXPECT_EQ(Run({"/scan:" + dir_ / "cd"}), 2);
  EXPECT_TRUE(Contains(err_, "needs both")) << err_;
  EXPECT_EQ(RunProgram({test::FolidexBinary(), "--home"}, &out_, &err_), 2);
}

TEST_F(ProgramRun, BatchRunWritesIndexAndStoresSettings) {
  std::string index = dir_ / "out/index.html";
  // The switch names are matched regardless of case (/SCAN:, /Save:).
  EXPECT_EQ(Run({"/SCAN:" + dir_ / "cd", "/Save:" + index}), 0) << err_;
  EXPECT_TRUE(fs::is_regular_file(index)) << err_;
  // The default set lists directories only.
  EXPECT_TRUE(Contains(ReadFile(index), "sub")) << ReadFile(index);
  // Progress goes to a terminal only; the run's stderr is a file.
  EXPECT_FALSE(Contains(err_, "\r")) << err_;
  // AutoSave stored the working options under a set and named it as selected.
  EXPECT_TRUE(Contains(ini(), "Selected=")) << ini();
  // A successful run removes its own temporary folders.
  EXPECT_FALSE(TempFoldersLeft());
}

// --ini=Other picks the set for this run only; the file must still hold both sets unchanged, with
// Main still selected.
TEST_F(ProgramRun, IniSetUsedWithoutOverwritingTheCurrentSet) {
  dir_.Write("home/folidex.ini",
             "[Ini]\r\nCount=2\r\nIni1=Main\r\nIni2=Other\r\nSelected=Main\r\n"
             "[Main]\r\nHeader=Main header\r\nSearchdepth=7\r\n"
             "[Other]\r\nHeader=Other header\r\nSearchdepth=1\r\n");
  // The exit status is not checked here; only the settings file afterwards is.
  Run({"--scan=" + dir_ / "cd", "--save=" + dir_ / "out/i.html", "--ini=Other"});
  std::string after = ini();
  EXPECT_TRUE(Contains(after, "Header=Main header")) << after;
  EXPECT_TRUE(Contains(after, "Searchdepth=7")) << after;
  EXPECT_TRUE(Contains(after, "Header=Other header")) << after;
  EXPECT_TRUE(Contains(after, "Selected=Main")) << after;
  EXPECT_FALSE(TempFoldersLeft());
}

// The settings list files as well as folders, so the listing shows every file with its size.
TEST_F(ProgramRun, ListAndSummaryPrintTheScanWithoutPublishing) {
  dir_.Write("home/folidex.ini",
             "[Ini]\r\nCount=1\r\nIni1=All\r\nSelected=All\r\n"
             "[All]\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n");
  EXPECT_EQ(Run({"--scan=" + dir_ / "cd", "--list"}), 0) << err_;
  // The root line carries the 10-byte total of both files.
  EXPECT_TRUE(Contains(out_, dir_ / "cd" + "  (10 Byte)")) << out_;
  // Folders are indented two spaces with a trailing slash, and their files four spaces.
  EXPECT_TRUE(Contains(out_, "  sub/  (5 Byte)\n    song.txt  5 Byte")) << out_;
  EXPECT_TRUE(Contains(out_, "2 directories, 2 files, 10 Byte in the files listed")) << out_;

  EXPECT_EQ(Run({"--scan=" + dir_ / "cd", "--summary"}), 0) << err_;
  // "2 directories" counts the root and sub.
  EXPECT_EQ(out_, "2 directories, 2 files, 10 Byte in the files listed; folder size 10 Byte\n");

  std::string listing = dir_ / "out/list.txt";
  EXPECT_EQ(Run({"--scan=" + dir_ / "cd", "--list=" + listing}), 0) << err_;
  EXPECT_TRUE(Contains(ReadFile(listing), "readme.txt")) << ReadFile(listing);
  // --list does not create missing folders; it fails with status 1, unlike /save.
  EXPECT_EQ(Run({"--scan=" + dir_ / "cd", "--list=" + dir_ / "no/such/list.txt"}), 1);
  EXPECT_TRUE(Contains(err_, "Unable to write to")) << err_;
  // Listing and summary never publish pages.
  EXPECT_FALSE(fs::exists(dir_ / "out/index.html"));
}

TEST_F(ProgramRun, MissingScanFolderFails) {
  // Status 1, no output file and no temporary folders are left behind.
  EXPECT_EQ(Run({"/scan:" + dir_ / "nothing", "/save:" + dir_ / "out/x.html"}), 1);
  EXPECT_TRUE(Contains(err_, "The folder " + dir_ / "nothing" + " does not exist!")) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "out/x.html"));
  EXPECT_FALSE(TempFoldersLeft());
}

TEST_F(ProgramRun, UnwritableSaveTargetFails) {
  // A folder, and a path through a file.
  for (const std::string& target : {dir_ / "out", dir_ / "cd/readme.txt/x.html"}) {
    // Both a folder and a path through a regular file are refused with status 1 and the target is
    // named.
    EXPECT_EQ(Run({"/scan:" + dir_ / "cd", "/save:" + target}), 1) << target;
    EXPECT_TRUE(Contains(err_, "Unable to write to " + target)) << err_;
  }
}

// The folders of a save target that do not exist yet are made, for pages and for the
// other file types; a run that writes nothing leaves none of them behind.
TEST_F(ProgramRun, SaveIntoMissingFoldersMakesThem) {
  // Covers a page, a text listing, a catalogue and a relative target.
  for (const char* target : {"new/site/index.html", "new/list/cd.txt", "new/cat/cd.fdx",
                             "rel/deeper/index.html"}) {
    // Targets starting with "rel/" are passed relative; the others are made absolute under the
    // temporary folder.
    const std::string path = std::string(target).rfind("rel/", 0) == 0 ? target : dir_ / target;
    // A relative target is taken from the current folder.
    const std::string cwd = fs::current_path();
    fs::current_path(dir_.path());
    EXPECT_EQ(Run({"/scan:" + dir_ / "cd", "/save:" + path}), 0) << target << "\n" << err_;
    fs::current_path(cwd);
    // Both kinds of target end up under dir_, so the same check serves for both.
    EXPECT_TRUE(fs::is_regular_file(dir_ / target)) << target;
  }
  EXPECT_TRUE(Contains(ReadFile(dir_ / "new/list/cd.txt"), "sub")) << ReadFile(dir_ / "new/list/cd.txt");

  // A template holding only the HEAD marker makes the run fail; the folders it would have made
  // must not remain.
  dir_.Write("home/templates/broken.html", "<!---HEAD--->\n");
  dir_.Write("home/folidex.ini",
             "[Ini]\nCount=1\nIni1=Bad\nSelected=Bad\n[Bad]\nOnePage=1\nOneFileLayout=broken.html\n");
  EXPECT_EQ(Run({"/scan:" + dir_ / "cd", "/save:" + dir_ / "made/a/b/index.html"}), 1);
  EXPECT_TRUE(Contains(err_, "broken.html")) << err_;
  EXPECT_FALSE(fs::exists(dir_ / "made"));
}

TEST_F(ProgramRun, MessagesInTheLocaleLanguageAndLoggedWhenLoggingIsOn) {
  // Turns logging on so that errors.txt is written.
  dir_.Write("home/folidex.ini", "[General]\nLogging=1\n");
  {
    // The scope ends before the log is read, so only the child saw the German locale.
    ScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    EXPECT_EQ(Run({"/scan:" + dir_ / "nothing", "/save:" + dir_ / "out/x.html"}), 1);
  }
  std::string log = ReadFile(dir_ / "home/errors.txt");
  // Each log line is a timestamp, ", ", the message and CRLF.
  EXPECT_TRUE(Contains(log, ", Der Ordner " + dir_ / "nothing" + " existiert nicht!\r\n")) << log;
  // The reason the run failed is on the terminal as well.
  EXPECT_TRUE(Contains(err_, "Der Ordner " + dir_ / "nothing" + " existiert nicht!")) << err_;
}

// With Logging on, a batch run that fails still says why on the terminal, not only in
// errors.txt; so does an error the windows would show in a box.
TEST_F(ProgramRun, FailuresAndTemplateErrorsReachTheTerminalWhenLogging) {
  dir_.Write("home/folidex.ini", "[General]\r\nLogging=1\r\n");
  const std::string cd = dir_ / "cd";
  // Each case pairs arguments that make the run fail with the reason it must report.
  struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{"/scan:" + dir_ / "nothing", "/save:" + dir_ / "out/x.html"},
       "The folder " + dir_ / "nothing" + " does not exist!"},
      {{"/scan:" + cd, "/save:" + cd + "/readme.txt/x.html"}, "Unable to write to " + cd + "/readme.txt/x.html"},
      {{"/scan:" + cd, "/save:" + dir_ / "out"}, "Unable to write to " + dir_ / "out"},
      {{"/scan:" + cd, "/save:" + dir_ / "out/x.html", "/ini:[bad]"}, "[bad]"},
      {{"--scan=" + cd, "--list=" + dir_ / "no/such/list.txt"}, "Unable to write to " + dir_ / "no/such/list.txt"},
  };
  // errors.txt is not removed between cases, so each check only needs its own reason to be
  // somewhere in the log.
  for (const auto& c : cases) {
    EXPECT_EQ(Run(c.args), 1) << c.reason;
    EXPECT_TRUE(Contains(err_, c.reason)) << c.reason << "\n" << err_;
    EXPECT_TRUE(Contains(ReadFile(dir_ / "home/errors.txt"), c.reason)) << c.reason;
  }

  // "ABC" is not a repeat the template language knows. The run still exits 0, but the error is
  // printed and logged with the name in lower case.
  dir_.Write("home/templates/rep.html",
             "<!---HEAD--->\n<html>\n<!---HEADLINES--->\n<!---VALUES--->\n<%repeat=ABC%>\n<%name%>\n"
             "<%endrepeat%>\n<!---FOOTLINES--->\n<!---FOOTER--->\n</html>\n");
  dir_.Write("home/folidex.ini",
             "[General]\r\nLogging=1\r\n[Ini]\r\nCount=1\r\nIni1=Rep\r\nSelected=Rep\r\n"
             "[Rep]\r\nHTMLLayout=rep.html\r\nOneFileLayout=rep.html\r\n"
             "OnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n");
  EXPECT_EQ(Run({"/scan:" + cd, "/save:" + dir_ / "out/r.html"}), 0) << err_;
  EXPECT_TRUE(Contains(err_, "Error resolving <%repeat=abc%>.")) << err_;
  EXPECT_TRUE(Contains(ReadFile(dir_ / "home/errors.txt"), "Error resolving <%repeat=abc%>."));
}

// "/ini:ACC" must find the set "Acc" without logging the missing-set message.
TEST_F(ProgramRun, IniSetNamesIgnoreCase) {
  dir_.Write("home/folidex.ini",
             "[General]\r\nLogging=1\r\n[Ini]\r\nCount=1\r\nIni1=Acc\r\nSelected=Acc\r\n"
             "[Acc]\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n");
  EXPECT_EQ(Run({"/scan:" + dir_ / "cd", "/save:" + dir_ / "out/a.html", "/ini:ACC"}), 0) << err_;
  EXPECT_TRUE(Contains(ReadFile(dir_ / "out/a.html"), "readme.txt"));
  EXPECT_FALSE(Contains(ReadFile(dir_ / "home/errors.txt"), "not in the settings file"));
  // An unknown set name does not fail the run: defaults are used and the fact is logged.
  EXPECT_EQ(Run({"/scan:" + dir_ / "cd", "/save:" + dir_ / "out/a.html", "/ini:Nope"}), 0) << err_;
  EXPECT_TRUE(Contains(ReadFile(dir_ / "home/errors.txt"),
                       "The option set Nope is not in the settings file; its defaults are used."));
}

// Directory description files that are folders cannot be read: one message each, for
// the folder's entry in its parent's list and for its own entry.
TEST_F(ProgramRun, ScanMessagesComeInScanOrderParentFirst) {
  const std::string cd = dir_ / "cd";
  // Each description name is a folder, so reading it fails with a file access error that is
  // logged.
  dir_.Mkdir("cd/file_id.diz");
  dir_.Mkdir("cd/sub/file_id.diz");
  dir_.Mkdir("cd/sub/deeper/file_id.diz");
  dir_.Mkdir("cd/sub/deeper/deepest/file_id.diz");
  dir_.Write("home/folidex.ini",
             "[General]\r\nLogging=1\r\n[Ini]\r\nCount=1\r\nIni1=D\r\nSelected=D\r\n"
             "[D]\r\nSearchdepth=3\r\nSearchDescriptionCount=1\r\nSearchDescription0=file_id.diz\r\n");
  // The root's file appears once, the deepest once, and each folder in between twice, in scan
  // order with the parent first.
  const std::vector<std::string> want = {
      cd + "/file_id.diz",        cd + "/sub/file_id.diz",
      cd + "/sub/file_id.diz",    cd + "/sub/deeper/file_id.diz",
      cd + "/sub/deeper/file_id.diz", cd + "/sub/deeper/deepest/file_id.diz",
  };
  // The same order is required for both values of FOLIDEX_READERS.
  for (const char* readers : {"0", "2"}) {
    ScopedEnv env("FOLIDEX_READERS", readers);
    // Removed so each pass reads only its own messages.
    fs::remove(dir_ / "home/errors.txt");
    EXPECT_EQ(Run({"/scan:" + cd, "/save:" + dir_ / "out/o.html"}), 0) << err_;
    std::vector<std::string> got;
    std::string log = ReadFile(dir_ / "home/errors.txt");
    // 19 is the length of "File access error ("; the path runs up to the following ")!".
    for (size_t p = 0; (p = log.find("File access error (", p)) != std::string::npos;) {
      p += 19;
      got.push_back(log.substr(p, log.find(")!", p) - p));
    }
    EXPECT_EQ(got, want) << log;
  }
}

// Dates in pages and in the log take the user's short date and long time; without a
// locale, ISO 8601.
TEST_F(ProgramRun, DatesFollowTheUsersLocale) {
  struct tm t = {};
  // tm_year counts from 1900 and tm_mon from 0, so this is 4 March 2021 at noon. tm_isdst = -1
  // lets mktime choose daylight saving.
  t.tm_year = 121;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  struct utimbuf when = {std::mktime(&t), std::mktime(&t)};
  // Sets both access and modification time, so the page shows the fixed date.
  ASSERT_EQ(::utime((dir_ / "cd/sub").c_str(), &when), 0);
  ASSERT_EQ(::utime((dir_ / "cd/readme.txt").c_str(), &when), 0);
  // A description file that is a folder puts a line into the log.
  dir_.Mkdir("cd/file_id.diz");
  dir_.Write("home/folidex.ini",
             "[General]\r\nLogging=1\r\n[Ini]\r\nCount=1\r\nIni1=All\r\nSelected=All\r\n"
             "[All]\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n"
             "SearchDescriptionCount=1\r\nSearchDescription0=file_id.diz\r\n");
  const std::string index = dir_ / "out/index.html";
  const std::vector<std::string> args = {"/scan:" + dir_ / "cd", "/save:" + index};
  const std::regex isoLog(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, )");
  {
    ScopedEnv lang("LC_ALL", "C.UTF-8");
    EXPECT_EQ(Run(args), 0) << err_;
  }
  // Under C.UTF-8 the page date is ISO 8601.
  EXPECT_TRUE(Contains(ReadFile(index), ">2021-03-04<")) << ReadFile(index);
  EXPECT_TRUE(std::regex_search(ReadFile(dir_ / "home/errors.txt"), isoLog));

  const std::string folder = test::BuiltLocaleFolder("de_DE.UTF-8");
  // BuiltLocaleFolder returns empty when the locale cannot be built; the German half is then
  // skipped, not failed.
  if (folder.empty()) GTEST_SKIP() << "localedef could not build de_DE.UTF-8; skipped";
  fs::remove(dir_ / "home/errors.txt");
  {
    ScopedEnv lang("LC_ALL", "de_DE.UTF-8");
    // LOCPATH points the child at the locale built for the test.
    ScopedEnv path("LOCPATH", folder);
    EXPECT_EQ(Run(args), 0) << err_;
  }
  const std::string page = ReadFile(index);
  EXPECT_TRUE(Contains(page, ">04.03.2021<")) << page;
  // The page also shows the run's own date in German form, so today's date is formatted the same
  // way.
  const std::time_t now = std::time(nullptr);
  struct tm today;
  localtime_r(&now, &today);
  char ldate[16];
  std::strftime(ldate, sizeof ldate, "%d.%m.%Y", &today);
  EXPECT_TRUE(Contains(page, ldate)) << ldate;
  const std::string log = ReadFile(dir_ / "home/errors.txt");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d, )"))) << log;
}

// Sizes take their thousands mark and decimal point from the user's numeric locale, a
// mark between every three digits; without a locale the mark is ".".
TEST_F(ProgramRun, SizesFollowTheUsersNumericLocale) {
  dir_.Write("home/folidex.ini",
             "[Ini]\r\nCount=1\r\nIni1=All\r\nSelected=All\r\n"
             "[All]\r\nOnlyDirs=0\r\nSearchfilesCount=1\r\nSearchfiles0=*.*\r\n");
  // Creates a sparse file of 1,234,567,890 bytes. Adding 1,572,864 and the 10 bytes already in cd
  // gives the expected total of 1,236,140,764.
  fs::resize_file(dir_.Write("cd/sub/big.bin", ""), 1234567890);  // sparse
  // 1,572,864 is 1.5 × 1,048,576, shown as "1.5 MB".
  fs::resize_file(dir_.Write("cd/mid.bin", ""), 1572864);          // 1.5 MiB
  const std::vector<std::string> args = {"--scan=" + dir_ / "cd", "--list"};
  struct {
    const char* locale;
    const char* total;  // the summary's bytes, "1.234.567 Byte" form
    const char* mid;    // the listing's "Auto" size of mid.bin
  } cases[] = {
      {"C.UTF-8", "1.236.140.764 Byte", "mid.bin  1.5 MB"},
      {"en_US.UTF-8", "1,236,140,764 Byte", "mid.bin  1.5 MB"},
      {"de_DE.UTF-8", "1.236.140.764 Byte", "mid.bin  1,5 MB"},
  };
  // C.UTF-8 needs no built folder; other locales that cannot be built are reported and skipped.
  for (const auto& c : cases) {
    std::string folder;
    if (std::string(c.locale) != "C.UTF-8") {
      folder = test::BuiltLocaleFolder(c.locale);
      if (folder.empty()) {
        std::printf("localedef could not build %s; its sizes are not checked\n", c.locale);
        continue;
      }
    }
    ScopedEnv lang("LC_ALL", c.locale);
    // Optional, so LOCPATH is set only when a folder was built. It is destroyed before lang, at
    // the end of each pass.
    std::optional<ScopedEnv> path;
    if (!folder.empty()) path.emplace("LOCPATH", folder);
    EXPECT_EQ(Run(args), 0) << err_;
    EXPECT_TRUE(Contains(out_, c.total)) << c.locale << "\n" << out_;
    EXPECT_TRUE(Contains(out_, c.mid)) << c.locale << "\n" << out_;
  }
}

TEST_F(ProgramRun, CatalogueFileWithoutSaveTargetIsAUsageError) {
  // Passing a catalogue file alone is a usage error (status 2), and the message names the file.
  std::string cat = dir_.Write("old.FDX", "FDX\n9\n");
  EXPECT_EQ(Run({cat}), 2);
  EXPECT_TRUE(Contains(err_, cat)) << err_;
}

TEST(StreamErrorBox, ControlCharactersNeverReachTheTerminal) {
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream collects what the box writes. buf and len are valid after fclose, and buf must
  // then be freed.
  std::FILE* f = open_memstream(&buf, &len);
  TStreamErrorBox box(f);
  box.WriteErrorLog("bad\x1b]0;title\x07name\n\rnext 100%");
  std::fclose(f);
  // The output gets the "folidex: " prefix. ESC and BEL become "?", the CR after "\n" is dropped,
  // "%" is kept and a newline is appended.
  EXPECT_EQ(std::string(buf, len), "folidex: bad?]0;title?name\nnext 100%\n");
  std::free(buf);
}

TEST(TerminalProgress, LineAndSilenceWhenNotATerminal) {
  // Disabled means nothing is written, but Line() still builds the text, here for a width of 60.
  TTerminalProgress bar(stderr, /*enabled=*/false, 60);
  bar.SetStatusInfo(1, "Saving ...");
  bar.SetProgressMax(200);
  bar.SetProgressPosition(50);
  bar.ShowCurrentItem("/cd/a\x1b[2Jb.txt");
  // 50 of 200 is 25%, so 6 of the bar's 24 cells are filled; the escape byte in the name shows as
  // "?".
  EXPECT_EQ(bar.Line(), "Saving ... [######------------------] 25% /cd/a?[2Jb.txt");
  bar.SetProgressMax(0);
  bar.SetStatusInfo(0, "17");
  bar.ShowCurrentDirectory(std::string(100, 'x'));
  // A 100-character folder name is cut so that the line is 59 characters, one less than the width.
  EXPECT_EQ(bar.Line().size(), 59u);

  // Disabled: nothing is written at all.
  char* buf = nullptr;
  size_t len = 0;
  std::FILE* f = open_memstream(&buf, &len);
  {
    // Built without a width; even Finish writes nothing when disabled.
    TTerminalProgress quiet(f, false);
    quiet.SetStatusInfo(1, "Searching ...");
    quiet.Finish();
  }
  std::fclose(f);
  EXPECT_EQ(len, 0u);
  std::free(buf);
}

}  // namespace
}  // namespace folidex

namespace folidex {
namespace {

// The shipped sample published as the README's sample run does: pictures measured,
// music tags read (an ID3v1 tag, an ID3v2 tag only, a FLAC file), descriptions taken
// out of a ZIP and an ARJ archive, and nothing left in the temporary folder.
TEST_F(ProgramRun, SampleRunShowsPicturesMusicAndArchiveDescriptions) {
  // Uses the shipped sample settings, so the Sample and Music sets exist.
  dir_.Write("home/folidex.ini", ReadFile(test::SourceDir() + "/examples/sample-settings.ini"));
  const std::string sample = test::SourceDir() + "/examples/sample-cd";
  std::string index = dir_ / "out/index.html", music = dir_ / "out/music.html";
  ASSERT_EQ(Run({"/scan:" + sample, "/save:" + index, "/ini:Sample"}), 0) << err_;
  ASSERT_EQ(Run({"/scan:" + sample, "/save:" + music, "/ini:Music"}), 0) << err_;
  const std::string page = ReadFile(index);
  for (const char* text : {"data-pt=\"JPEG-Image\" data-px=\"96\" data-py=\"64\"",
                           "data-pt=\"Bitmap\" data-px=\"48\"", "GIF-Image", "PNG-Image",
                           "Sample Viewer 1.0", "Old DOS Tool 2.1", "The Sample Band"})
    EXPECT_TRUE(Contains(page, text)) << text;
  const std::string list = ReadFile(music);
  for (const char* text : {"Morning Song", "Evening Song", "Night Song", "Sample Sessions"})
    EXPECT_TRUE(Contains(list, text)) << text;
  // "rror" matches both "Error" and "error".
  EXPECT_FALSE(Contains(ReadFile(home() + "/errors.txt"), "rror")) << ReadFile(home() + "/errors.txt");
  EXPECT_FALSE(TempFoldersLeft());
}

TEST(TerminalProgress, JobEventsGiveTheStatusLine) {
  MessageTable messages;
  TTerminalProgress scan(stderr, /*enabled=*/false, 200, &messages);
  // A scan starts with a count of 0 and shows the path it was given.
  scan.Started({JobKind::kScan, "/cd", 0});
  EXPECT_EQ(scan.Line(), "Searching ... 0 /cd");
  scan.DirectoryEntered("/cd/sub/");
  // Only the first count (256) appears on the line; the directory shown is the last one entered.
  scan.Counts({256, 4096});
  EXPECT_EQ(scan.Line(), "Searching ... 256 /cd/sub/");
  JobTotals found;
  found.Entries = 300;
  found.Size = 8192;
  // With the second argument false, the line reads "Searching finished" and the bar is full at 24
  // cells.
  scan.Finished(found, false);
  EXPECT_EQ(scan.Line(), "Searching finished [" + std::string(24, '#') + "] 100% /cd/sub/");

  TTerminalProgress pages(stderr, /*enabled=*/false, 200, &messages);
  // A publish job with 4 as its total: Counts {1, 0} below gives 1 of 4, that is 25%, or 6 of 24
  // cells.
  pages.Started({JobKind::kPublish, "/out/", 4});
  pages.Item("/out/index.htm");
  pages.Counts({1, 0});
  EXPECT_EQ(pages.Line(), "Saving ... \"index.htm\" ...  [######------------------] 25% /out/index.htm");
  // With the second argument true the text becomes "Ok", while the bar keeps its 25%.
  pages.Finished(JobTotals{}, true);
  EXPECT_EQ(pages.Line(), "Ok [######------------------] 25% /out/index.htm");
}

}  // namespace
}  // namespace folidex
