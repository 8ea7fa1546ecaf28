// Tests of the settings file: reading rules, in-place edits and the atomic write-back.
#include "config/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/write_fault.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

TEST(IniFileTest, ReadingRules) {
  TempDir dir;
  const std::string path = dir.Write("folidex.ini",
                                     "[General]\r\n"
                                     "Plain=  padded value \t\r\n"
                                     "Double=\"  quoted  \"\r\n"
                                     "Single='single'\r\n"
                                     "OneQuote=\"open only\r\n"
                                     "Mixed=\"mixed'\r\n"
                                     "Inner=a \"b\" c\r\n"
                                     "  Spaced Key  =  x=y  \r\n"
                                     "Empty=\r\n"
                                     "Dec=42\r\n"
                                     "Neg=-17\r\n"
                                     "Plus=+5\r\n"
                                     "Hex=0x1F\r\n"
                                     "HexUpper=0XfF\r\n"
                                     "HexColour=0xFFFFFFFF\r\n"
                                     "HexTooLong=0x100000000\r\n"
                                     "ZeroX=0x\r\n"
                                     "Word=twelve\r\n"
                                     "Trailing=12abc\r\n"
                                     "Big=2147483648\r\n"
                                     "Min=-2147483648\r\n"
                                     "QuotedNum=\"7\"\r\n"
                                     "PaddedNum=   8   \r\n"
                                     "True=1\r\nFalse=0\r\nOther=-3\r\nBoolWord=yes\r\n"
                                     "; Commented=1\r\n");
  TIniFile ini(path);
  // A line is split at its first '=', and both key and value lose their outer blanks. Then one
  // matching pair of double or single quotes is removed, keeping the spaces inside. A lone or
  // mismatched quote and inner quotes stay as written, and a line starting with ';' defines no
  // key.
  struct {
    const char* key;
    const char* expected;
  } strings[] = {
      {"Plain", "padded value"}, {"Double", "  quoted  "},   {"Single", "single"},
      {"OneQuote", "\"open only"}, {"Mixed", "\"mixed'"},    {"Inner", "a \"b\" c"},
      {"Spaced Key", "x=y"},     {"Empty", ""},              {"Missing", "dflt"},
      {"Commented", "dflt"},
  };
  for (const auto& c : strings) EXPECT_EQ(ini.ReadString("General", c.key, "dflt"), c.expected) << c.key;

  // An integer may carry a sign or a 0x/0X prefix, and hex keeps its 32-bit pattern, so 0xFFFFFFFF
  // reads as -1. Other forms give the default: empty digits, words, trailing letters, hex beyond
  // 32 bits, or 2147483648, one past the largest int32, while INT32_MIN itself reads. Quotes and
  // padding go before parsing.
  struct {
    const char* key;
    int32_t expected;
  } ints[] = {
      {"Dec", 42},        {"Neg", -17},        {"Plus", 5},          {"Hex", 31},
      {"HexUpper", 255},  {"HexColour", -1},   {"HexTooLong", 99},   {"ZeroX", 99},
      {"Word", 99},       {"Trailing", 99},    {"Big", 99},          {"Min", INT32_MIN},
      {"QuotedNum", 7},   {"PaddedNum", 8},    {"Empty", 99},        {"Missing", 99},
  };
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("General", c.key, 99), c.expected) << c.key;

  // Any integer other than 0 counts as true, -3 included. A value that is not an integer returns
  // whichever default is passed, as the two BoolWord reads show.
  EXPECT_TRUE(ini.ReadBool("General", "True", false));
  EXPECT_FALSE(ini.ReadBool("General", "False", true));
  EXPECT_TRUE(ini.ReadBool("General", "Other", false));
  EXPECT_TRUE(ini.ReadBool("General", "BoolWord", true));
  EXPECT_FALSE(ini.ReadBool("General", "BoolWord", false));
}

