// Tests of the option sets: loading rules, the set index, storing, deleting, Save As,
// the user menu and the exit store.
#include "config/option_sets.h"

#include <gtest/gtest.h>

#include <functional>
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

// The template list the source reports. The fallback cases show that "alpha.htm", as the first
// entry, is chosen when a stored layout name and its fallback are both absent from this list.
const std::vector<std::string> kTemplates = {"alpha.htm", "default.html", "fancy.htm", "plain.htm"};

// A settings file in a fresh folder and a TOptionSets on it, recording what it reports.
class OptionSetsTest : public ::testing::Test {
 protected:
  // Writes the settings file into the temporary folder and returns its path. Each call replaces
  // the previous content.
  std::string Ini(const std::string& content) { return dir_.Write("folidex.ini", content); }
  std::string Path() const { return dir_ / "folidex.ini"; }

  // The returned TOptionSets holds callbacks that capture this fixture, so it must not outlive the
  // test. Reports arrive as "key|arg" strings. The loader records every template it is asked for,
  // reports the path "/templates/" plus the name, and fails only for the name held in unreadable_.
  TOptionSets Make() {
    TOptionSets sets(Path());
    SettingsEnvironment env;
    env.Home = dir_.path();
    sets.SetEnvironment(env);
    sets.SetCurrentItemOrder(&itemOrder_);
    sets.SetErrorSink([this](std::string_view key, std::string_view arg) {
      reports_.push_back(std::string(key) + "|" + std::string(arg));
    });
    sets.SetTemplateSource({[this] { return templates_; },
                            [this](const std::string& name, std::string& full) {
                              loaded_.push_back(name);
                              full = "/templates/" + name;
                              return name != unreadable_;
                            }});
    return sets;
  }

  TempDir dir_;
  int32_t itemOrder_ = 4;
  std::vector<std::string> reports_;
  std::vector<std::string> loaded_;
  std::vector<std::string> templates_ = kTemplates;
  std::string unreadable_;
};

// A [General] section without an [Ini] index still loads. The [Orphan] section is never offered as
// a set. Options edited before Start are replaced by the defaults, and only "default.html" is
// loaded.
TEST_F(OptionSetsTest, FileWithoutIndexGivesNoSetAndDefaultOptions) {
  Ini("[General]\r\nLogging=1\r\n[Orphan]\r\nHeader=never offered\r\n");
  TOptionSets sets = Make();
  sets.Options.Header = "changed";
  sets.Options.Searchfiles = {"left"};
  sets.Start();
  EXPECT_TRUE(sets.General.Logging);
  EXPECT_TRUE(sets.SetList().empty());
  EXPECT_EQ(sets.CurrentSet(), "");
  EXPECT_TRUE(sets.UserMenu().empty());
  EXPECT_EQ(sets.Options.Header, "Index of");
  EXPECT_FALSE(sets.Options.ReplaceANSI);
  EXPECT_TRUE(sets.Options.DeleteANSI);
  EXPECT_TRUE(sets.Options.Searchfiles.empty());
  EXPECT_EQ(sets.Options.PrevNextSeperator, "|");
  // The set's own ItemOrder default is 6, while the hooked current order is reset to 0 rather than
  // copied from it.
  EXPECT_EQ(sets.Options.ItemOrder, 6);
  EXPECT_EQ(itemOrder_, 0);
  EXPECT_EQ(sets.Options.HTMLLayout, "default.html");
  EXPECT_EQ(loaded_, (std::vector<std::string>{"default.html"}));
}

