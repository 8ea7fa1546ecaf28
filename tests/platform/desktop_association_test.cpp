// The catalogue file type on the desktop: Exec quoting against hostile program paths
// (by our splitter and by a real launcher), mimeapps.list editing that keeps foreign
// lines, and registering into temporary XDG folders checked by the desktop's own tools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/desktop_association.h"
#include "support/test_support.h"

using namespace folidex;
namespace fs = std::filesystem;

namespace {

// Runs "command -v" through sh to see whether the named tool is on PATH, where exit status 0 means
// found. The tests use this to skip or narrow their checks when gio, desktop-file-validate,
// xdg-mime or the database tools are missing.
bool HaveTool(const char* name) {
  return test::RunProgram({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}

// Sets HOME and the XDG folders to temporary ones for the test's child processes, and
// puts the old values back.
class ScopedXdg {
 public:
  // Each old value is saved before anything is set. A nullopt records that the variable was unset,
  // so the destructor can tell unset from empty.
  explicit ScopedXdg(const test::TempDir& dir) {
    for (const char* v : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(v);
      saved_.push_back({v, old ? std::optional<std::string>(old) : std::nullopt});
    }
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }
  // Variables that had a value get it back. Those that were unset are removed rather than left set
  // to the temporary folders.
  ~ScopedXdg() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name, value->c_str(), 1);
      else ::unsetenv(name);
    }
  }

 private:
  // The names are the string literals from the constructor's list, and those last for the whole
  // program, so keeping bare pointers to them is enough.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Every regular file below folder whose text names us.
std::vector<std::string> FilesMentioningUs(const std::string& folder) {
  // Checks both the file's text and its name, so a leftover file is found whether it is named
  // after us or only mentions us.
  std::vector<std::string> found;
  // A missing folder counts as holding nothing; recursive_directory_iterator would throw on a path
  // that does not exist.
  if (!fs::exists(folder)) return found;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    const std::string text = test::ReadFile(e.path().string());
    const std::string name = e.path().filename().string();
    if (text.find("folidex") != std::string::npos || name.find("folidex") != std::string::npos)
      found.push_back(e.path().string());
  }
  return found;
}

// Each name becomes a folder in a program path. They cover blanks, Exec field codes ("%f", "%%"),
// shell expansion, quotes, backslashes, shell operators, non-ASCII text, and a tab that the entry
// builder must refuse.
const std::vector<std::string> kHostileFolders = {
    "my programs",  "100%",        "%f and %u",   "$HOME",      "$(touch pwned)",
    "`touch pwned`", "say \"hi\"", "back\\slash", "it's; rm -rf x &", "a|b>c<d",
    "~tilde #hash", "(paren)*?",   "ümlaut 東京",  "\\\\\"\\$",  "tab\there",
};

}  // namespace

TEST(DesktopAssociation, HostileProgramPathsStayOneArgument) {
  for (const std::string& folder : kHostileFolders) {
    const std::string program = "/opt/" + folder + "/folidex";
    const std::optional<std::string> entry = CatalogueDesktopEntry(program, "&Open (Folidex)");
    if (folder.find('\t') != std::string::npos) {
      EXPECT_FALSE(entry) << "a control character cannot be carried";
      continue;
    }
    ASSERT_TRUE(entry) << folder;
    // at points at the newline before "Exec=", so the value starts 6 characters later. If at is
    // 40, the value starts at 46 and runs for end - 46 characters.
    const size_t at = entry->find("\nExec=");
    ASSERT_NE(at, std::string::npos);
    const size_t end = entry->find('\n', at + 1);
    const std::string exec = entry->substr(at + 6, end - at - 6);
    const auto args = SplitExecValue(exec);
    ASSERT_TRUE(args) << exec;
    // Exactly two arguments proves that no hostile folder name split the program path or added
    // words: the whole path, then the file placeholder.
    ASSERT_EQ(args->size(), 2u) << exec;
    EXPECT_EQ((*args)[0], program) << exec;
    EXPECT_EQ((*args)[1], "%f") << exec;
  }
  // A newline, an invalid UTF-8 byte such as 0xff, and a relative program path are all refused
  // with nullopt rather than quoted.
  EXPECT_FALSE(QuoteExecArgument("/opt/a\nb"));
  EXPECT_FALSE(QuoteExecArgument("/opt/\xff"));
  EXPECT_FALSE(CatalogueDesktopEntry("relative/folidex", "Open"));
}

