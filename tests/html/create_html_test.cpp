// Tests of the page modes, page names and links, and of publishing real folders with the
// shipped templates.
#include "html/create_html.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/job_status.h"
#include "core/progress.h"
#include "core/scanner.h"
#include "html/html_text.h"
#include "html/page_writer.h"
#include "html_fixture.h"
#include "info/entry_info.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::PublishSetup;
using test::TempDir;
using test::TreeBuilder;

const char* kLinesTemplate =
    "<!---HEAD--->\nhead <%name%>\n<!---HEADLINES--->\nH <%name%>\n<!---VALUES--->\n"
    "V <%link%>\n<!---FOOTLINES--->\n<!---FOOTER--->\nfoot <%pages%>\n";

class CreateHtmlTest : public ::testing::Test {
 protected:
  CreateHtmlTest() : cd(base / "cd"), out(base.Mkdir("out")) {
    tpl.Write("lines.htm", kLinesTemplate);
    s.options.OneFileLayout = s.options.PrevNextLayout = s.options.RootLayout =
        s.options.OtherLayout = "lines.htm";
  }

  void Mode(bool one, bool limited, bool perDir) {
    s.options.OnePage = one;
    s.options.LimitedEntriesPerPage = limited;
    s.options.OnePagePerDir = perDir;
  }

  bool Publish(DirNode& root, const std::string& target) {
    HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr,
                    {tpl.path()}, root.Caption};
    return CreateHTML(root, target, ctx);
  }

  // The files of folder but the record of the pages written there.
  std::set<std::string> Files(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != kPageRecordName) names.insert(e.path().filename());
    return names;
  }

  PublishSetup s;
  TempDir tpl, base;
  const std::string cd;   ///< root caption of the hand-built catalogues (need not exist)
  const std::string out;  ///< beside it: links from the pages read ../cd/...
};

TEST_F(CreateHtmlTest, LimitedModePageCounts) {
  Mode(false, true, false);
  struct {
    int entries;
    std::set<std::string> pages;
  } cases[] = {
      {40, {"index.htm", "index_01.htm"}},
      {41, {"index.htm", "index_01.htm", "index_02.htm"}},
      {0, {"index.htm"}},
  };
  for (const auto& c : cases) {
    const std::string dir = base.Mkdir("out" + std::to_string(c.entries));
    TreeBuilder tree(cd);
    for (int i = 0; i < c.entries; ++i) tree.Add(tree.rootList, "f" + std::to_string(1000 + i));
    ASSERT_TRUE(Publish(*tree.root, dir + "/index.htm"));
    EXPECT_EQ(Files(dir), c.pages) << c.entries;
    if (c.entries == 40) {
      // Page 2 shows entries 21..40 with entry 20 as its block entry.
      std::string second = test::PageText(dir + "/index_01.htm");
      EXPECT_EQ(second.rfind("head f1019\r\nH f1019\r\nV <a href=\"../cd/f1020\">f1020</a>\r\n", 0),
                0u);
      EXPECT_NE(second.find("V <a href=\"../cd/f1039\">f1039</a>\r\nfoot 2\r\n"),
                std::string::npos);
    }
    if (c.entries == 0) {
      EXPECT_EQ(test::PageText(dir + "/index.htm"), "head cd\r\nH cd\r\nfoot 1\r\n");
    }
  }
}

TEST_F(CreateHtmlTest, LimitedModeNamesDirectoryPagesByPath) {
  Mode(false, true, false);
  s.options.EntriesPerPage = 2;
  TreeBuilder tree(cd);
  TEObjList* music = tree.AddDir(*tree.root, tree.rootList, "Music");
  TEObjList* rock = tree.AddDir(*tree.root->Children[0], music, "Rock");
  for (int i = 0; i < 3; ++i) tree.Add(rock, "r" + std::to_string(i));
  ASSERT_TRUE(Publish(*tree.root, out + "/index.htm"));
  EXPECT_EQ(Files(out), (std::set<std::string>{"index.htm", "music.htm", "music_rock.htm",
                                            "music_rock_01.htm"}));
}

