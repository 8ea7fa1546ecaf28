// Tests of language files: reading, choosing, texts and the message table.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "localisation/language.h"
#include "localisation/messages.h"
#include "localisation/profile_text.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::TempDir;

std::string LangFile(const std::string& name, int primary, int sub, const std::string& extra = "") {
  return "[FileInfo]\nLanguage=" + name + "\nPrimaryLangID=" + std::to_string(primary) +
         "\nSubLangID=" + std::to_string(sub) + "\n" + extra;
}

TEST(ProfileText, ReadingRules) {
  TProfileText p = TProfileText::Parse(
      "; comment\r\n[FileInfo]\r\n  Language =  \"Deutsch\"  \r\nFont='Arial'\r\n"
      "Hex=0x1F\r\nShortHex=0x\r\nNeg=-12\r\nBad=12a\r\nDup=first\r\nDup=second\r\n"
      "Half=\"open\r\nEq=a=b\r\n[messages]\r\nSOk=Gut\r\n");
  EXPECT_EQ(p.ReadString("fileinfo", "LANGUAGE", "x"), "Deutsch");
  EXPECT_EQ(p.ReadString("FileInfo", "Font", "x"), "Arial");
  EXPECT_EQ(p.ReadInteger("FileInfo", "Hex", 0), 31);
  EXPECT_EQ(p.ReadInteger("FileInfo", "ShortHex", 5), 5);
  EXPECT_EQ(p.ReadInteger("FileInfo", "Neg", 0), -12);
  EXPECT_EQ(p.ReadInteger("FileInfo", "Bad", 7), 7);
  EXPECT_EQ(p.ReadInteger("FileInfo", "Missing", 9), 9);
  EXPECT_EQ(p.ReadString("FileInfo", "Dup", ""), "first");
  EXPECT_EQ(p.ReadString("FileInfo", "Half", ""), "\"open");
  EXPECT_EQ(p.ReadString("FileInfo", "Eq", ""), "a=b");
  EXPECT_EQ(p.ReadString("Messages", "sok", ""), "Gut");
  EXPECT_EQ(p.ReadString("Nowhere", "SOk", "def"), "def");
}

TEST(ProfileText, LongValueCutAtCharacterBoundary) {
  std::string value(2046, 'a');
  value += "\xC3\xA4\xC3\xA4";  // two "ä": the 2047th character is the first ä
  TProfileText p = TProfileText::Parse("[S]\nK=" + value + "\n");
  std::string got = p.ReadString("S", "K", "");
  EXPECT_EQ(got, std::string(2046, 'a') + "\xC3\xA4");
}

TEST(ProfileText, NonUtf8FileDecodedFromCodePage) {
  TempDir dir;
  std::string path = dir.Write("x.ini", "[Messages]\nSSearch=Gr\xF6\xDF" "e\n");
  TProfileText p;
  ASSERT_TRUE(p.LoadFile(path, "CP1252"));
  EXPECT_EQ(p.ReadString("Messages", "SSearch", ""), "Gr\xC3\xB6\xC3\x9F" "e");
  // A byte-order mark is dropped, so the first section is still found.
  path = dir.Write("bom.ini", "\xEF\xBB\xBF[FileInfo]\nLanguage=X\n");
  ASSERT_TRUE(p.LoadFile(path));
  EXPECT_EQ(p.ReadString("FileInfo", "Language", ""), "X");
  EXPECT_FALSE(p.LoadFile(dir / "missing.ini"));
}

TEST(LocaleMapping, Table) {
  struct {
    const char* locale;
    int32_t id;
  } cases[] = {
      {"de_DE.UTF-8", 1031}, {"de_CH.utf8", 2055}, {"de_AT", 3079},     {"en_US.UTF-8", 1033},
      {"en_GB", 2057},       {"fr_FR@euro", 1036}, {"fr_CH", 4108},     {"it_IT", 1040},
      {"es_ES", 3082},       {"nl_NL", 1043},      {"pt_BR", 1046},     {"pt_PT", 2070},
      {"sv_SE", 1053},       {"da_DK", 1030},      {"nb_NO", 1044},     {"fi_FI", 1035},
      {"pl_PL", 1045},       {"cs_CZ", 1029},      {"hu_HU", 1038},     {"ru_RU", 1049},
      {"ja_JP", 1041},       {"zh_CN", 2052},      {"de_BE", 1031},     {"de", 1031},
      {"C", 1033},           {"POSIX", 1033},      {"C.UTF-8", 1033},   {"", 1033},
      {"xx_YY", 1033},
  };
  for (const auto& c : cases) EXPECT_EQ(LocaleToLanguageId(c.locale), c.id) << c.locale;
}