TEST(DesktopAssociation, SplitterRefusesMalformedValues) {
  // The splitter rejects an unclosed quote, an unquoted "$", a backslash before a character it
  // does not escape (inside or outside quotes), an unquoted ";" and backticks.
  for (const char* bad : {"\"open", "a$b %f", "a\\q", "\"a\\qb\"", "a;b", "x`y`"})
    EXPECT_FALSE(SplitExecValue(bad)) << bad;
  // A quoted group becomes one argument without its quotes, "%%" becomes one "%", and "%f" passes
  // through as is.
  const auto ok = SplitExecValue("prog \"two words\" 50%% %f");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (std::vector<std::string>{"prog", "two words", "50%", "%f"}));
}

// A real launcher reads our entry: the program at a hostile path runs with the file as
// its only argument, and nothing in the path runs as a command.
TEST(DesktopAssociation, LauncherRunsHostilePathWithTheFileAsOnlyArgument) {
  if (!HaveTool("gio")) GTEST_SKIP() << "gio is not installed";
  test::TempDir dir;
  ScopedXdg xdg(dir);
  // The blank in the file name checks that the file also reaches the program as a single argument.
  const std::string file = dir.Write("cat alogue.fdx", "FDX\n9\n");
  for (const std::string& folder : kHostileFolders) {
    if (folder.find('\t') != std::string::npos) continue;
    // Output from the previous folder is removed, so it cannot be mistaken for this launch's
    // result.
    fs::remove_all(dir / "out");
    const std::string programDir = dir.Mkdir("progs/" + folder);
    const std::string program = programDir + "/folidex";
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << dir.path()
                           << "/out'\n";
    ::chmod(program.c_str(), 0755);
    const auto entry = CatalogueDesktopEntry(program, "&Open (Folidex)");
    ASSERT_TRUE(entry);
    const std::string entryPath = dir.Write("launch.desktop", *entry);
    std::string out, err;
    const int status = test::RunProgram({"gio", "launch", entryPath, file}, &out, &err);
    if (folder.find('%') != std::string::npos && status != 0) {
      // GLib looks for the program under its written name, with "%%" undoubled, and so
      // refuses such an entry: nothing runs, which is safe.
      ::usleep(100000);
      EXPECT_FALSE(fs::exists(dir / "out")) << folder;
    } else {
      ASSERT_EQ(status, 0) << folder << ": " << err;
      // Polls up to 100 times at 20 ms, about two seconds, for the output to appear. The extra 50
      // ms lets the script finish writing before the file is read.
      for (int i = 0; i < 100 && !fs::exists(dir / "out"); ++i) ::usleep(20000);
      ::usleep(50000);
      EXPECT_EQ(test::ReadFile(dir / "out"), "1\n" + file + "\n") << folder;
    }
    // Both the temporary folder and the current directory are checked, since an expanded "$(touch
    // pwned)" or backtick command would create the file in whichever folder it ran.
    EXPECT_FALSE(fs::exists(dir / "pwned")) << folder;
    EXPECT_FALSE(fs::exists("pwned")) << folder;
  }
}