TEST_F(CreateHtmlTest, OnePagePerDirNamesAndLinks) {
  Mode(false, false, true);
  TreeBuilder tree(cd);
  tree.Add(tree.rootList, "a.txt");
  TEObjList* music = tree.AddDir(*tree.root, tree.rootList, "Music");
  tree.Add(music, "song.mp3");
  tree.AddDir(*tree.root, tree.rootList, "Deep", false);  // below the search depth
  ASSERT_TRUE(Publish(*tree.root, out + "/index.htm"));
  EXPECT_EQ(Files(out), (std::set<std::string>{"index.htm", "music.htm"}));
  std::string rootPage = test::PageText(out + "/index.htm");
  EXPECT_NE(rootPage.find("V <a href=\"music.htm\">Music</a>\r\n"), std::string::npos);
  EXPECT_NE(rootPage.find("V <a href=\"../cd/Deep\">Deep</a>\r\n"), std::string::npos);
  // The directory pages' own entries now name their pages, and stay so.
  EXPECT_EQ(music->At(0)->LinkPath(), out + "/music.htm");
  EXPECT_EQ(tree.rootList->At(0)->LinkPath(), out + "/index.htm");

  // Numbered names.
  TempDir out2;
  s.options.CreateShortNames = true;
  music->Number = 7;
  ASSERT_TRUE(Publish(*tree.root, out2 / "index.htm"));
  EXPECT_TRUE(IsRegularFile(out2 / "7.htm"));
  EXPECT_NE(test::PageText(out2 / "index.htm").find("<a href=\"7.htm\">Music</a>"),
            std::string::npos);
}

TEST_F(CreateHtmlTest, OnePagePerDirNamesNeverCollide) {
  Mode(false, false, true);
  TreeBuilder tree(cd);
  // "index" would overwrite the main page; "Docs"/"docs" and "a_b"/"a/b" share a name.
  for (const char* name : {"index", "Docs", "docs", "a_b"}) {
    TEObjList* l = tree.AddDir(*tree.root, tree.rootList, name);
    tree.Add(l, std::string("in-") + name);
  }
  TEObjList* a = tree.AddDir(*tree.root, tree.rootList, "a");
  DirNode* aNode = tree.root->Children.back().get();
  TEObjList* ab = tree.AddDir(*aNode, a, "b");
  tree.Add(ab, "in-a-b");
  ASSERT_TRUE(Publish(*tree.root, out + "/index.htm"));
  // One page per folder, the main page among them, every one a different file.
  EXPECT_EQ(Files(out).size(), 7u);
  const std::string main = test::PageText(out + "/index.htm");
  EXPECT_EQ(main.find("in-index"), std::string::npos) << main;
  std::set<std::string> seen;
  for (const auto& f : Files(out)) seen.insert(test::PageText(out + "/" + f));
  EXPECT_EQ(seen.size(), 7u);
}

TEST_F(CreateHtmlTest, OnePageFlattensTheTree) {
  Mode(true, false, false);
  TreeBuilder tree(cd);
  tree.Add(tree.rootList, "a.txt");
  TEObjList* music = tree.AddDir(*tree.root, tree.rootList, "Music");
  tree.Add(music, "song.mp3");
  tree.AddDir(*tree.root, tree.rootList, "Deep", false);
  ASSERT_TRUE(Publish(*tree.root, out + "/index.htm"));
  EXPECT_EQ(test::PageText(out + "/index.htm"),
            "head cd\r\nH cd\r\nV <a href=\"../cd/a.txt\">a.txt</a>\r\n"
            "H Music\r\nV <a href=\"../cd/Music/song.mp3\">song.mp3</a>\r\n"
            "V <a href=\"../cd/Deep\">Deep</a>\r\nfoot \r\n");
}

// Presses Stop when the page writer has reported `after` counts; records the status.
class StopAfter : public JobObserver {
 public:
  StopAfter(const MessageTable& messages, int after) : model_(messages), after_(after) {}
  void Started(const JobStart& s) override { model_.Started(s); }
  void Item(const std::string& i) override { model_.Item(i); }
  void Counts(const JobCounts& c) override {
    model_.Counts(c);
    position = c.Entries;
    if (--after_ == 0) token.RequestStop();
  }
  void Finished(const JobTotals& t, bool s) override {
    model_.Finished(t, s);
    stopped = s;
  }
  const TJobStatus& Status() const { return model_.Status(); }
  StopToken token;
  int64_t position = -1;
  bool stopped = false;

 private:
  TJobStatusModel model_;
  int after_;
};