TEST(IniFileTest, NamesCompareWithoutCaseAndMissingPartsGiveDefaults) {
  TempDir dir;
  const std::string path =
      dir.Write("f.ini", "[Übersicht]\nHeader=Inhalt\n[general]\nLOGGING=1\nLastPath=/x\n");
  // Section and key names match without regard to case, for non-ASCII letters too, as Übersicht
  // and übersicht show.
  TIniFile ini(path);
  EXPECT_TRUE(ini.ReadBool("GENERAL", "logging", false));
  EXPECT_EQ(ini.ReadString("General", "lastpath", ""), "/x");
  EXPECT_EQ(ini.ReadString("übersicht", "HEADER", ""), "Inhalt");
  EXPECT_TRUE(ini.SectionExists("ÜBERSICHT"));
  EXPECT_EQ(ini.ReadString("NoSection", "Header", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("General", "NoKey", 5), 5);

  // A file that does not exist is not a load failure. It reads as empty, giving every default and
  // empty lists, unlike the folder in the unwritable-places test.
  TIniFile missing(dir / "does-not-exist.ini");
  EXPECT_FALSE(missing.LoadFailed());
  EXPECT_EQ(missing.ReadString("General", "LastPath", "c:"), "c:");
  EXPECT_TRUE(missing.ReadList("General", "Path").empty());
}

TEST(IniFileTest, ValuesAreCutAt2047Characters) {
  TempDir dir;
  std::string longAscii(3000, 'a');
  std::string longUmlauts;
  // Each ä is two bytes in UTF-8, so 2100 of them pass the limit in characters while the byte
  // count is double.
  for (int i = 0; i < 2100; ++i) longUmlauts += "ä";
  const std::string path = dir.Write("f.ini", "[S]\nA=" + longAscii + "\nU=" + longUmlauts + "\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("S", "A", "").size(), kMaxIniValueLength);
  // Characters are counted, never cut inside one.
  EXPECT_EQ(ini.ReadString("S", "U", "").size(), kMaxIniValueLength * 2);
}

TEST(IniFileTest, ListsReadUpToTheirCount) {
  TempDir dir;
  const std::string path = dir.Write("f.ini",
                                     "[S]\nSearchfilesCount=3\nSearchfiles0=*.mp3\nSearchfiles2=*.jpg\n"
                                     "Searchfiles3=left over\n"
                                     "NegCount=-4\nHugeCount=2000000000\nHuge0=x\n");
  TIniFile ini(path);
  // Count 3 reads Searchfiles0 to Searchfiles2. The missing Searchfiles1 gives an empty item, and
  // Searchfiles3 lies beyond the count and is ignored. A negative count gives no items.
  EXPECT_EQ(ini.ReadList("S", "Searchfiles"), (std::vector<std::string>{"*.mp3", "", "*.jpg"}));
  EXPECT_TRUE(ini.ReadList("S", "Neg").empty());
  // A damaged count never makes reading allocate without bound.
  std::vector<std::string> huge = ini.ReadList("S", "Huge");
  // The huge count is clamped to kMaxIniListElements. Only Huge0 exists, so the remaining items
  // are empty.
  EXPECT_EQ(huge.size(), static_cast<size_t>(kMaxIniListElements));
  EXPECT_EQ(huge[0], "x");
}

TEST(IniFileTest, WriteKeepsForeignSectionsCommentsAndOrder) {
  TempDir dir;
  const std::string original =
      "; settings of the cataloguer\r\n"
      "[Foreign]\r\n"
      "keep me = as I am  \r\n"
      "\r\n"
      "[General]\r\n"
      "; the window\r\n"
      "width = 100\r\n"
      "Logging=0\r\n"
      "\r\n"
      "[Other Tool]\r\n"
      "Zeta=1\r\n"
      "Alpha=2\r\n";
  const std::string path = dir.Write("folidex.ini", original);
  TIniFile ini(path);
  // The key lookup ignores case, so Width replaces the value of "width = 100" in place, keeping
  // the key's spelling and the text before '='. AutoSave goes after the section's last key, ahead
  // of its blank line. The new CD-ROM section is added at the end after a blank line. Comments,
  // foreign sections and trailing spaces stay byte for byte.
  ini.WriteInteger("GENERAL", "Width", 800);
  ini.WriteBool("General", "AutoSave", true);
  ini.WriteString("CD-ROM", "Header", "My CDs");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadFile(path),
            "; settings of the cataloguer\r\n"
            "[Foreign]\r\n"
            "keep me = as I am  \r\n"
            "\r\n"
            "[General]\r\n"
            "; the window\r\n"
            "width =800\r\n"
            "Logging=0\r\n"
            "AutoSave=1\r\n"
            "\r\n"
            "[Other Tool]\r\n"
            "Zeta=1\r\n"
            "Alpha=2\r\n"
            "\r\n"
            "[CD-ROM]\r\n"
            "Header=My CDs\r\n");
  TIniFile again(path);
  EXPECT_EQ(again.ReadInteger("General", "Width", 0), 800);
  EXPECT_EQ(again.ReadString("CD-ROM", "Header", ""), "My CDs");
}

TEST(IniFileTest, LineEndsOfTheFileAreKept) {
  TempDir dir;
  // LF file without a final line break: existing lines stay, new lines use LF.
  const std::string path = dir.Write("lf.ini", "[A]\nx=1\n[B]\ny=2");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadInteger("B", "y", 0), 2);
  ini.WriteInteger("B", "z", 3);
  ini.WriteInteger("A", "w", 4);
  ASSERT_TRUE(ini.UpdateFile());
  // w lands after x=1 inside [A]. y=2 first gets the LF it lacked, and then z=3 follows with LF.
  EXPECT_EQ(ReadFile(path), "[A]\nx=1\nw=4\n[B]\ny=2\nz=3\n");

  // A last line that ends in a lone CR gets a whole line end before a new line
  // follows it; otherwise the new key would read back as part of its value.
  const std::string cr = dir.Write("cr.ini", "[General]\r\nLanguage=en\r");
  TIniFile lone(cr);
  lone.WriteString("General", "Other", "1");
  lone.WriteString("Ini", "Count", "0");
  ASSERT_TRUE(lone.UpdateFile());
  TIniFile loneBack(cr);
  EXPECT_EQ(loneBack.ReadString("General", "Language", ""), "en");
  EXPECT_EQ(loneBack.ReadString("General", "Other", ""), "1");
  EXPECT_EQ(loneBack.ReadString("Ini", "Count", ""), "0");

  // A new file is written with CR LF.
  TIniFile fresh(dir / "new.ini");
  fresh.WriteString("General", "LastPath", "/home");
  ASSERT_TRUE(fresh.UpdateFile());
  EXPECT_EQ(ReadFile(dir / "new.ini"), "[General]\r\nLastPath=/home\r\n");
}