// Count=5 is honoured even with gaps. Ini2 keeps "CD=ROM" after its first "=", Ini3 is empty, Ini4
// is absent and Ini5 repeats "Web", which leaves two sets. "Gone" names no listed set, so nothing
// is current.
TEST_F(OptionSetsTest, IndexEntriesDropUpToTheFirstEqualsSign) {
  Ini("[Ini]\r\nCount=5\r\nIni1=Web\r\nIni2=Ini2=CD=ROM\r\nIni3=\r\nIni5=Web\r\nSelected=Gone\r\n");
  TOptionSets sets = Make();
  sets.GetLayoutsFromIniFile();
  // Empty and repeated entries name no further set.
  EXPECT_EQ(sets.SetList(), (std::vector<std::string>{"CD=ROM", "Web"}));
  EXPECT_EQ(sets.CurrentSet(), "");
  for (const auto& item : sets.UserMenu()) EXPECT_FALSE(item.Checked) << item.Caption;
}

// The menu sorts names without regard to case, as "charlie" at index 2 shows. Shortcuts run
// through the digits and then the letters: index 0 gets "0", index 9 gets "9", index 10 gets "A"
// and index 11 gets "B".
TEST_F(OptionSetsTest, UserMenuShortcutsFollowTheSortedNames) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("Set " + std::string(1, char('a' + i % 26)) + std::to_string(i));
  // 12 sets written in scrambled order, mixed case.
  std::string content = "[Ini]\r\nCount=12\r\nSelected=gamma\r\n";
  const char* twelve[] = {"kilo", "Alpha", "gamma", "Delta", "bravo", "Echo",
                          "lima", "foxtrot", "Hotel", "india", "Juliet", "charlie"};
  for (int i = 0; i < 12; ++i) content += "Ini" + std::to_string(i + 1) + "=" + twelve[i] + "\r\n";
  Ini(content);
  TOptionSets sets = Make();
  sets.GetLayoutsFromIniFile();
  const auto& menu = sets.UserMenu();
  ASSERT_EQ(menu.size(), 12u);
  EXPECT_EQ(menu[0].Caption, "Alpha");
  EXPECT_EQ(menu[0].ShortCut, "Shift+Ctrl+0");
  EXPECT_EQ(menu[2].Caption, "charlie");
  EXPECT_EQ(menu[10].ShortCut, "Shift+Ctrl+A");
  EXPECT_EQ(menu[11].Caption, "lima");
  EXPECT_EQ(menu[11].ShortCut, "Shift+Ctrl+B");
  // Exactly one entry, the selected "gamma", carries the check mark.
  for (const auto& item : menu) EXPECT_EQ(item.Checked, item.Caption == "gamma") << item.Caption;

  std::vector<std::string> many;
  // Zero padding makes the sorted order match the numbers, so entry i is "S" followed by i.
  for (int i = 0; i < 40; ++i) many.push_back("S" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  auto big = BuildUserMenu(many, "S39");
  // 10 digits plus 26 letters give 36 shortcuts, so index 35 ends at Z and index 36 onward gets
  // none.
  EXPECT_EQ(big[35].ShortCut, "Shift+Ctrl+Z");
  EXPECT_EQ(big[36].ShortCut, "");
  EXPECT_TRUE(big[39].Checked);
}