TEST_F(CreateHtmlTest, StopLeavesEveryPageAsItWas) {
  for (int mode = 0; mode < 3; ++mode) {
    Mode(mode == 0, mode == 1, mode == 2);
    s.options.EntriesPerPage = 5;
    TreeBuilder tree(cd);
    for (int i = 0; i < 12; ++i) tree.Add(tree.rootList, "f" + std::to_string(10 + i));
    TEObjList* sub = tree.AddDir(*tree.root, tree.rootList, "Sub");
    for (int i = 0; i < 4; ++i) tree.Add(sub, "g" + std::to_string(i));
    base.Write("out/index.htm", "old index");
    base.Write("out/index_01.htm", "old second page");
    const std::set<std::string> before = Files(out);
    for (int after : {1, 3, 14}) {
      StopAfter stop(s.messages, after);
      HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, &stop, {tpl.path()}, cd};
      ctx.stop = &stop.token;
      ctx.entryTotal = 18;
      EXPECT_FALSE(CreateHTML(*tree.root, out + "/index.htm", ctx)) << mode << " " << after;
      EXPECT_EQ(Files(out), before) << mode << " " << after;  // no page, no stage left
      EXPECT_EQ(test::ReadFile(out + "/index.htm"), "old index");
      EXPECT_EQ(test::ReadFile(out + "/index_01.htm"), "old second page");
      EXPECT_EQ(stop.Status().Action, "Ok");
      // Paged, the run refuses at once: its second page would replace a file it did
      // not write.
      if (mode != 1) EXPECT_TRUE(stop.stopped) << mode << " " << after;
    }
  }
}

TEST_F(CreateHtmlTest, StopRequestedBeforeTheRunEndsItAtOnce) {
  // Pressed just before the run began: the run must not clear it and write anyway.
  struct Recorder : JobObserver {
    std::vector<std::string> events;
    void Started(const JobStart& s) override { events.push_back("started " + std::to_string(s.Total)); }
    void Item(const std::string& i) override { events.push_back("item " + i); }
    void Finished(const JobTotals& t, bool stopped) override {
      events.push_back(std::string("finished") + (stopped ? " stopped" : "") + (t.Written ? " written" : ""));
    }
  };
  for (int mode = 0; mode < 3; ++mode) {
    Mode(mode == 0, mode == 1, mode == 2);
    TreeBuilder tree(cd);
    tree.Add(tree.rootList, "a.txt");
    tree.AddDir(*tree.root, tree.rootList, "Sub");
    const std::string folder = base.Mkdir("stopped" + std::to_string(mode));
    Recorder recorder;
    StopToken stop;
    stop.RequestStop();
    HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, &recorder,
                    {tpl.path()}, cd};
    ctx.stop = &stop;
    ctx.entryTotal = 4;
    EXPECT_FALSE(CreateHTML(*tree.root, folder + "/index.htm", ctx)) << mode;
    EXPECT_TRUE(Files(folder).empty()) << mode;  // no page, no stage
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"started 4", "finished stopped"})) << mode;
    EXPECT_TRUE(stop.StopRequested());
    EXPECT_TRUE(s.log.lines.empty());
  }
  // The same run with a token nobody pressed writes its pages.
  TreeBuilder tree(cd);
  tree.Add(tree.rootList, "a.txt");
  StopToken idle;
  HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr, {tpl.path()}, cd};
  ctx.stop = &idle;
  EXPECT_TRUE(CreateHTML(*tree.root, out + "/index.htm", ctx));
  EXPECT_TRUE(IsRegularFile(out + "/index.htm"));
}

TEST_F(CreateHtmlTest, AFailedPageLeavesEveryPageAsItWas) {
  // Per folder: the main page and the small folder's page are complete before the
  // large folder's page fails as on a full disk.
  Mode(false, false, true);
  TreeBuilder tree(cd);
  TEObjList* small = tree.AddDir(*tree.root, tree.rootList, "Small");
  tree.Add(small, "one.txt");
  TEObjList* large = tree.AddDir(*tree.root, tree.rootList, "Zlarge");
  for (int i = 0; i < 300; ++i) tree.Add(large, "file number " + std::to_string(i));
  const std::string mark(kGeneratorMeta);  // pages of an earlier run
  base.Write("out/index.htm", mark + "old index");
  base.Write("out/small.htm", mark + "old small");
  base.Write("out/zlarge.htm", mark + "old large");
  const std::set<std::string> before = Files(out);
  InjectWriteFailure(2000, kEveryFileWritten);
  EXPECT_FALSE(Publish(*tree.root, out + "/index.htm"));
  InjectWriteFailure(0, kEveryFileWritten);
  EXPECT_EQ(Files(out), before);
  EXPECT_EQ(test::ReadFile(out + "/index.htm"), mark + "old index");
  EXPECT_EQ(test::ReadFile(out + "/small.htm"), mark + "old small");
  EXPECT_EQ(test::ReadFile(out + "/zlarge.htm"), mark + "old large");
  EXPECT_TRUE(Publish(*tree.root, out + "/index.htm"));  // and all of them when it works
  EXPECT_NE(test::ReadFile(out + "/zlarge.htm").find("file number 299"), std::string::npos);
}