TEST(DesktopAssociation, MimeAppsKeepsForeignLines) {
  const std::string foreign =
      "# my defaults\n"
      "[Default Applications]\n"
      "text/html=firefox.desktop;\n"
      "application/x-folidex-catalogue=old-viewer.desktop;\n"
      "\n"
      "[Added Associations]\n"
      "image/png=gimp.desktop;eog.desktop;\n"
      "\n"
      "[Removed Associations]\n"
      "text/plain=vim.desktop;\n";
  // Our handler goes first in the existing Default Applications value, with the old viewer kept
  // after it, and a line is added to Added Associations. The comment, the blank lines and the
  // other sections stay in place.
  const std::string set = SetDefaultHandler(foreign, kCatalogueMimeType, kCatalogueDesktopFile);
  EXPECT_EQ(set,
            "# my defaults\n"
            "[Default Applications]\n"
            "text/html=firefox.desktop;\n"
            "application/x-folidex-catalogue=folidex-catalogue.desktop;old-viewer.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "image/png=gimp.desktop;eog.desktop;\n"
            "application/x-folidex-catalogue=folidex-catalogue.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "text/plain=vim.desktop;\n");
  // Setting again on the already-updated text changes nothing, so repeated registration does not
  // pile up entries.
  EXPECT_EQ(SetDefaultHandler(set, kCatalogueMimeType, kCatalogueDesktopFile), set);
  // Removing takes out only our entry: the foreign viewer stays the key's value.
  EXPECT_EQ(RemoveHandler(set, kCatalogueDesktopFile),
            "# my defaults\n"
            "[Default Applications]\n"
            "text/html=firefox.desktop;\n"
            "application/x-folidex-catalogue=old-viewer.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "image/png=gimp.desktop;eog.desktop;\n"
            "\n"
            "[Removed Associations]\n"
            "text/plain=vim.desktop;\n");
  // Sections we made alone go again, and an empty file stays empty.
  const std::string ours = SetDefaultHandler("", kCatalogueMimeType, kCatalogueDesktopFile);
  // From an empty file both sections are created, separated by one blank line.
  EXPECT_EQ(ours,
            "[Default Applications]\n"
            "application/x-folidex-catalogue=folidex-catalogue.desktop;\n"
            "\n"
            "[Added Associations]\n"
            "application/x-folidex-catalogue=folidex-catalogue.desktop;\n");
  // Sections that held only our line are removed whole, so the file returns to empty.
  EXPECT_EQ(RemoveHandler(ours, kCatalogueDesktopFile), "");
  const std::string between = "[Default Applications]\nx/y=a.desktop;\n\n" +
                              std::string("[Added Associations]\n") +
                              "application/x-folidex-catalogue=folidex-catalogue.desktop;\n\n" +
                              "[Removed Associations]\nx/z=b.desktop;\n";
  // A section in the middle that held only our line goes together with its trailing blank line,
  // and the sections around it keep their spacing.
  EXPECT_EQ(RemoveHandler(between, kCatalogueDesktopFile),
            "[Default Applications]\nx/y=a.desktop;\n\n[Removed Associations]\nx/z=b.desktop;\n");
}

TEST(DesktopAssociation, RegisterIsSeenByTheDesktopAndUnregisterLeavesNothing) {
  test::TempDir dir;
  ScopedXdg xdg(dir);
  const std::string program = dir.Mkdir("my apps") + "/folidex";
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  dir.Write("config/mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop;\n");
  // FromEnvironment reads the XDG variables that ScopedXdg just set.
  const TAssociationPaths paths = TAssociationPaths::FromEnvironment();
  EXPECT_EQ(paths.DataHome, dir / "data");
  EXPECT_EQ(paths.ConfigHome, dir / "config");

  TAssociationResult r = RegisterCatalogueType(paths, program, "&Open (Folidex)");
  ASSERT_TRUE(r.Ok) << r.FailedPath;
  const std::string xml = test::ReadFile(paths.MimePackage());
  const std::string entry = test::ReadFile(paths.DesktopEntry());
  const std::string list = test::ReadFile(paths.MimeApps());
  // *.fdx is matched without regard to case, and the content rule matches "FDX" at offset 0, as
  // the catalogue file written in the launcher test begins.
  EXPECT_NE(xml.find("<glob pattern=\"*.fdx\" case-sensitive=\"false\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<match type=\"string\" offset=\"0\" value=\"FDX\"/>"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=application/x-folidex-catalogue;"), std::string::npos);
  // The "&" in the label given to RegisterCatalogueType does not appear in the action's Name.
  EXPECT_NE(entry.find("[Desktop Action open]\nName=Open (Folidex)\n"), std::string::npos);
  EXPECT_NE(list.find("text/html=firefox.desktop;"), std::string::npos);

  if (HaveTool("desktop-file-validate")) {
    std::string out, err;
    EXPECT_EQ(test::RunProgram({"desktop-file-validate", paths.DesktopEntry()}, &out, &err), 0)
        << out << err;
    // The validator must pass with no output at all, so even hints count as a failure.
    EXPECT_EQ(out + err, "") << "warnings or hints";
  }
  if (HaveTool("xdg-mime")) {
    std::string out;
    // xdg-mime reads the mimeapps.list in the temporary config folder and prints the default
    // desktop file name.
    test::RunProgram({"xdg-mime", "query", "default", std::string(kCatalogueMimeType)}, &out);
    EXPECT_EQ(out, std::string(kCatalogueDesktopFile) + "\n");
  }
  if (HaveTool("update-mime-database") && HaveTool("update-desktop-database")) {
    // DatabasesUpdated is only required when both update tools exist.
    EXPECT_TRUE(r.DatabasesUpdated);
    EXPECT_TRUE(fs::exists(dir / "data/mime/mime.cache"));
    EXPECT_NE(test::ReadFile(dir / "data/applications/mimeinfo.cache").find(kCatalogueDesktopFile),
              std::string::npos);
  }

  // Again: the same bytes in every file.
  r = RegisterCatalogueType(paths, program, "&Open (Folidex)");
  ASSERT_TRUE(r.Ok);
  // A second registration must leave each file byte for byte as the first one wrote it.
  EXPECT_EQ(test::ReadFile(paths.MimePackage()), xml);
  EXPECT_EQ(test::ReadFile(paths.DesktopEntry()), entry);
  EXPECT_EQ(test::ReadFile(paths.MimeApps()), list);

  r = UnregisterCatalogueType(paths);
  ASSERT_TRUE(r.Ok) << r.FailedPath;
  // After unregistering, no file under data or config names us in its text or its name.
  EXPECT_EQ(FilesMentioningUs(dir / "data"), std::vector<std::string>{});
  EXPECT_EQ(FilesMentioningUs(dir / "config"), std::vector<std::string>{});
  // mimeapps.list returns exactly to what the user had before registering.
  EXPECT_EQ(test::ReadFile(paths.MimeApps()), "[Default Applications]\ntext/html=firefox.desktop;\n");
  // Unregistering what is gone is no error.
  EXPECT_TRUE(UnregisterCatalogueType(paths).Ok);
}

TEST(DesktopAssociation, AFileThatCannotBeWrittenIsNamed) {
  test::TempDir dir;
  // The applications folder is a file: the entry cannot be written there.
  dir.Write("data/applications", "not a folder");
  // The paths are built directly here, so no environment change is needed.
  TAssociationPaths paths{dir / "data", dir / "config"};
  const TAssociationResult r = RegisterCatalogueType(paths, "/usr/bin/folidex", "Open");
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.FailedPath, paths.DesktopEntry());
  // mimeapps.list is never created, which shows registration stops at the desktop entry that
  // failed.
  EXPECT_FALSE(fs::exists(paths.MimeApps())) << "stops at the failing file";
}

// The MIME package installed system-wide declares the type exactly as the per-user
// registration does, so the two never disagree.
TEST(DesktopAssociation, InstalledMimePackageMatchesTheRegisteredOne) {
  // The shipped package file must equal the generated XML byte for byte.
  EXPECT_EQ(test::ReadFile(test::SourceDir() + "/dist/org.folidex.Folidex.mime.xml"),
            CatalogueMimeXml());
}