TEST(IniFileTest, WrittenValuesReadBackUnchanged) {
  TempDir dir;
  TIniFile ini(dir / "f.ini");
  // Each value is one the reading rules would change if stored bare: outer quote pairs that
  // reading strips, leading and trailing blanks it trims, an empty value, '=', non-ASCII text and
  // HTML with quotes. All must read back as given.
  const std::vector<std::string> values = {"'quoted'", "\"both\"", "x", "", "a=b", "ünïcödé", " | ", "\t'",
                                           "<a href=\"<%prev%>\">&lt;-- previous</a>"};
  ini.WriteList("S", "V", values);
  // The value carries CR LF and then a lone LF. Each line-break character comes back as one space:
  // two after "line one" and one before "Count", so no [Ini] section appears.
  ini.WriteString("S", "Break", "line one\r\n[Ini]\nCount=9");
  ASSERT_TRUE(ini.UpdateFile());
  TIniFile back(dir / "f.ini");
  EXPECT_EQ(back.ReadList("S", "V"), values);
  // A line break cannot split the value into further keys or sections.
  EXPECT_EQ(back.ReadString("S", "Break", ""), "line one  [Ini] Count=9");
  EXPECT_FALSE(back.SectionExists("Ini"));
}

TEST(IniFileTest, EraseSectionAndDeleteKey) {
  TempDir dir;
  const std::string path =
      dir.Write("f.ini", "[A]\r\nk=1\r\n\r\n[B]\r\nk=2\r\nj=3\r\n\r\n[a]\r\nk=4\r\n\r\n[C]\r\nk=5\r\n");
  TIniFile ini(path);
  // Erasing a also removes [A], since section names match without case, each with the blank line
  // after it. DeleteKey likewise removes j=3 by the name J.
  ini.EraseSection("a");
  ini.DeleteKey("B", "J");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadFile(path), "[B]\r\nk=2\r\n\r\n[C]\r\nk=5\r\n");
}