// A page is exactly what its template gives, a plain-text template as much as one with
// a <head>; the run tells its own pages from the user's files by the record it keeps
// beside them, so its pages are replaced by the next run and every other file is kept.
TEST_F(CreateHtmlTest, PagesHoldOnlyTheirTemplateAndAreKnownByTheRecord) {
  const std::pair<const char*, const char*> templates[] = {
      {"plain.htm",
       "<!---HEAD--->\nList of <%name%>\n<!---HEADLINES--->\n<!---VALUES--->\n<%name%>\n"
       "<!---FOOTLINES--->\n<!---FOOTER--->\nend\n"},
      {"head.htm",
       "<!---HEAD--->\n<html><head><title>x</title></head><body>\n<!---HEADLINES--->\n"
       "<!---VALUES--->\n<p><%name%></p>\n<!---FOOTLINES--->\n<!---FOOTER--->\n</body></html>\n"},
  };
  const std::pair<const char*, const char*> wanted[] = {
      {"List of cd\r\nmusic\r\nx.txt\r\nend\r\n", "List of music\r\nsong.mp3\r\nend\r\n"},
      {"<html><head><title>x</title></head><body>\r\n<p>music</p>\r\n<p>x.txt</p>\r\n</body></html>\r\n",
       "<html><head><title>x</title></head><body>\r\n<p>song.mp3</p>\r\n</body></html>\r\n"},
  };
  Mode(false, false, true);
  for (size_t t = 0; t < 2; ++t) {
    SCOPED_TRACE(templates[t].first);
    tpl.Write(templates[t].first, templates[t].second);
    s.options.RootLayout = s.options.OtherLayout = templates[t].first;
    TreeBuilder tree(cd);
    tree.Add(tree.rootList, "x.txt");
    tree.Add(tree.AddDir(*tree.root, tree.rootList, "music"), "song.mp3");
    const std::string site = base.Mkdir("site" + std::to_string(t));
    ASSERT_TRUE(Publish(*tree.root, site + "/index.htm"));
    EXPECT_EQ(test::ReadFile(site + "/index.htm"), wanted[t].first);
    EXPECT_EQ(test::ReadFile(site + "/music.htm"), wanted[t].second);
    // Published again: the pages are the program's own and are replaced in place.
    ASSERT_TRUE(Publish(*tree.root, site + "/index.htm"));
    EXPECT_EQ(Files(site), (std::set<std::string>{"index.htm", "music.htm"}));
    EXPECT_TRUE(s.log.lines.empty());
    // A one-file run in between keeps the folder's other pages known.
    Mode(true, false, false);
    s.options.OneFileLayout = templates[t].first;
    ASSERT_TRUE(Publish(*tree.root, site + "/index.htm"));
    Mode(false, false, true);
    ASSERT_TRUE(Publish(*tree.root, site + "/index.htm"));
    EXPECT_EQ(Files(site), (std::set<std::string>{"index.htm", "music.htm"}));
    EXPECT_TRUE(s.log.lines.empty()) << s.log.lines.front();
    // Once changed, even to as many bytes, a page is the user's: it is kept.
    std::string edited = test::ReadFile(site + "/music.htm");
    edited[0] = edited[0] == 'X' ? 'Y' : 'X';
    base.Write("site" + std::to_string(t) + "/music.htm", edited);
    ASSERT_TRUE(Publish(*tree.root, site + "/index.htm"));
    EXPECT_EQ(test::ReadFile(site + "/music.htm"), edited);
    EXPECT_EQ(test::ReadFile(site + "/music_2.htm"), wanted[t].second);
    ASSERT_EQ(s.log.lines.size(), 1u);
    EXPECT_EQ(s.log.lines[0], site + "/music.htm was not written by this program and is kept; "
                                     "its page gets another name.");
    s.log.lines.clear();
  }
  // A page of an earlier version carries the generator mark instead: it is ours.
  const std::string old = base.Mkdir("old");
  base.Write("old/music.htm", "<html><head>" + std::string(kGeneratorMeta) + "</head></html>");
  TreeBuilder tree(cd);
  tree.Add(tree.AddDir(*tree.root, tree.rootList, "music"), "song.mp3");
  ASSERT_TRUE(Publish(*tree.root, old + "/index.htm"));
  EXPECT_EQ(test::ReadFile(old + "/music.htm"), wanted[1].second);
  EXPECT_TRUE(s.log.lines.empty());
}