// The rules checked below: DeleteANSI beats ReplaceANSI, and DeleteANSI=0 turns ReplaceANSI on
// even when that key is missing. OnePagePerDir or LimitedEntriesPerPage beats OnePage, and with
// all three off, OnePage is chosen. Numbers are trimmed, and unparsable or out-of-range values
// fall back or are clamped. ReplaceChar keeps only its first character, taking a multi-byte
// sequence as one character, and becomes "." when empty.
TEST_F(OptionSetsTest, LoadingRulesForExclusionsAndOddValues) {
  struct {
    const char* body;
    std::function<void(const OptionSet&)> check;
  } cases[] = {
      {"ReplaceANSI=1\r\nDeleteANSI=1\r\n", [](const OptionSet& o) { EXPECT_FALSE(o.ReplaceANSI); EXPECT_TRUE(o.DeleteANSI); }},
      {"ReplaceANSI=1\r\nDeleteANSI=0\r\n", [](const OptionSet& o) { EXPECT_TRUE(o.ReplaceANSI); EXPECT_FALSE(o.DeleteANSI); }},
      {"DeleteANSI=0\r\n", [](const OptionSet& o) { EXPECT_TRUE(o.ReplaceANSI); EXPECT_FALSE(o.DeleteANSI); }},
      {"OnePage=1\r\nOnePagePerDir=1\r\n", [](const OptionSet& o) { EXPECT_FALSE(o.OnePage); EXPECT_FALSE(o.LimitedEntriesPerPage); EXPECT_TRUE(o.OnePagePerDir); }},
      {"OnePage=1\r\nLimitedEntriesPerPage=1\r\n", [](const OptionSet& o) { EXPECT_FALSE(o.OnePage); EXPECT_TRUE(o.LimitedEntriesPerPage); EXPECT_FALSE(o.OnePagePerDir); }},
      {"OnePage=0\r\nLimitedEntriesPerPage=0\r\nOnePagePerDir=0\r\n", [](const OptionSet& o) { EXPECT_TRUE(o.OnePage); EXPECT_FALSE(o.OnePagePerDir); }},
      {"Searchdepth=deep\r\n", [](const OptionSet& o) { EXPECT_EQ(o.Searchdepth, 1); }},
      {"Searchdepth= 7 \r\n", [](const OptionSet& o) { EXPECT_EQ(o.Searchdepth, 7); }},
      {"Searchdepth=0\r\nEntriesPerPage=0\r\nPicture-X-Res=100000\r\nItemOrder=-1\r\n", [](const OptionSet& o) {
         // Zero depth and zero entries per page both become 1. 100000 for Picture-X-Res loads as
         // 150, and a negative ItemOrder loads as 0.
         EXPECT_EQ(o.Searchdepth, 1); EXPECT_EQ(o.EntriesPerPage, 1); EXPECT_EQ(o.PictureXRes, 150); EXPECT_EQ(o.ItemOrder, 0); }},
      {"ReplaceChar=\r\n", [](const OptionSet& o) { EXPECT_EQ(o.ReplaceChar, "."); }},
      {"ReplaceChar=#!\r\n", [](const OptionSet& o) { EXPECT_EQ(o.ReplaceChar, "#"); }},
      {"ReplaceChar=\xC2\xB7\r\n", [](const OptionSet& o) { EXPECT_EQ(o.ReplaceChar, "\xC2\xB7"); }},
      {"ReplaceChar=\xC2\xA7x\r\n", [](const OptionSet& o) { EXPECT_EQ(o.ReplaceChar, "\xC2\xA7"); }},
      {"PrevNextSeperator= | \r\n", [](const OptionSet& o) { EXPECT_EQ(o.PrevNextSeperator, "|"); }},
      {"EntriesPerPage=twenty\r\nThumbnailBackground=0xFF8000\r\n", [](const OptionSet& o) {
         // An unparsable EntriesPerPage gives 20. A "0x" hex colour is read as a number.
         EXPECT_EQ(o.EntriesPerPage, 20); EXPECT_EQ(o.ThumbnailBackground, 0xFF8000); }},
      {"NoBorder=1\r\nNoBackground=0\r\n", [](const OptionSet& o) { EXPECT_TRUE(o.NoBorder); EXPECT_FALSE(o.NoBackground); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The index names "S" but the section is written "[s]", so each case also shows that section
    // lookup ignores case.
    Ini(std::string("[Ini]\r\nCount=1\r\nIni1=S\r\nSelected=S\r\n[s]\r\n") + c.body);
    TOptionSets sets = Make();
    sets.Start();
    ASSERT_EQ(sets.CurrentSet(), "S");
    c.check(sets.Options);
  }
}

// A missing OneFileLayout or PrevNextLayout falls back to the resolved HTMLLayout. A missing
// RootLayout, or a missing HTMLLayout, falls back to the first listed template. Names must match
// the list exactly, including case. Keys that are absent from the section yield "default.html".
TEST_F(OptionSetsTest, TemplateNamesFallBack) {
  struct {
    const char* name;
    std::string stored;
    const char *html, *oneFile, *prevNext, *root, *other;
  } cases[] = {
      {"all present", "HTMLLayout=fancy.htm\r\nOneFileLayout=plain.htm\r\nPrevNextLayout=alpha.htm\r\nRootLayout=plain.htm\r\nOtherLayout=fancy.htm\r\n",
       "fancy.htm", "plain.htm", "alpha.htm", "plain.htm", "fancy.htm"},
      {"one-file template deleted", "HTMLLayout=fancy.htm\r\nOneFileLayout=gone.htm\r\nPrevNextLayout=gone.htm\r\nRootLayout=gone.htm\r\nOtherLayout=plain.htm\r\n",
       "fancy.htm", "fancy.htm", "fancy.htm", "alpha.htm", "plain.htm"},
      {"HTMLLayout deleted too", "HTMLLayout=gone.htm\r\nOneFileLayout=gone2.htm\r\nPrevNextLayout=gone.htm\r\nRootLayout=gone.htm\r\nOtherLayout=gone.htm\r\n",
       "alpha.htm", "alpha.htm", "alpha.htm", "alpha.htm", "alpha.htm"},
      {"names compare with case", "HTMLLayout=Fancy.htm\r\nOneFileLayout=PLAIN.HTM\r\nPrevNextLayout=x\r\nRootLayout=fancy.htm\r\nOtherLayout=y\r\n",
       "alpha.htm", "alpha.htm", "alpha.htm", "fancy.htm", "alpha.htm"},
      {"missing keys name default.html", "HTMLLayout=fancy.htm\r\n",
       "fancy.htm", "default.html", "default.html", "default.html", "default.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The section header matches the index spelling here, so only the template rules vary between
    // cases.
    Ini("[Ini]\r\nCount=1\r\nIni1=S\r\nSelected=S\r\n[S]\r\n" + c.stored);
    TOptionSets sets = Make();
    sets.Start();
    EXPECT_EQ(sets.Options.HTMLLayout, c.html);
    EXPECT_EQ(sets.Options.OneFileLayout, c.oneFile);
    EXPECT_EQ(sets.Options.PrevNextLayout, c.prevNext);
    EXPECT_EQ(sets.Options.RootLayout, c.root);
    EXPECT_EQ(sets.Options.OtherLayout, c.other);
  }
  // No templates to be found: the stored names stay, so the next store loses nothing.
  templates_.clear();
  // With an empty template list no fallback is possible, and the stored names "x.htm" and "y.htm"
  // are kept as they are.
  Ini("[Ini]\r\nCount=1\r\nIni1=S\r\nSelected=S\r\n[S]\r\nHTMLLayout=x.htm\r\nRootLayout=y.htm\r\n");
  TOptionSets sets = Make();
  sets.Start();
  EXPECT_EQ(sets.Options.HTMLLayout, "x.htm");
  EXPECT_EQ(sets.Options.RootLayout, "y.htm");
}

// A template that cannot be read is reported with its full path, and the remaining keys of the set
// are still applied.
TEST_F(OptionSetsTest, UnreadableTemplateIsReportedAndTheSetStillLoads) {
  Ini("[Ini]\r\nCount=1\r\nIni1=S\r\nSelected=S\r\n[S]\r\nHTMLLayout=fancy.htm\r\nHeader=Still here\r\n");
  unreadable_ = "fancy.htm";
  TOptionSets sets = Make();
  sets.Start();
  EXPECT_EQ(reports_, (std::vector<std::string>{"SFileAccessError|/templates/fancy.htm"}));
  EXPECT_EQ(sets.Options.Header, "Still here");
}

// Three sets indexed out of order with B selected. The confirm callback decides whether Delete
// acts, and a refusal changes neither the list nor the file.
TEST_F(OptionSetsTest, DeletingTheCurrentSetRewritesTheIndex) {
  Ini("[General]\r\nLogging=1\r\n\r\n[Ini]\r\nCount=3\r\nIni1=C\r\nIni2=B\r\nIni3=A\r\nSelected=B\r\n\r\n"
      "[A]\r\nHeader=Set A\r\nSearchfilesCount=1\r\nSearchfiles0=*.a\r\n\r\n"
      "[B]\r\nHeader=Set B\r\n\r\n[C]\r\nHeader=Set C\r\n");
  TOptionSets sets = Make();
  sets.Start();
  ASSERT_EQ(sets.CurrentSet(), "B");
  EXPECT_FALSE(sets.Delete([] { return false; }));
  EXPECT_EQ(sets.SetList().size(), 3u);

  ASSERT_TRUE(sets.Delete([] { return true; }));
  // Deleting the current set makes the first remaining name in sorted order current and loads its
  // options, including its Searchfiles list.
  EXPECT_EQ(sets.CurrentSet(), "A");
  EXPECT_EQ(sets.SetList(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(sets.Options.Header, "Set A");
  EXPECT_EQ(sets.Options.Searchfiles, (std::vector<std::string>{"*.a"}));
  ASSERT_EQ(sets.UserMenu().size(), 2u);
  EXPECT_TRUE(sets.UserMenu()[0].Checked);

  // The file is rewritten with a compacted index, so the old Ini3 key is gone. B's section is
  // removed, while the other sections and [General] survive.
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("Ini", "Count", 0), 2);
  EXPECT_EQ(ini.ReadString("Ini", "Ini1", ""), "A");
  EXPECT_EQ(ini.ReadString("Ini", "Ini2", ""), "C");
  EXPECT_FALSE(ini.ValueExists("Ini", "Ini3"));
  EXPECT_EQ(ini.ReadString("Ini", "Selected", ""), "A");
  EXPECT_FALSE(ini.SectionExists("B"));
  EXPECT_EQ(ini.ReadString("C", "Header", ""), "Set C");
  EXPECT_TRUE(ini.ReadBool("General", "Logging", false));

  // Deleting the rest leaves no set current.
  ASSERT_TRUE(sets.Delete([] { return true; }));
  ASSERT_TRUE(sets.Delete([] { return true; }));
  EXPECT_EQ(sets.CurrentSet(), "");
  // With no set current, Delete returns false even when confirmed, and the index is left with
  // Count=0.
  EXPECT_FALSE(sets.Delete([] { return true; }));
  EXPECT_EQ(TIniFile(Path()).ReadInteger("Ini", "Count", -1), 0);
}

// Saving two Searchfiles entries over five leaves the stale Searchfiles4 key in the file. Reading
// relies on the stored count, so the reload gives only two entries.
TEST_F(OptionSetsTest, ShrunkenListLeavesOldKeysButReadsTheCount) {
  Ini("[Ini]\r\nCount=1\r\nIni1=Web\r\nSelected=Web\r\n[Web]\r\nSearchfilesCount=5\r\n"
      "Searchfiles0=*.a\r\nSearchfiles1=*.b\r\nSearchfiles2=*.c\r\nSearchfiles3=*.d\r\nSearchfiles4=*.e\r\n");
  TOptionSets sets = Make();
  sets.Start();
  ASSERT_EQ(sets.Options.Searchfiles.size(), 5u);
  sets.Options.Searchfiles = {"*.htm", "*.jpg"};
  ASSERT_TRUE(sets.Save());
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Web", "Searchfiles4", ""), "*.e");
  EXPECT_EQ(ini.ReadInteger("Ini", "Count", 0), 1);
  TOptionSets again = Make();
  again.Start();
  EXPECT_EQ(again.Options.Searchfiles, (std::vector<std::string>{"*.htm", "*.jpg"}));
}

// SaveAs hands the callback a proposed name and acts on its answer. No answer means Cancelled.
// Reserved section names, in any case, and names containing "=", "[" or "]" are rejected. Neither
// outcome touches the file, which stays byte-identical.
TEST_F(OptionSetsTest, SaveAsNamesAndCancel) {
  const std::string original =
      "[Ini]\r\nCount=2\r\nIni1=Web\r\nIni2=CD\r\nSelected=CD\r\n[CD]\r\nHeader=CD\r\n[Web]\r\nHeader=Web\r\n";
  Ini(original);
  TOptionSets sets = Make();
  sets.Start();
  std::string proposed;
  // Builds a callback that records the proposed name into `proposed`, which is captured by
  // reference, and returns the fixed answer.
  auto answer = [&](std::optional<std::string> a) {
    return [&proposed, a](const std::string& p) {
      proposed = p;
      return a;
    };
  };

  EXPECT_EQ(sets.SaveAs(answer(std::nullopt)), TSaveAsResult::Cancelled);
  EXPECT_EQ(proposed, "New Configuration");
  for (const char* bad : {"General", "ini", "a=b", "x]y", "[x"})
    EXPECT_EQ(sets.SaveAs(answer(std::string(bad))), TSaveAsResult::InvalidName) << bad;
  EXPECT_EQ(ReadFile(Path()), original);

  // An existing name: stored under it, the index unchanged.
  sets.Options.Header = "Overwritten";
  // Saving under an existing name rewrites that set's section only and leaves the index count and
  // the other sections unchanged.
  ASSERT_EQ(sets.SaveAs(answer(std::string("Web"))), TSaveAsResult::Saved);
  EXPECT_EQ(sets.CurrentSet(), "Web");
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadInteger("Ini", "Count", 0), 2);
  EXPECT_EQ(ini.ReadString("Web", "Header", ""), "Overwritten");
  EXPECT_EQ(ini.ReadString("CD", "Header", ""), "CD");

  // The same name in other case is the same set.
  ASSERT_EQ(sets.SaveAs(answer(std::string("  cd "))), TSaveAsResult::Saved);
  EXPECT_EQ(sets.CurrentSet(), "CD");
  EXPECT_EQ(sets.SetList(), (std::vector<std::string>{"CD", "Web"}));

  // A new name joins the index, the list and the menu, checked.
  ASSERT_EQ(sets.SaveAs(answer(std::string("Backup"))), TSaveAsResult::Saved);
  EXPECT_EQ(sets.SetList(), (std::vector<std::string>{"Backup", "CD", "Web"}));
  EXPECT_TRUE(sets.UserMenu()[0].Checked);
  TIniFile after(Path());
  EXPECT_EQ(after.ReadInteger("Ini", "Count", 0), 3);
  EXPECT_EQ(after.ReadString("Ini", "Ini3", ""), "Backup");
}

// Once a write failure is injected, a store returns false and reports SUnableToWrite with the file
// path. The file, including its comment line, stays byte-identical.
TEST_F(OptionSetsTest, FailedStoreLeavesTheFileAndTheStateAsTheyWere) {
  const std::string original =
      "; hand-written\r\n[Ini]\r\nCount=2\r\nIni1=A\r\nIni2=B\r\nSelected=A\r\n[A]\r\nHeader=A\r\n[B]\r\nHeader=B\r\n";
  Ini(original);
  TOptionSets sets = Make();
  sets.Start();
  sets.Options.Header = "new";
  InjectWriteFailure(40);
  EXPECT_FALSE(sets.AddToIniFile("A"));
  EXPECT_EQ(ReadFile(Path()), original);
  EXPECT_EQ(reports_, (std::vector<std::string>{"SUnableToWrite|" + Path()}));

  InjectWriteFailure(10);
  // SaveAs returns WriteFailed and Delete returns false. Neither changes the file, the current set
  // or the list.
  EXPECT_EQ(sets.SaveAs([](const std::string&) { return std::optional<std::string>("Z"); }),
            TSaveAsResult::WriteFailed);
  InjectWriteFailure(10);
  EXPECT_FALSE(sets.Delete([] { return true; }));
  EXPECT_EQ(ReadFile(Path()), original);
  EXPECT_EQ(sets.CurrentSet(), "A");
  EXPECT_EQ(sets.SetList(), (std::vector<std::string>{"A", "B"}));
}

// An unknown name is refused. Choosing B loads its options, resets the hooked item order from 5 to
// 0 and moves the check mark from A to B.
TEST_F(OptionSetsTest, ChoosingASetLoadsItAndMovesTheCheckMark) {
  Ini("[Ini]\r\nCount=2\r\nIni1=A\r\nIni2=B\r\nSelected=A\r\n[A]\r\nHeader=A\r\n[B]\r\nHeader=B\r\nItemOrder=3\r\n");
  TOptionSets sets = Make();
  sets.Start();
  itemOrder_ = 5;
  EXPECT_FALSE(sets.ChooseSet("Missing"));
  ASSERT_TRUE(sets.ChooseSet("B"));
  EXPECT_EQ(sets.Options.Header, "B");
  EXPECT_EQ(sets.Options.ItemOrder, 3);
  EXPECT_EQ(itemOrder_, 0);
  EXPECT_FALSE(sets.UserMenu()[0].Checked);
  EXPECT_TRUE(sets.UserMenu()[1].Checked);
  // Choosing a set does not by itself change Selected in the file. This explicit write stores it.
  ASSERT_TRUE(sets.WriteSelectedIniToIniFile());
  EXPECT_EQ(TIniFile(Path()).ReadString("Ini", "Selected", ""), "B");
}

TEST_F(OptionSetsTest, ExitStoreKeepsEverySetsOptionsAfterABatchSet) {
  Ini("[Ini]\r\nCount=2\r\nIni1=Home\r\nIni2=Batch\r\nSelected=Home\r\n"
      "[Home]\r\nHeader=Home header\r\n[Batch]\r\nHeader=Batch header\r\n");
  TOptionSets sets = Make();
  sets.Start();
  // Loads another set's options without making it current.
  sets.ReadFromIniFile("Batch");  // /ini:Batch
  EXPECT_EQ(sets.CurrentSet(), "Home");
  EXPECT_EQ(sets.Options.Header, "Batch header");
  sets.General.Width = 999;
  // The exit store writes [General] and keeps Selected as "Home". It does not store the batch
  // set's options into Home's section.
  ASSERT_TRUE(sets.StoreAtExit());
  TIniFile ini(Path());
  EXPECT_EQ(ini.ReadString("Home", "Header", ""), "Home header");
  EXPECT_EQ(ini.ReadString("Ini", "Selected", ""), "Home");
  EXPECT_EQ(ini.ReadInteger("General", "Width", 0), 999);

  // Without a batch set the current set's options are stored.
  TOptionSets normal = Make();
  normal.Start();
  normal.Options.Header = "Edited";
  ASSERT_TRUE(normal.StoreAtExit());
  EXPECT_EQ(TIniFile(Path()).ReadString("Home", "Header", ""), "Edited");

  // AutoSave off: nothing is written.
  normal.General.AutoSave = false;
  normal.Options.Header = "Not stored";
  // With AutoSave off the exit store returns false and writes nothing.
  EXPECT_FALSE(normal.StoreAtExit());
  EXPECT_EQ(TIniFile(Path()).ReadString("Home", "Header", ""), "Edited");
}

// Starting without any settings file, the exit store creates a single set named "Default" and
// selects it.
TEST_F(OptionSetsTest, FirstRunStoresASetNamedDefault) {
  TOptionSets sets = Make();
  sets.Start();
  sets.Options.Header = "Mine";
  ASSERT_TRUE(sets.StoreAtExit());
  TOptionSets next = Make();
  next.Start();
  EXPECT_EQ(next.CurrentSet(), "Default");
  EXPECT_EQ(next.SetList(), (std::vector<std::string>{"Default"}));
  EXPECT_EQ(next.Options.Header, "Mine");
}

// Every field with a value away from its default; a store and a load give it back.
struct OptionField {
  const char* name;
  std::function<void(OptionSet&)> set;
  std::function<bool(const OptionSet&, const OptionSet&)> same;
};

// #field turns the member name into the label, and both lambdas name the same member.
#define OF(field, value) \
  OptionField { #field, [](OptionSet& o) { o.field = value; }, \
                [](const OptionSet& a, const OptionSet& b) { return a.field == b.field; } }

TEST_F(OptionSetsTest, EveryFieldSurvivesStoreAndLoad) {
  // The values probe quoting, markup, a multi-byte ReplaceChar, an empty list entry, padded
  // entries, and numbers at the bounds that the loading rules clamp to. The page-mode flags are
  // set together in a combination that survives the exclusion rules.
  const std::vector<OptionField> fields = {
      OF(Header, "My 'CD' \"collection\""), OF(ReplaceChar, std::string("\xC2\xA7")), OF(Searchdepth, 99),
      OF(FileExtension, "nfo"), OF(PrevNextStart, "<b><a href=\"<%prev%>\">back</a></b>"),
      OF(PrevNextSeperator, "&middot;"), OF(PrevNextEnd, "'next'"), OF(HTMLLayout, "fancy.htm"),
      OF(OneFileLayout, "plain.htm"), OF(PrevNextLayout, "alpha.htm"), OF(RootLayout, "plain.htm"),
      OF(OtherLayout, "fancy.htm"), OF(PictureXRes, 150), OF(PictureYRes, 8), OF(PictureBorder, 14),
      OF(JPEGPerformance, 1), OF(JPEGCompressionQuality, 100), OF(GIFTransparentColor, 0x00FF00FF),
      OF(RemoveNoLetterLinesCount, 99), OF(EntriesPerPage, 1), OF(MinimalFileSize, 100),
      OF(ThumbnailBackground, 0x00C0FFEE), OF(Resampling, 1), OF(ItemOrder, 5),
      OF(JPEGProgressiveEncoding, true), OF(JPEGGrayscale, true), OF(GIFInterlaced, true),
      OF(GIFTransparent, false), OF(OnlyDirs, false), OF(Description, false), OF(ReplaceANSI, true),
      OF(RemoveBlankLines, false), OF(DeleteANSI, false), OF(RemoveNoLetterLines, false),
      OF(FileNameSearch, true), OF(UseUpperLeftCorner, false), OF(NoBorder, true),
      OF(NoBackground, true), OF(OnePage, false), OF(LimitedEntriesPerPage, false),
      OF(OnePagePerDir, true), OF(CreateShortNames, true),
      OF(SearchDescription, (std::vector<std::string>{"file_id.diz", "", "readme.txt"})),
      OF(LinkFiles, (std::vector<std::string>{"*.htm", "*.pdf"})),
      OF(Searchfiles, (std::vector<std::string>{"*.*", " padded "})), OF(RawHTMLDescriptions, true),
  };
  // A default-constructed set supplies the defaults each field must differ from.
  const OptionSet defaults;
  TOptionSets sets = Make();
  sets.Start();
  for (const auto& f : fields) {
    f.set(sets.Options);
    // LimitedEntriesPerPage is false in the default and in the one-per-directory mode
    // chosen here; its other value is covered by the page-mode loading cases.
    if (std::string(f.name) != "LimitedEntriesPerPage") {
      EXPECT_FALSE(f.same(sets.Options, defaults)) << f.name << " is not set away from its default";
    }
  }
  // Stored under a new name, which also creates the index, because the test started without a
  // file.
  ASSERT_TRUE(sets.AddToIniFile("Everything"));

  TOptionSets other = Make();
  other.Start();
  ASSERT_EQ(other.SetList(), (std::vector<std::string>{"Everything"}));
  ASSERT_TRUE(other.ChooseSet("Everything"));
  // Each field is compared between the edited set and the freshly loaded one.
  for (const auto& f : fields) EXPECT_TRUE(f.same(sets.Options, other.Options)) << f.name;
}

}  // namespace
}  // namespace folidex