TEST(IniFileTest, NonUtf8FileIsTakenAsWindows1252) {
  TempDir dir;
  // These bytes are not valid UTF-8, so the file is read as Windows-1252: 0xFC is ü, 0x80 the euro
  // sign, and 0x93 and 0x94 curly double quotes.
  const std::string path = dir.Write("f.ini", "[General]\r\nHeader=M\xFC" "ller \x80 \x93x\x94\r\n");
  TIniFile ini(path);
  EXPECT_EQ(ini.ReadString("General", "Header", ""), "Müller € “x”");
}

TEST(IniFileTest, FailedWriteLeavesOldFileByteIdentical) {
  TempDir dir;
  const std::string original = "[General]\r\nLogging=0\r\n; comment\r\n";
  const std::string path = dir.Write("folidex.ini", original);
  TIniFile ini(path);
  for (int i = 0; i < 200; ++i) ini.WriteString("Big", "Key" + std::to_string(i), std::string(50, 'v'));
  std::vector<std::string> errors;
  InjectWriteFailure(100);
  // The failure is reported once through the callback, with the message key SUnableToWrite and the
  // settings path as its argument, and UpdateFile returns false.
  EXPECT_FALSE(ini.UpdateFile([&](std::string_view key, std::string_view arg) {
    errors.push_back(std::string(key) + "|" + std::string(arg));
  }));
  EXPECT_EQ(ReadFile(path), original);
  EXPECT_EQ(errors, (std::vector<std::string>{"SUnableToWrite|" + path}));
  // No temporary file is left beside it.
  std::string out;
  // Listing the folder with hidden files included must show only the settings file.
  test::RunProgram({"ls", "-A", dir.path()}, &out);
  EXPECT_EQ(out, "folidex.ini\n");
  // The change is still pending and the next write succeeds.
  EXPECT_TRUE(ini.Modified());
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(TIniFile(path).ReadString("Big", "Key199", ""), std::string(50, 'v'));
}

TEST(IniFileTest, UnwritablePlacesReportAndKeepWhatIsThere) {
  TempDir dir;
  // A folder that does not exist cannot take the file.
  TIniFile nowhere(dir / "missing/folidex.ini");
  nowhere.WriteBool("General", "Logging", false);
  std::vector<std::string> args;
  // The callback gets the full path that could not be written; the message key is ignored here.
  EXPECT_FALSE(nowhere.UpdateFile([&](std::string_view, std::string_view arg) { args.emplace_back(arg); }));
  EXPECT_EQ(args, (std::vector<std::string>{dir / "missing/folidex.ini"}));

  // Something that exists but cannot be read as a file (here a folder) is never
  // replaced by a settings file holding only the keys written since.
  const std::string folder = dir.Mkdir("folidex.ini");
  TIniFile notAFile(folder);
  // LoadFailed marks this case. The update returns false, and the stat below finds the folder
  // still in place.
  EXPECT_TRUE(notAFile.LoadFailed());
  notAFile.WriteBool("General", "AutoSave", true);
  EXPECT_FALSE(notAFile.UpdateFile());
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));

  if (::geteuid() == 0) return;  // the permission part does not apply to root
  const std::string ro = dir.Mkdir("ro");
  const std::string path = dir.Write("ro/folidex.ini", "[General]\nLogging=1\n");
  ::chmod(ro.c_str(), 0555);
  TIniFile ini(path);
  ini.WriteBool("General", "Logging", false);
  EXPECT_FALSE(ini.UpdateFile());
  ::chmod(ro.c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "[General]\nLogging=1\n");
}

TEST(IniFileTest, SymbolicLinkIsKeptAndItsTargetReplaced) {
  TempDir dir;
  const std::string target = dir.Write("dotfiles/folidex.ini", "[General]\nLogging=0\n");
  const std::string link = dir / "folidex.ini";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  TIniFile ini(link);
  ini.WriteBool("General", "Logging", true);
  // After the update, lstat must still find a link rather than a regular file at the settings
  // path, and the new text must be in the target.
  ASSERT_TRUE(ini.UpdateFile());
  struct stat st;
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(target), "[General]\nLogging=1\n");
}

}  // namespace
}  // namespace folidex