TEST_F(CreateHtmlTest, FollowUpPagesOfTheMainPageNeverReplaceFilesOfOthers) {
  // The main page's follow-up pages take its name: one that would replace a file of
  // the user's cannot be renamed alone, so the run fails and changes nothing.
  Mode(false, true, false);
  s.options.EntriesPerPage = 5;
  TreeBuilder tree(cd);
  for (int i = 0; i < 12; ++i) tree.Add(tree.rootList, "f" + std::to_string(10 + i));
  base.Write("out/index_01.htm", "mine");
  EXPECT_FALSE(Publish(*tree.root, out + "/index.htm"));
  EXPECT_EQ(Files(out), (std::set<std::string>{"index_01.htm"}));
  EXPECT_EQ(test::ReadFile(out + "/index_01.htm"), "mine");
  ASSERT_EQ(s.log.lines.size(), 1u);
  EXPECT_EQ(s.log.lines[0], out + "/index_01.htm was not written by this program and is not replaced.");
}

// A folder whose page name is taken by files of the user's under every candidate
// name ends the run with two messages instead of trying names for ever; a NUL in a
// folder's name (possible only in a loaded catalogue) never shortens a page's path.
TEST_F(CreateHtmlTest, PageNamesAreSoughtBoundedlyAndNeverHoldANul) {
  Mode(false, false, true);
  TreeBuilder tree(cd);
  tree.Add(tree.AddDir(*tree.root, tree.rootList, "sub"), "in-sub");
  base.Write("out/sub.htm", "mine");
  for (int n = 2; n <= 1001; ++n) base.Write("out/sub_" + std::to_string(n) + ".htm", "mine");
  EXPECT_FALSE(Publish(*tree.root, out + "/index.htm"));
  EXPECT_EQ(Files(out).size(), 1001u);  // the user's files, nothing else
  EXPECT_EQ(test::ReadFile(out + "/sub_1001.htm"), "mine");
  ASSERT_EQ(s.log.lines.size(), 2u);
  EXPECT_EQ(s.log.lines[0], out + "/sub.htm was not written by this program and is kept; its "
                                  "page gets another name.");
  EXPECT_EQ(s.log.lines[1], out + "/sub.htm was not written by this program and is not replaced.");

  TempDir other;
  const std::string out2 = other.Mkdir("out");
  s.log.lines.clear();
  TreeBuilder nul(cd);
  for (std::string name : {std::string("index.htm\0", 10), std::string("\0", 1)})
    nul.Add(nul.AddDir(*nul.root, nul.rootList, name), "in-" + name);
  ASSERT_TRUE(Publish(*nul.root, out2 + "/index.htm"));
  EXPECT_EQ(Files(out2), (std::set<std::string>{"index.htm", "index.htm_.htm", "_.htm"}));
  EXPECT_EQ(test::PageText(out2 + "/index.htm").find("in-index"), std::string::npos);
  EXPECT_TRUE(s.log.lines.empty());
}

TEST_F(CreateHtmlTest, EveryModeWritesTheMainPageOfAnEmptyCatalogue) {
  for (int mode = 0; mode < 3; ++mode) {
    Mode(mode == 0, mode == 1, mode == 2);
    DirNode root;  // a scan stopped before the start folder was read
    root.Caption = cd;
    const std::string target = out + "/empty" + std::to_string(mode) + ".htm";
    EXPECT_TRUE(Publish(root, target)) << mode;
    const char* want = mode == 1 ? "head \r\nH \r\nfoot 1\r\n" : "head \r\nH \r\nfoot \r\n";
    EXPECT_EQ(test::PageText(target), want) << mode;
  }
}

TEST_F(CreateHtmlTest, MissingOrBrokenTemplate) {
  TreeBuilder tree(cd);
  tree.Add(tree.rootList, "a.txt");
  s.options.OneFileLayout = "nosuch.html";
  EXPECT_FALSE(Publish(*tree.root, out + "/index.htm"));
  EXPECT_TRUE(Files(out).empty());  // nothing is written without a template
  ASSERT_EQ(s.log.lines.size(), 1u);
  EXPECT_EQ(s.log.lines[0], "File access error (" + (tpl / "nosuch.html") + ")!");

  s.log.lines.clear();
  tpl.Write("broken.htm", "<!---HEAD--->\n<!---VALUES--->\n");
  s.options.OneFileLayout = "broken.htm";
  EXPECT_FALSE(Publish(*tree.root, out + "/other.htm"));
  EXPECT_FALSE(fs::exists(out + "/other.htm"));
  ASSERT_EQ(s.log.lines.size(), 1u);
  EXPECT_NE(s.log.lines[0].find("<!---HEADLINES---> is missing"), std::string::npos);
}