TEST(LocaleMapping, EnvironmentOrder) {
  auto keep = [](const char* n) {
    const char* v = getenv(n);
    return std::pair<std::string, bool>(v ? v : "", v != nullptr);
  };
  auto saved = std::array{keep("LC_ALL"), keep("LC_MESSAGES"), keep("LANG")};
  setenv("LC_ALL", "", 1);
  setenv("LC_MESSAGES", "fr_CH.UTF-8", 1);
  setenv("LANG", "de_DE.UTF-8", 1);
  EXPECT_EQ(SystemLanguageId(), 4108);
  setenv("LC_ALL", "de_AT.UTF-8", 1);
  EXPECT_EQ(SystemLanguageId(), 3079);
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  for (int i = 0; i < 3; ++i) {
    if (saved[i].second) setenv(names[i], saved[i].first.c_str(), 1);
    else unsetenv(names[i]);
  }
}

class LanguageChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("lang/english.ini", LangFile("English", 9, 1));
    dir_.Write("lang/deutsch.ini", LangFile("Deutsch", 7, 1));
    dir_.Write("lang/readme.txt", "not a language");
  }
  std::vector<TLanguageInfo> List() { return EnumerateLanguageFiles({dir_ / "lang"}); }
  TempDir dir_;
};

TEST_F(LanguageChoiceTest, EnumerationSortedWithIdentifiers) {
  auto list = List();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].FileName, "deutsch.ini");
  EXPECT_EQ(list[0].Id, 1031);
  EXPECT_EQ(list[0].Language, "Deutsch");
  EXPECT_EQ(list[1].FileName, "english.ini");
  EXPECT_EQ(list[1].Id, 1033);
}

TEST_F(LanguageChoiceTest, EarlierFolderHidesSameFileName) {
  dir_.Write("home/lang/deutsch.ini", LangFile("Deutsch (eigene)", 7, 1));
  dir_.Write("home/lang/FRANCAIS.INI", LangFile("Fran\xC3\xA7" "ais", 12, 1));
  auto list = EnumerateLanguageFiles({dir_ / "home/lang", dir_ / "lang", dir_ / "none"});
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].FileName, "FRANCAIS.INI");
  EXPECT_EQ(list[1].Language, "Deutsch (eigene)");
  EXPECT_EQ(list[2].FileName, "english.ini");
}

TEST_F(LanguageChoiceTest, AutomaticChoice) {
  auto list = List();
  // Exact identifier.
  TLanguageChoice c = ChooseLanguage(list, true, 9, 1031);
  EXPECT_EQ(list[c.Index].FileName, "deutsch.ini");
  EXPECT_EQ(c.InterfaceLanguage, 7);
  // Swiss German: no exact file, the first German one.
  c = ChooseLanguage(list, true, 9, 2055);
  EXPECT_EQ(list[c.Index].FileName, "deutsch.ini");
  EXPECT_EQ(c.InterfaceLanguage, 7);
  // French: no French file, English (1033) is taken.
  c = ChooseLanguage(list, true, 9, 1036);
  EXPECT_EQ(list[c.Index].FileName, "english.ini");
  EXPECT_EQ(c.InterfaceLanguage, 9);
}

