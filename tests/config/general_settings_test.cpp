// Tests of the program-wide settings: defaults, reading rules and a full round trip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "config/ini_file.h"
#include "config/settings.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

// A folder of fake programs standing in for $PATH.
std::string MakeProgram(const TempDir& dir, const std::string& rel) {
  // The script just exits 0. The chmod to 0755 matters because the editor search is expected to
  // pass over a file without the execute bit, as bin/gedit in the fallback cases shows.
  std::string path = dir.Write(rel, "#!/bin/sh\nexit 0\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// Home is the temporary folder, so a LastPath that does not exist falls back there. The search
// path is empty by default, which gives the editor search no folders to look in.
SettingsEnvironment EnvFor(const TempDir& dir, std::string path = "") {
  SettingsEnvironment env;
  env.Home = dir.path();
  env.Path = std::move(path);
  return env;
}

// Reading starts from a default-constructed GeneralSettings, so any key the file lacks keeps its
// default.
GeneralSettings ReadGeneral(const std::string& file, const SettingsEnvironment& env) {
  GeneralSettings s;
  ReadMainOptionsFromIniFile(TIniFile(file), s, env);
  return s;
}

TEST(GeneralSettingsTest, FileWithoutSectionGeneralGivesDefaults) {
  TempDir dir;
  const std::string editor = MakeProgram(dir, "bin/mousepad");
  const std::string file = dir.Write("folidex.ini", "[Ini]\r\nCount=0\r\n");
  // The only section is [Ini], so every value below is a default. The search path dir/bin holds
  // only mousepad, so the default editor resolves to that program's full path.
  GeneralSettings s = ReadGeneral(file, EnvFor(dir, dir / "bin"));
  EXPECT_EQ(s.XPos, 0);
  EXPECT_EQ(s.YPos, 0);
  EXPECT_EQ(s.Width, 640);
  EXPECT_EQ(s.Height, 480);
  EXPECT_FALSE(s.Maximized);
  EXPECT_EQ(s.LastPath, dir.path());  // "c:" does not exist: the home folder
  EXPECT_FALSE(s.Logging);
  EXPECT_TRUE(s.AutoLanguage);
  EXPECT_EQ(s.Language, 9);
  EXPECT_EQ(s.HTMLEditor, editor);
  EXPECT_EQ(s.ThumbnailPrefix, "tn_");
  EXPECT_EQ(s.PrintFonts[5].Name, "Arial");
  EXPECT_EQ(s.PrintFonts[5].Size, 12);
  EXPECT_EQ(s.OEMCodePage, "CP437");
  EXPECT_EQ(s.ANSICodePage, "CP1252");
  EXPECT_EQ(s.Homepage, "http://www.folidex.example/");
}

TEST(GeneralSettingsTest, TemplateEditorFallsBackThroughVisualEditorAndPath) {
  TempDir dir;
  const std::string mine = MakeProgram(dir, "bin/myedit");
  const std::string visual = MakeProgram(dir, "bin/vis");
  const std::string kate = MakeProgram(dir, "bin/kate");
  const std::string nano = MakeProgram(dir, "other/nano");
  dir.Write("bin/gedit", "not executable");
  const std::string bins = dir / "bin" + ":" + dir / "other";
  // Each row gives the stored HTMLEditor, $VISUAL, $EDITOR, the search path and the expected
  // result. A stored path that exists, or a bare name found on the path, is kept as written. The
  // removed bin/gone falls through to VISUAL vis, which is stored as its full path. "vis --wait"
  // is skipped for its arguments, so EDITOR myedit resolves to mine. With nothing set, kate is
  // chosen ahead of nano.
  struct {
    const char* name;
    std::string stored, visualVar, editorVar, searchPath, expected;
  } cases[] = {
      {"stored path exists", mine, "vis", "", bins, mine},
      {"stored bare name on PATH", "myedit", "vis", "", bins, "myedit"},
      {"stored program removed", dir / "bin/gone", "vis", "", bins, visual},
      {"VISUAL with arguments skipped", "", "vis --wait", "myedit", bins, mine},
      {"EDITOR after missing VISUAL", "", "", nano, bins, nano},
      {"desktop editor before nano, gedit not executable", "", "", "", bins, kate},
      {"terminal editor last", "", "", "", dir / "other", nano},
      {"nothing found", "gone", "gone", "gone", dir / "empty", ""},
  };
  for (const auto& c : cases) {
    // none.ini does not exist. WriteString changes only the in-memory copy, and the read below
    // sees it without any UpdateFile.
    TIniFile ini(dir / "none.ini");
    ini.WriteString("General", "HTMLEditor", c.stored);
    SettingsEnvironment env = EnvFor(dir, c.searchPath);
    env.Visual = c.visualVar;
    env.Editor = c.editorVar;
    GeneralSettings s;
    ReadMainOptionsFromIniFile(ini, s, env);
    EXPECT_EQ(s.HTMLEditor, c.expected) << c.name;
  }
}

TEST(GeneralSettingsTest, PathKeepsExistingFoldersInOrderAndTheNextWriteDropsTheMissing) {
  TempDir dir;
  const std::string a = dir.Mkdir("cd1"), c = dir.Mkdir("cd3");
  const std::string file = dir.Write("folidex.ini", "[General]\r\nPathCount=3\r\nPath0=" + a +
                                                        "\r\nPath1=" + dir / "cd2" + "\r\nPath2=" + c +
                                                        "\r\nLastPath=" + dir / "gone" + "\r\n");
  // cd2 was never created, so reading drops Path1 and keeps cd1 and cd3 in their order. LastPath
  // names a missing folder and falls back to home.
  GeneralSettings s = ReadGeneral(file, EnvFor(dir));
  EXPECT_EQ(s.Path, (std::vector<std::string>{a, c}));
  EXPECT_EQ(s.LastPath, dir.path());
  TIniFile ini(file);
  // The store writes the pruned list, so the count becomes 2 and cd3 moves from Path2 to Path1.
  OptionsToIniFile(ini, s);
  ASSERT_TRUE(ini.UpdateFile());
  TIniFile back(file);
  EXPECT_EQ(back.ReadInteger("General", "PathCount", 0), 2);
  EXPECT_EQ(back.ReadString("General", "Path1", ""), c);
}

TEST(GeneralSettingsTest, PaletteFormatIndexMustBeInTheList) {
  TempDir dir;
  struct {
    const char* body;
    int32_t expected;
  } cases[] = {
      {"SavePaletteImagesAs=1\r\n", 0},
      {"SavePaletteImagesAs=1\r\nSaveAsGIFAvailable=1\r\n", 1},
      {"SavePaletteImagesAs=2\r\nSaveAsGIFAvailable=1\r\n", 0},
      {"SavePaletteImagesAs=-1\r\nSaveAsGIFAvailable=1\r\n", 0},
  };
  // Without SaveAsGIFAvailable the list holds only PNG, so index 1 is out of range and reads as 0.
  // With it, 1 is kept, while 2 and -1 fall outside the two-entry list and also give 0.
  for (const auto& c : cases) {
    const std::string file = dir.Write("f.ini", std::string("[General]\r\n") + c.body);
    EXPECT_EQ(ReadGeneral(file, EnvFor(dir)).SavePaletteImagesAs, c.expected) << c.body;
  }
  EXPECT_EQ(PaletteFormatList(true), (std::vector<std::string>{"PNG", "GIF"}));
}

TEST(GeneralSettingsTest, MaximisedStoreLeavesTheStoredBoundsAlone) {
  TempDir dir;
  const std::string file = dir.Write(
      "folidex.ini", "[General]\r\nX-Pos=10\r\nY-Pos=20\r\nWidth=700\r\nHeight=500\r\nMaximized=0\r\n");
  GeneralSettings s = ReadGeneral(file, EnvFor(dir));
  s.Maximized = true;
  s.XPos = s.YPos = 0;
  s.Width = 1920;
  s.Height = 1080;
  TIniFile ini(file);
  // Maximized is stored, but the X-Pos, Y-Pos, Width and Height already in the file stay. The read
  // below therefore gives 10, 20, 700 and 500, not the maximised 0, 0, 1920, 1080.
  OptionsToIniFile(ini, s);
  ASSERT_TRUE(ini.UpdateFile());
  GeneralSettings back = ReadGeneral(file, EnvFor(dir));
  EXPECT_TRUE(back.Maximized);
  EXPECT_EQ(back.XPos, 10);
  EXPECT_EQ(back.YPos, 20);
  EXPECT_EQ(back.Width, 700);
  EXPECT_EQ(back.Height, 500);
  // The store did not add SaveAsGIFAvailable to the file, which is why the full round trip below
  // writes it by hand.
  EXPECT_FALSE(TIniFile(file).ValueExists("General", "SaveAsGIFAvailable"));
}

TEST(GeneralSettingsTest, CoverFontStyleIsExactlyTheFlagsSet) {
  TempDir dir;
  const std::string file = dir.Write(
      "f.ini", "[General]\r\nPrintTitleFontStyleB=1\r\nPrintTitleFontStyleI=1\r\nPrintTitleFontName=Serif\r\n");
  GeneralSettings s = ReadGeneral(file, EnvFor(dir));
  const CoverFont& title = s.PrintFonts[2];
  EXPECT_EQ(title.Name, "Serif");
  EXPECT_TRUE(title.Bold);
  EXPECT_TRUE(title.Italic);
  EXPECT_FALSE(title.Underline);
  EXPECT_FALSE(title.StrikeOut);
  EXPECT_FALSE(s.PrintFonts[0].Bold);
}

// Every field with a value that differs from its default; the round trip must give
// each back unchanged.
struct GeneralField {
  // Label printed when a check fails.
  const char* name;
  std::function<void(GeneralSettings&)> set;
  // Compares just this one field of two settings, so a failure points at a single field.
  std::function<bool(const GeneralSettings&, const GeneralSettings&)> same;
};

// #field turns the field name into the label. The setter captures by reference so local strings
// such as last and editor can be used; the fields vector never outlives the test.
#define GF(field, value) \
  GeneralField { #field, [&](GeneralSettings& s) { s.field = value; }, \
                 [](const GeneralSettings& a, const GeneralSettings& b) { return a.field == b.field; } }
TEST(GeneralSettingsTest, EveryFieldSurvivesStoreAndLoad) {
  TempDir dir;
  // These folders and the editor program must really exist, because reading drops a missing
  // LastPath, Path entry or editor. The names with spaces check that spaces survive.
  const std::string last = dir.Mkdir("scans/cd"), p1 = dir.Mkdir("p1"), p2 = dir.Mkdir("p 2");
  const std::string editor = MakeProgram(dir, "bin/my editor");
  // Each value differs from its default and probes the format: a negative XPos, an empty list
  // item, Height as 0x300 (768), quotes in ThumbnailPrefix and a URL with a port.
  std::vector<GeneralField> fields = {
      GF(AutoCloseStatus, false), GF(Logging, true), GF(LastPath, last), GF(Language, 1031),
      GF(AutoLanguage, false), GF(AutoSave, false), GF(StandardBrowser, false),
      GF(OEMConversion, true), GF(HideDescriptIon, false), GF(ThumbnailPath, "thumbs/small"),
      GF(ThumbnailPrefix, "'x'_"), GF(HTMLEditor, editor), GF(ActivePage, 1), GF(Dir2Head, false),
      GF(CheckForUpdates, false), GF(ConvertSpaces, false), GF(SavePaletteImagesAs, 1),
      GF(SaveHighColorImagesAs, 1), GF(ZoomImage, true), GF(SearchDescriptions, false),
      GF(Path, (std::vector<std::string>{p1, p2})), GF(SizeFormat, 3),
      GF(ExcludeFiles, (std::vector<std::string>{"*.bak", "", "Thumbs.db"})),
      GF(ExcludeDirs, (std::vector<std::string>{".git", "lost+found"})), GF(XPos, -5),
      GF(YPos, 33), GF(Width, 1024), GF(Height, 0x300), GF(ARJ, "/usr/bin/arj"),
      GF(UserArchiver, "/usr/bin/7z"), GF(UserArchiverExtension, "7z"),
      GF(UserArchiverParams, "e -y"), GF(Browser, "/usr/bin/firefox"), GF(PrintColumns, 8),
      GF(PrintSpace, 55), GF(PrintViewSize, false), GF(PrintViewDate, false),
      GF(PrintViewTime, false), GF(OEMCodePage, "CP850"), GF(ANSICodePage, "CP1250"),
      GF(Homepage, "http://127.0.0.1:8080/"),
  };
  for (int i = 0; i < 6; ++i) {
    fields.push_back({"font name", [i](GeneralSettings& s) { s.PrintFonts[i].Name = "Font " + std::to_string(i); },
                      [i](const GeneralSettings& a, const GeneralSettings& b) { return a.PrintFonts[i].Name == b.PrintFonts[i].Name; }});
    fields.push_back({"font size", [i](GeneralSettings& s) { s.PrintFonts[i].Size = 20 + i; },
                      [i](const GeneralSettings& a, const GeneralSettings& b) { return a.PrintFonts[i].Size == b.PrintFonts[i].Size; }});
    // Red shifted right by 4 bits per font, with 0x000101 ORed in. Font 0 gives 0xFF0101, font 1
    // gives 0x0FF101 and font 5 gives 0x00010F, so no two fonts share a colour.
    fields.push_back({"font colour", [i](GeneralSettings& s) { s.PrintFonts[i].Color = 0xFF0000u >> (4 * i) | 0x000101u; },
                      [i](const GeneralSettings& a, const GeneralSettings& b) { return a.PrintFonts[i].Color == b.PrintFonts[i].Color; }});
    // Font 0 is bold and italic; 1 is struck out; 2 is bold; 3 is italic and underlined; 4 is
    // bold, underlined and struck out; 5 is italic and underlined. Every flag is both set and
    // clear somewhere.
    fields.push_back({"font style", [i](GeneralSettings& s) {
                        s.PrintFonts[i].Bold = i % 2 == 0;
                        s.PrintFonts[i].Italic = i % 3 == 0 || i == 5;
                        s.PrintFonts[i].Underline = i >= 3;
                        s.PrintFonts[i].StrikeOut = i == 1 || i == 4;
                      },
                      [i](const GeneralSettings& a, const GeneralSettings& b) {
                        const CoverFont &x = a.PrintFonts[i], &y = b.PrintFonts[i];
                        return x.Bold == y.Bold && x.Italic == y.Italic && x.Underline == y.Underline &&
                               x.StrikeOut == y.StrikeOut;
                      }});
  }
  const GeneralSettings defaults;
  GeneralSettings stored;
  stored.SaveAsGIFAvailable = true;  // lets SavePaletteImagesAs 1 stand
  for (const auto& f : fields) {
    f.set(stored);
    // Without this check, a setter that left its field at the default would pass the round trip
    // whatever the file held.
    EXPECT_FALSE(f.same(stored, defaults)) << f.name << " is not set away from its default";
  }
  const std::string file = dir / "folidex.ini";
  {
    TIniFile ini(file);
    // Written by hand because the store leaves it out. Without it, the loaded SavePaletteImagesAs
    // 1 would be out of range and come back as 0.
    ini.WriteBool("General", "SaveAsGIFAvailable", true);
    OptionsToIniFile(ini, stored);
    ASSERT_TRUE(ini.UpdateFile());
  }
  GeneralSettings loaded = ReadGeneral(file, EnvFor(dir));
  for (const auto& f : fields) EXPECT_TRUE(f.same(stored, loaded)) << f.name;

  // Maximized is the one field written apart from the bounds.
  stored.Maximized = true;
  {
    // This store goes over the file written above, whose bounds already are the stored ones. Every
    // field must therefore still compare equal after the maximised write.
    TIniFile ini(file);
    OptionsToIniFile(ini, stored);
    ASSERT_TRUE(ini.UpdateFile());
  }
  loaded = ReadGeneral(file, EnvFor(dir));
  EXPECT_TRUE(loaded.Maximized);
  for (const auto& f : fields) EXPECT_TRUE(f.same(stored, loaded)) << f.name << " (maximised)";
}

}  // namespace
}  // namespace folidex