// A template made for one page mode only ("page mode: ..." before its HEAD marker)
// makes the run use that mode with that template, and the run says so; without the
// line a template is used in the mode asked for.
TEST_F(CreateHtmlTest, ATemplateMadeForOneModeIsWrittenInThatMode) {
  auto declared = [](const char* mode) {
    return std::string("A template for one mode.\npage mode: ") + mode +
           "\n<!---HEAD--->\n<%name%> pages=<%pages%>\n<!---HEADLINES--->\n<!---VALUES--->\n"
           "<%name%>\n<!---FOOTLINES--->\n<!---FOOTER--->\n";
  };
  tpl.Write("one.htm", declared("One-File "));  // any case, blanks around
  tpl.Write("paged.htm", declared("paged"));
  s.options.EntriesPerPage = 1;
  struct Case {
    int mode;  // asked for: 0 one file, 1 paged, 2 per folder
    const char *main, *other;
    std::set<std::string> pages;
    const char* said;  // the template named in the message, or none
  } cases[] = {
      {1, "one.htm", "lines.htm", {"index.htm"}, "one.htm"},
      {2, "one.htm", "lines.htm", {"index.htm"}, "one.htm"},
      {0, "one.htm", "lines.htm", {"index.htm"}, nullptr},
      // The other folders' template decides when the main page's is made for any mode.
      {2, "lines.htm", "paged.htm", {"index.htm", "index_01.htm", "music.htm", "music_01.htm"},
       "paged.htm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.main) + " " + c.other + " mode " + std::to_string(c.mode));
    Mode(c.mode == 0, c.mode == 1, c.mode == 2);
    s.options.OneFileLayout = s.options.PrevNextLayout = s.options.RootLayout = c.main;
    s.options.OtherLayout = c.other;
    TreeBuilder tree(cd);
    tree.Add(tree.rootList, "x.txt");
    TEObjList* music = tree.AddDir(*tree.root, tree.rootList, "music");
    tree.Add(music, "a.mp3");
    tree.Add(music, "b.mp3");
    TempDir site;
    s.log.lines.clear();
    ASSERT_TRUE(Publish(*tree.root, site / "index.htm"));
    EXPECT_EQ(Files(site.path()), c.pages);
    if (c.said) {
      ASSERT_EQ(s.log.lines.size(), 1u);
      EXPECT_EQ(s.log.lines[0], "The template " + (tpl / c.said) + " is made for the " +
                                    (c.said == std::string("one.htm") ? "one-file" : "paged") +
                                    " page mode only; the pages are written in that mode.");
    } else {
      EXPECT_TRUE(s.log.lines.empty());
    }
    // The tags follow the mode used: a page count only in the paged mode.
    const bool paged = c.said && c.said == std::string("paged.htm");
    EXPECT_EQ(test::ReadFile(site / "index.htm").rfind(paged ? "cd pages=2\r\n" : "cd pages=\r\n", 0),
              0u) << test::ReadFile(site / "index.htm");
  }
  // A mode the program does not know makes the template unusable.
  tpl.Write("odd.htm", declared("two-column"));
  Mode(true, false, false);
  s.options.OneFileLayout = "odd.htm";
  s.log.lines.clear();
  TreeBuilder tree(cd);
  EXPECT_FALSE(Publish(*tree.root, out + "/odd.htm"));
  ASSERT_EQ(s.log.lines.size(), 1u);
  EXPECT_NE(s.log.lines[0].find("two-column"), std::string::npos) << s.log.lines[0];
}

TEST_F(CreateHtmlTest, TemplateListTakesHtmAndHtml) {
  TempDir other;
  tpl.Write("b.HTM", "");
  tpl.Write("notes.txt", "");
  other.Write("a.html", "");
  other.Write("lines.htm", "shadowed");
  EXPECT_EQ(ListTemplates({tpl.path(), other.path()}),
            (std::vector<std::string>{"a.html", "b.HTM", "lines.htm"}));
  EXPECT_EQ(FindTemplate({tpl.path(), other.path()}, "lines.htm"), tpl / "lines.htm");
  EXPECT_EQ(FindTemplate({tpl.path(), other.path()}, "a.html"), other / "a.html");
  auto shipped = ListTemplates({test::SourceDir() + "/data/templates"});
  EXPECT_NE(std::find(shipped.begin(), shipped.end(), "default.html"), shipped.end());
}

// ---------------------------------------------------------------------------
// Publishing real folders with the shipped templates.

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() + 0 && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string HtmlUnescape(std::string s) {
  const std::pair<const char*, const char*> refs[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  for (const auto& [from, to] : refs)
    for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += std::strlen(to))
      s.replace(p, std::strlen(from), to);
  return s;
}

// Every relative href and src of the page must name an existing file or folder.
void ExpectLinksResolve(const std::string& page) {
  const std::string text = test::PageText(page);
  static const std::regex kAttr("(href|src)=\"([^\"]*)\"");
  const fs::path folder = fs::path(page).parent_path();
  size_t checked = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kAttr); it != std::sregex_iterator();
       ++it) {
    std::string address = HtmlUnescape((*it)[2].str());
    if (address.empty() || address[0] == '#' || address.find("://") != std::string::npos ||
        address.rfind("mailto:", 0) == 0)
      continue;
    size_t cut = address.find_first_of("#?");
    if (cut != std::string::npos) address.erase(cut);
    const std::string path = PercentDecode(address);
    EXPECT_TRUE(fs::exists(folder / path)) << page << ": " << (*it)[0].str();
    ++checked;
  }
  EXPECT_GT(checked, 0u) << page;
}