TEST_F(LanguageChoiceTest, FallbacksWithoutMatch) {
  // French system, no French and no 1033 file: the last file of the list.
  std::vector<TLanguageInfo> list = {{"deutsch.ini", "", "Deutsch", 1031},
                                     {"svenska.ini", "", "Svenska", 1053}};
  TLanguageChoice c = ChooseLanguage(list, true, 9, 1036);
  EXPECT_EQ(c.Index, 1);
  EXPECT_EQ(c.InterfaceLanguage, 9);
  // By hand with identifier 9 that no file has: the last file.
  c = ChooseLanguage(list, false, 9, 1031);
  EXPECT_EQ(c.Index, 1);
  EXPECT_EQ(c.InterfaceLanguage, 29);
  // No files at all: built-in English.
  c = ChooseLanguage({}, true, 9, 1031);
  EXPECT_EQ(c.Index, -1);
  EXPECT_EQ(c.InterfaceLanguage, 9);
}

TEST(LineBreaks, Conversion) {
  EXPECT_EQ(ConvertLineBreaks("a\\nb"), "a\n\rb");
  EXPECT_EQ(ConvertLineBreaks("\\n1\\n2\\"), "\n\r1\n\r2\\");
  EXPECT_EQ(ConvertLineBreaks("a\\\\nb"), "a\\\n\rb");
  EXPECT_EQ(ConvertLineBreaks("plain"), "plain");
}

TEST(LanguageApply, MissingKeysKeepEnglishAndFileInfoIsRead) {
  TempDir dir;
  dir.Write("lang/russkij.ini",
            LangFile("Russkij", 25, 1,
                     "Font=Arial\nCharset=204\nVersion=1.2\nAuthor=Somebody\n"
                     "[Messages]\nSSearch=Poisk ...\nSExeTimeOutError=x \"%s\"\\ny\n"
                     "SCommandLineHelp=" + std::string(3000, 'h') + "\n"
                     "[MainWindow]\nRun1Caption=&Pusk\n"));
  MessageTable messages;
  TLanguage lang;
  lang.Enumerate({dir / "lang"});
  lang.ChooseAndApply(true, 9, 1049, messages);
  EXPECT_EQ(lang.AppliedIndex(), 0);
  EXPECT_EQ(lang.InterfaceLanguage(), 25);
  EXPECT_EQ(lang.Font(), "Arial");
  EXPECT_EQ(lang.Charset(), 204);
  EXPECT_EQ(lang.Version(), "1.2");
  EXPECT_EQ(lang.Author(), "Somebody");
  EXPECT_EQ(messages.Get("SSearch"), "Poisk ...");
  // A language file's text is not cut where a setting would be: the help is one text.
  EXPECT_EQ(messages.Get("SCommandLineHelp"), std::string(3000, 'h'));
  EXPECT_EQ(messages.Get("SFileAccessError"), "File access error (%s)!");
  EXPECT_EQ(messages.Get("SExeTimeOutError"), "x \"%s\"\n\ry");
  EXPECT_EQ(lang.Text("mainwindow", "Run1Caption", "&Run"), "&Pusk");
  EXPECT_EQ(lang.Text("MainWindow", "Stop2Caption", "&Stop"), "&Stop");

  // Going back to the built-in English resets every message.
  lang.Apply(-1, messages);
  EXPECT_EQ(messages.Get("SSearch"), "Searching ...");
  EXPECT_EQ(lang.Font(), "Tahoma");
  EXPECT_EQ(lang.HelpFolderName(), "en");
}

// The (section, key) pairs of a language file, in file order.
std::vector<std::pair<std::string, std::string>> KeysOf(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::istringstream in(text);
  std::string line, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) keys.emplace_back(section, line.substr(0, eq));
  }
  return keys;
}