// tidy must report no errors (warnings are allowed).
void ExpectValidHtml(const std::string& page) {
  std::string outText, errText;
  int rc = test::RunProgram({"tidy", "-q", "-e", page}, &outText, &errText);
  EXPECT_NE(rc, 2) << page << "\n" << errText;
  EXPECT_EQ(errText.find("Error:"), std::string::npos) << page << "\n" << errText;
}

bool HaveTidy() {
  std::string o, e;
  return test::RunProgram({"tidy", "-v"}, &o, &e) == 0;
}

class PublishFolderTest : public ::testing::Test {
 protected:
  PublishFolderTest() {
    s.options.Searchfiles = {"*.*"};
    s.options.OnlyDirs = false;
    s.options.Searchdepth = 99;
  }

  std::unique_ptr<DirNode> Scan(const std::string& path) {
    TEntryInfoSearch info(s.options, s.general, s.messages, s.log);
    TScanner scanner({s.session, s.options, s.general, s.messages, s.log, nullptr, &info});
    return scanner.StartSearch(path);
  }

  // Publishes root with template name in the given mode; returns the pages written.
  std::vector<std::string> Publish(DirNode& root, const std::string& name, int mode,
                                   const std::string& folder) {
    s.options.OnePage = mode == 0;
    s.options.LimitedEntriesPerPage = mode == 1;
    s.options.OnePagePerDir = mode == 2;
    s.options.EntriesPerPage = 2;
    s.options.OneFileLayout = s.options.PrevNextLayout = s.options.RootLayout =
        s.options.OtherLayout = name;
    HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr,
                    {test::SourceDir() + "/data/templates"}, root.Caption};
    EXPECT_TRUE(CreateHTML(root, folder + "/index.html", ctx)) << name << " mode " << mode;
    std::vector<std::string> pages;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".html") pages.push_back(e.path());
    return pages;
  }

  PublishSetup s;
};

TEST_F(PublishFolderTest, SampleCdWithEveryShippedTemplate) {
  if (!HaveTidy()) GTEST_SKIP() << "tidy is not installed; page validation skipped";
  const std::string sample = test::SourceDir() + "/examples/sample-cd";
  // Modes: 0 one file, 1 limited entries per page, 2 one page per directory.
  const std::pair<const char*, int> runs[] = {
      {"default.html", 0}, {"default.html", 1}, {"default.html", 2}, {"classic.html", 2},
      {"paged.html", 1},   {"music.html", 0},   {"modern.html", 0}, {"gallery.html", 0},
      {"gallery.html", 2},
  };
  for (const auto& [name, mode] : runs) {
    // A fresh scan each time: the per-directory mode leaves page addresses in the catalogue.
    auto root = Scan(sample);
    ASSERT_TRUE(root->Entries);
    TempDir out;
    auto pages = Publish(*root, name, mode, out.path());
    ASSERT_FALSE(pages.empty()) << name;
    if (mode == 0) {
      EXPECT_EQ(pages.size(), 1u) << name;
    } else {
      EXPECT_GT(pages.size(), 4u) << name << " mode " << mode;
    }
    for (const std::string& page : pages) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      ExpectValidHtml(page);
      ExpectLinksResolve(page);
      const std::string text = test::PageText(page);
      EXPECT_NE(text.find("charset=\"utf-8\""), std::string::npos);
      EXPECT_EQ(text.find("color:red"), std::string::npos) << page;
    }
    if (mode == 0 && std::string(name) == "default.html") {
      const std::string text = test::PageText(out / "index.html");
      EXPECT_NE(text.find("Caf\xC3\xA9 Lieder.txt"), std::string::npos);
      EXPECT_NE(text.find("release notes.txt"), std::string::npos);
      EXPECT_NE(text.find("Read this first"), std::string::npos);
    }
  }
  EXPECT_TRUE(s.log.lines.empty()) << s.log.lines.front();
}

// Every shipped template shows the description of every entry, files and folders,
// in every page mode.
TEST(ShippedTemplates, EveryTemplateShowsEveryDescriptionInEveryMode) {
  std::vector<std::string> names = ListTemplates({test::SourceDir() + "/data/templates"});
  ASSERT_GE(names.size(), 7u);
  for (const std::string& name : names) {
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(name + " mode " + std::to_string(mode));
      PublishSetup s;
      s.options.OnePage = mode == 0;
      s.options.LimitedEntriesPerPage = mode == 1;
      s.options.OnePagePerDir = mode == 2;
      s.options.EntriesPerPage = 2;
      s.options.OneFileLayout = s.options.PrevNextLayout = s.options.RootLayout =
          s.options.OtherLayout = name;
      TempDir base;
      const std::string cd = base.Mkdir("cd");
      TreeBuilder tree(cd);
      std::vector<std::string> wanted;
      auto describe = [&](TEObj* e, const std::string& text) {
        e->DescriptionLines = {text};
        wanted.push_back(text);
      };
      describe(tree.Add(tree.rootList, "readme.txt"), "Read me first");
      describe(tree.Add(tree.rootList, "song.mp3"), "Recorded live in Bern");
      TEObjList* sub = tree.AddDir(*tree.root, tree.rootList, "pictures");
      describe(tree.rootList->At(tree.rootList->Count() - 1), "Holiday pictures");
      describe(tree.Add(sub, "beach.jpg"), "The beach at noon");
      describe(tree.Add(sub, "notes.txt"), "What we saw");
      tree.Add(sub, "plain.txt");
      const std::string site = base.Mkdir("site");
      HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr,
                      {test::SourceDir() + "/data/templates"}, cd};
      ASSERT_TRUE(CreateHTML(*tree.root, site + "/index.html", ctx));
      std::string all;
      for (const auto& e : fs::directory_iterator(site))
        if (e.path().extension() == ".html") all += test::ReadFile(e.path());
      for (const std::string& text : wanted)
        EXPECT_NE(all.find(text), std::string::npos) << text;
    }
  }
}

TEST_F(PublishFolderTest, HostileNamesAreEscapedAndLinksWork) {
  TempDir tree;
  const std::string odd = "a<b&c\"d#e%f g?.txt";
  tree.Write(odd, "x");
  tree.Write("sub dir #1/inner & more.txt", "y");
  tree.Write("plain.txt", "z");
  for (int mode : {0, 1, 2}) {
    auto root = Scan(tree.path());
    for (size_t i = 0; i < root->Entries->Count(); ++i)
      if (root->Entries->At(i)->GetName() == "plain.txt")
        root->Entries->At(i)->DescriptionLines = {"<%include=/etc/passwd%>", "<script>x</script>"};
    TempDir out;
    for (const std::string& page : Publish(*root, "default.html", mode, out.path())) {
      SCOPED_TRACE(page);
      ExpectLinksResolve(page);
      if (HaveTidy()) ExpectValidHtml(page);
      const std::string text = test::PageText(page);
      EXPECT_EQ(text.find("root:"), std::string::npos);
      EXPECT_EQ(text.find("<script>x"), std::string::npos);
      EXPECT_EQ(text.find(odd), std::string::npos);
      if (text.find("plain.txt") != std::string::npos) {
        EXPECT_NE(text.find("&lt;%include=/etc/passwd%&gt;"), std::string::npos);
      }
      if (mode == 0) {
        EXPECT_NE(text.find(">a&lt;b&amp;c&quot;d#e%f g?.txt</a>"), std::string::npos);
      }
    }
  }
}

}  // namespace
}  // namespace folidex