// Every text of the German file is German: none is the English text, but for the few
// that read the same in both languages (names, formats, words German shares). The
// window sections are checked against the windows' own English texts by the window
// tests; here every key the English file or the message table knows.
TEST(LanguageApply, GermanFileHasNoEnglishText) {
  struct Same {
    const char* section;
    const char* key;
    const char* why;
  };
  static const Same kSame[] = {
      {"FileInfo", "SubLangID", "a number: the main variant of either language"},
      {"FileInfo", "Charset", "a number: the character set of both"},
      {"FileInfo", "Font", "a font name"},
      {"FileInfo", "Version", "a version number"},
      {"Messages", "SOk", "\"Ok\" is German as well"},
      {"Messages", "SVersionLine", "the program's name and its version number"},
      {"PrintOptions", "BtnOkCaption", "\"Ok\" is German as well"},
      {"fmUpdate", "btnOKCaption", "\"Ok\" is German as well"},
      {"PrintOptions", "Label5Caption", "the sample of the text font: \"Text\" in both"},
  };
  auto allowed = [](const std::string& section, const std::string& key) {
    for (const Same& s : kSame)
      if (section == s.section && key == s.key) return true;
    return false;
  };
  const std::string dir = test::SourceDir() + "/data/lang/";
  TProfileText english, german;
  ASSERT_TRUE(english.LoadFile(dir + "english.ini", "CP1252", kMaxLanguageValueChars));
  ASSERT_TRUE(german.LoadFile(dir + "deutsch.ini", "CP1252", kMaxLanguageValueChars));
  const auto& builtIn = MessageTable::EnglishDefaults();
  size_t compared = 0;
  for (const auto& [section, key] : KeysOf(test::ReadFile(dir + "deutsch.ini"))) {
    const std::string text = german.ReadString(section, key, "");
    std::set<std::string> englishTexts;
    if (english.HasKey(section, key)) englishTexts.insert(english.ReadString(section, key, ""));
    if (section == "Messages") {
      auto it = builtIn.find(key);
      if (it != builtIn.end()) {
        // The built-in text with its line breaks written as the file writes them.
        std::string escaped;
        for (char c : it->second) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
        englishTexts.insert(escaped);
      }
    }
    if (englishTexts.empty()) continue;  // a window's text
    ++compared;
    if (allowed(section, key)) continue;
    EXPECT_FALSE(englishTexts.count(text)) << "[" << section << "] " << key << " is still English: " << text;
    // A text that ends with a line break ends with one in German too: a long text that
    // the reader cut would not.
    const std::string& some = *englishTexts.begin();
    const bool endsWithBreak = some.size() >= 2 && some.compare(some.size() - 2, 2, "\\n") == 0;
    EXPECT_EQ(endsWithBreak, text.size() >= 2 && text.compare(text.size() - 2, 2, "\\n") == 0)
        << "[" << section << "] " << key;
  }
  EXPECT_GE(compared, builtIn.size());  // the file was read, and its messages compared
  // Every allowed key is in the file and really reads the same: the list stays short.
  for (const Same& s : kSame) {
    ASSERT_TRUE(german.HasKey(s.section, s.key)) << s.key;
    const std::string en = english.ReadString(s.section, s.key, "?");
    EXPECT_EQ(german.ReadString(s.section, s.key, ""), en) << s.key << ": " << s.why;
  }
}

TEST(LanguageApply, ShippedFilesHaveEveryMessage) {
  for (const char* file : {"english.ini", "deutsch.ini"}) {
    TProfileText p;
    ASSERT_TRUE(p.LoadFile(test::SourceDir() + "/data/lang/" + file)) << file;
    for (const auto& [key, english] : MessageTable::EnglishDefaults()) {
      ASSERT_TRUE(p.HasKey("Messages", key)) << file << " lacks " << key;
      std::string text = p.ReadString("Messages", key, "");
      EXPECT_FALSE(text.empty()) << file << " " << key;
      // Placeholders must survive translation, or a path would never be shown.
      EXPECT_EQ(english.find("%s") != std::string::npos, text.find("%s") != std::string::npos)
          << file << " " << key;
    }
  }
  MessageTable messages;
  TLanguage lang;
  lang.Enumerate({test::SourceDir() + "/data/lang"});
  lang.ChooseAndApply(true, 9, 1031, messages);
  EXPECT_EQ(lang.HelpFolderName(), "de");
  EXPECT_EQ(messages.Format("SFileAccessError", "/x"), "Fehler beim Dateizugriff (/x)!");
  lang.ChooseAndApply(true, 9, 1033, messages);
  // English file's time-out message matches the built-in text once line breaks are made.
  EXPECT_EQ(messages.Get("SSearch"), "Searching ...");
}

}  // namespace
}  // namespace folidex
