// The text listing, the files.bbs export and the Save command.
#include "app/exports.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "catalogue/catalogue_file.h"
#include "app/save_command.h"
#include "app/batch_run.h"
#include "app/catalogue_run.h"
#include "core/progress.h"
#include "core/session.h"
#include "core/tree_builder.h"
#include "config/option_sets.h"
#include "core/error_log.h"
#include "core/progress.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/description.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

// root /x/cd: a.txt (10 bytes) and sub (level 2) holding f.txt; sub/deep below the depth.
struct ListingTree {
  // Builds two lists. The start list for /x/cd is at level 1 with size 30; sub's list is at level
  // 2 with size 20 and hangs below it. Because sub is added to the start list before a.txt, the
  // listing prints sub first, and At(1) of the start list is sub's entry.
  ListingTree() {
    cat.StartPath = "/x/cd";
    cat.Root = std::make_unique<DirNode>();
    cat.Root->Caption = "/x/cd";
    // The start list has no parent, so it is the top of the tree; its own entry, At(0), is the
    // directory /x/cd itself.
    root = List(*cat.Root, "/x/cd/", nullptr, 1, 30);
    DirNode* subNode = cat.Root->AddChild("sub");
    Add(root, "sub", 20, true);
    a = Add(root, "a.txt", 10);
    sub = List(*subNode, "/x/cd/sub/", root, 2, 20);
    f = Add(sub, "f.txt", 20);
    // deep is an entry in sub's list, and its DirNode gets no Entries of its own; the expected
    // listings print no line for it.
    Add(sub, "deep", 0, true);
    subNode->AddChild("deep");
  }
  // Gives the node a fresh entry list whose first entry stands for the directory itself (path,
  // level, size). It returns the list TListBuilder::Open makes from it, linked to the parent list.
  TEObjList* List(DirNode& node, const std::string& path, TEObjList* parent, int level,
                  int64_t size) {
    node.Entries = std::make_unique<TEObjList>();
    auto own = std::make_unique<TEObj>();
    own->SetPath(path);
    own->IsDirectory = true;
    own->Level = level;
    own->Size = size;
    return &TListBuilder::Open(*node.Entries, parent, std::move(own)).List();
  }
  // Appends a named entry through TListBuilder and returns it, so tests can later set its
  // descriptions, kind or tag data.
  TEObj* Add(TEObjList* L, const std::string& name, int64_t size, bool dir = false) {
    TEObj& e = TListBuilder(*L).AddNamed(name);
    e.Size = size;
    e.IsDirectory = dir;
    return &e;
  }
  Catalogue cat;
  // root and sub point into the lists reached through cat.Root; a and f point at entries inside
  // those lists.
  TEObjList *root, *sub;
  TEObj *a, *f;
};

TEST(TextListing, IndentsDirectoriesFilesAndInformationLines) {
  ListingTree t;
  std::string out;
  // Each tree depth adds four blanks, and a blank line follows each directory's line. With size
  // format 0 the sizes are bare digits.
  AppendTextListing(*t.cat.Root, 0, out);
  EXPECT_EQ(out,
            "cd [30 Byte]\r\n"
            "\r\n"
            "    sub [20 Byte]\r\n"
            "\r\n"
            "        f.txt [20 Byte]\r\n"
            "\r\n"
            "    a.txt [10 Byte]\r\n");

  // Information lines stand two blanks further in than their file; an MP3's come from
  // its tag; the size format applies.
  t.a->DescriptionLines = {"First line", "Second line"};
  // An audio entry with MPEGInfo gets three lines from its tag. Fields left unset show as 0kbps,
  // Layer Unknown and 0Hz.
  t.f->Kind = TEntryKind::kAudio;
  t.f->MPEGInfo = std::make_unique<TMPEGData>();
  t.f->MPEGInfo->Artist = "Band";
  t.f->MPEGInfo->Title = "Song";
  t.f->MPEGInfo->Comment = "?";
  // 75 seconds is 1 minute 15, hence the expected "75 sec / 01:15 min".
  t.f->MPEGInfo->Duration = 75;
  t.f->Size = 1234567;
  out.clear();
  // Size format 1 groups thousands with dots: 1234567 becomes 1.234.567.
  AppendTextListing(*t.cat.Root, 1, out);
  EXPECT_EQ(out,
            "cd [30 Byte]\r\n"
            "\r\n"
            "    sub [20 Byte]\r\n"
            "\r\n"
            "        f.txt [1.234.567 Byte]\r\n"
            "          Band - Song (, )\r\n"
            "          0kbps MPEG  Layer Unknown (Stereo, 0Hz)\r\n"
            "          75 sec / 01:15 min\r\n"
            "\r\n"
            "    a.txt [10 Byte]\r\n"
            "      First line\r\n"
            "      Second line\r\n");
}

// The indentation follows the place in the tree, whatever level an entry claims (a
// level of 2^31 would ask for 4 GiB of blanks); the listing is written as it is made,
// and a stop leaves an old file as it was and no temporary beside it.
TEST(TextListing, IndentsByTheTreeAndStopsWithoutATrace) {
  ListingTree t;
  // At(0) is each list's own directory entry. Both get extreme levels, yet the expected
  // indentation stays 4 and 8 blanks.
  t.cat.Root->Entries->At(0)->Level = INT32_MAX;
  t.sub->At(0)->Level = INT32_MIN;
  std::string out;
  AppendTextListing(*t.cat.Root, 0, out);
  // rfind with position 0 tests that the output starts with this text.
  EXPECT_EQ(out.rfind("cd [30 Byte]\r\n\r\n    sub [20 Byte]\r\n\r\n        f.txt", 0), 0u) << out;

  TempDir tmp;
  MessageTable messages;
  RecordingErrorLog log;
  const std::string path = tmp.Write("list.txt", "old listing");
  StopToken stop;
  // The stop is requested before the save starts, so nothing may reach the file.
  stop.RequestStop();
  // A stopped save returns false and logs nothing; the old content stays.
  EXPECT_FALSE(SaveTextListing(*t.cat.Root, 0, path, messages, log, &stop));
  EXPECT_EQ(ReadFile(path), "old listing");
  EXPECT_TRUE(log.lines.empty());
  ASSERT_TRUE(SaveTextListing(*t.cat.Root, 0, path, messages, log));
  EXPECT_EQ(ReadFile(path).substr(0, 12), "cd [30 Byte]");
  size_t files = 0;
  // Counts every entry in the folder; exactly one means no temporary file was left beside
  // list.txt.
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) files += e.exists();
  EXPECT_EQ(files, 1u);
}

TEST(FilesBBSExport, WritesFilesBbsBesideTheChosenFileKeepingItsOtherEntries) {
  TempDir tmp;
  tmp.Write("out/files.bbs", "other.zip    Kept description\r\n"
                             "a.txt        Old text of a\r\n");
  ListingTree t;
  t.a->DescriptionLines = {"New text of a", "second line"};
  t.root->At(1)->DescriptionLines = {"The sub folder"};  // sub's entry in the start list
  t.f->DescriptionLines = {"Deeper: never exported"};
  TCodePages pages("CP437", "CP1252");
  MessageTable messages;
  RecordingErrorLog log;
  // The start list is passed, so only its entries are exported.
  ASSERT_TRUE(ExportFilesBBS(*t.root, tmp / "out/list.bbs", false, false, pages, messages, log));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(ReadFile(tmp / "out/list.bbs"), "");  // the chosen name is not used

  // The result is read back with the same code pages. other.zip's line survives, a.txt gets both
  // new lines, and sub gets its folder text.
  TFilesBBS bbs({pages, log, messages});
  ASSERT_TRUE(bbs.Open(tmp / "out", false, false));
  std::vector<std::string> lines;
  ASSERT_TRUE(bbs.GetDescription("other.zip", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"Kept description"}));
  ASSERT_TRUE(bbs.GetDescription("a.txt", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"New text of a", "second line"}));
  ASSERT_TRUE(bbs.GetDescription("sub", lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"The sub folder"}));
  EXPECT_FALSE(bbs.GetDescription("f.txt", lines));
  EXPECT_FALSE(bbs.GetDescription("cd", lines));  // the start directory's own entry
}

TEST(FilesBBSExport, KeepsTheFilesOwnBytesAndRefusesWhatItCannotWriteSafely) {
  TCodePages pages("CP437", "CP1252");
  MessageTable messages;
  ListingTree t;
  t.a->DescriptionLines = {"New text of a"};
  // LF line ends, a lone CR inside a line, CP1252 bytes: only a.txt's entry changes.
  const std::string own = "other.zip    Kept \xE9\rstill kept\n"
                          "a.txt        Old text of a\n"
                          "last.txt     Last\n";
  {
    TempDir tmp;
    tmp.Write("out/files.bbs", own);
    RecordingErrorLog log;
    ASSERT_TRUE(ExportFilesBBS(*t.root, tmp / "out/list.bbs", false, false, pages, messages, log));
    // other.zip's entry keeps its LF, lone CR and 0xE9 byte unchanged. a.txt's old line disappears
    // and its new one is appended at the end.
    EXPECT_EQ(ReadFile(tmp / "out/files.bbs"),
              "other.zip    Kept \xE9\rstill kept\n"
              "last.txt     Last\n"
              "a.txt        New text of a\n");
  }
  {
    // A character CP1252 lacks: a message, and the file as it was.
    TempDir tmp;
    tmp.Write("out/files.bbs", own);
    t.a->DescriptionLines = {"New \xE4\xB8\xAD"};
    RecordingErrorLog log;
    // The export fails before writing: the file stays byte for byte, and one message names
    // files.bbs.
    EXPECT_FALSE(ExportFilesBBS(*t.root, tmp / "out/list.bbs", false, false, pages, messages, log));
    EXPECT_EQ(ReadFile(tmp / "out/files.bbs"), own);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "The description holds characters the encoding of " + tmp.path() +
                                "/out/files.bbs cannot hold; nothing was written!");
  }
  {
    // files.bbs is a link: refused, the link and the file it names stay.
    TempDir tmp, outside;
    const std::string target = outside.Write("list", own);
    tmp.Mkdir("out");
    // files.bbs is made a symbolic link to a file in another temporary folder.
    ASSERT_EQ(::symlink(target.c_str(), (tmp / "out/files.bbs").c_str()), 0);
    t.a->DescriptionLines = {"New text of a"};
    RecordingErrorLog log;
    EXPECT_FALSE(ExportFilesBBS(*t.root, tmp / "out/list.bbs", false, false, pages, messages, log));
    struct stat st;
    // lstat looks at the link itself rather than its target, showing the link was not replaced.
    ASSERT_EQ(::lstat((tmp / "out/files.bbs").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(target), own);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/out/files.bbs)!");
  }
}

class SaveCommandTest : public ::testing::Test {
 protected:
  // The settings hold one set, Mine, with a headline. The layouts are read before the current
  // set's values.
  SaveCommandTest() {
    tmp.Write("home/folidex.ini", "[Ini]\r\nCount=1\r\nIni1=Mine\r\nSelected=Mine\r\n"
                                  "[Mine]\r\nHeader=My headline\r\n");
    sets.GetLayoutsFromIniFile();
    sets.ReadFromIniFile(sets.CurrentSet());
  }
  // Wires the command to recorders. The dialog callback logs "folder|name" and returns whatever
  // answer holds; the HTML callback logs the path and reports success; status texts are collected.
  TSaveContext Context() {
    return TSaveContext{
        t.cat, sets, messages, log, box,
        [this](const std::string& folder, const std::string& name) {
          asked.push_back(folder + "|" + name);
          return answer;
        },
        [this](const std::string& path) {
          html.push_back(path);
          return true;
        },
        [this](const std::string& s) { status.push_back(s); }};
  }
  TempDir tmp;
  TOptionSets sets{tmp / "home/folidex.ini"};
  ListingTree t;
  MessageTable messages;
  RecordingErrorLog log, box;
  std::optional<TSaveTarget> answer;
  std::vector<std::string> asked, html, status;
};

TEST_F(SaveCommandTest, RemembersTheTargetUntilSaveAsOrANewScan) {
  TSaveCommand save(Context());
  // Cancelling the dialog leaves no target; the next Save asks again.
  EXPECT_FALSE(save.Save());
  EXPECT_FALSE(save.Target());
  answer = TSaveTarget{tmp / "cd.fdx", kSaveFdx};
  EXPECT_TRUE(save.Save());
  // Both Saves opened the dialog, proposing the start path as folder and "index" as name.
  EXPECT_EQ(asked, (std::vector<std::string>{"/x/cd|index", "/x/cd|index"}));
  EXPECT_EQ(status.back(), "Saved as folidex-file (internal format).");
  // The saved catalogue begins with the start path, the set's headline and the set name, each
  // ending in CR LF.
  const std::string head = "FDX\r\n9\r\n/x/cd\r\nMy headline\r\nMine\r\n2\r\n";
  EXPECT_EQ(ReadFile(tmp / "cd.fdx").substr(0, head.size()), head);

  // A second Save writes the same file again without the dialog.
  std::remove((tmp / "cd.fdx").c_str());
  // The remembered target is rewritten: the removed file comes back and the dialog count stays at
  // 2.
  EXPECT_TRUE(save.Save());
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(ReadFile(tmp / "cd.fdx").empty());

  // Save As asks again; each file type goes its way.
  answer = TSaveTarget{tmp / "list.txt", kSaveText};
  // Each SaveAs opens the dialog, so the count goes to 3, 4 and 5 over the three calls.
  EXPECT_TRUE(save.SaveAs());
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(ReadFile(tmp / "list.txt").substr(0, 14), "cd [30 Byte]\r\n");
  EXPECT_EQ(status.back(), "Saved as text-file.");
  answer = TSaveTarget{tmp / "x.bbs", kSaveBbs};
  EXPECT_TRUE(save.SaveAs());
  EXPECT_EQ(status.back(), "Saved as bbs-file.");
  answer = TSaveTarget{tmp / "index.html", kSaveHtml};
  EXPECT_TRUE(save.SaveAs());
  // HTML output goes only to the HTML callback, which receives the chosen path.
  EXPECT_EQ(html, (std::vector<std::string>{tmp / "index.html"}));
  EXPECT_EQ(status.back(), "Saved as html-file.");

  // A new scan forgets the target.
  save.Forget();
  answer.reset();
  // After Forget the dialog opens a sixth time; with no answer, "Saving ..." stays the last
  // status.
  EXPECT_FALSE(save.Save());
  EXPECT_EQ(asked.size(), 6u);
  EXPECT_EQ(status.back(), "Saving ...");
  EXPECT_TRUE(box.lines.empty());
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(SaveCommandTest, ReportsAnEmptyCatalogueAndFilesThatCannotBeWritten) {
  TSaveCommand save(Context());
  answer = TSaveTarget{tmp / "no/such/folder/list.txt", kSaveText};
  // The folder is missing: the failure goes to the log, and no "Saved as" status follows.
  EXPECT_FALSE(save.Save());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp / "no/such/folder/list.txt" + ")!");
  EXPECT_EQ(status, (std::vector<std::string>{"Saving ..."}));

  t.cat.Root.reset();
  // With no root, the error goes to the message box log instead.
  EXPECT_FALSE(save.Save());
  EXPECT_EQ(box.lines, (std::vector<std::string>{"Error while saving. No items in list!"}));
}

TEST(CatalogueSave, AStopDuringTheSaveLeavesTheOldFileAndEndsAsStopped) {
  TempDir tmp;
  tmp.Write("home/folidex.ini", "[Ini]\r\nCount=1\r\nIni1=Mine\r\nSelected=Mine\r\n");
  TOptionSets sets{tmp / "home/folidex.ini"};
  sets.GetLayoutsFromIniFile();
  sets.ReadFromIniFile(sets.CurrentSet());
  ListingTree t;
  Session session;
  MessageTable messages;
  RecordingErrorLog log, box;
  StopToken stop;
  std::FILE* err = std::tmpfile();
  ASSERT_NE(err, nullptr);
  // The context carries a temporary stream for error output and a callback polling the first
  // token. ctx.stop points at that same token.
  TBatchCatalogueContext ctx{session, sets, messages, log, box, err, {}, [&] {
                               return stop.StopRequested();
                             }, &stop};
  const std::string path = tmp.Write("cat.fdx", "the old catalogue");
  stop.RequestStop();  // as a signal arriving while the entries are written
  // The save ends as stopped, keeps the old file and leaves no ".cat.fdx.tmp-" temporary in the
  // folder.
  EXPECT_EQ(SaveCatalogueAs(t.cat, path, ctx), kExitStopped);
  EXPECT_EQ(ReadFile(path), "the old catalogue");
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".cat.fdx.tmp-", 0), std::string::npos);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Stopped; " + path + " was not written.");

  StopToken go;
  // The callback still reports the first token's stop. The expected kExitOk shows the save now
  // follows only the fresh token in ctx.stop.
  ctx.stop = &go;
  EXPECT_EQ(SaveCatalogueAs(t.cat, path, ctx), kExitOk);
  EXPECT_EQ(ReadFile(path).substr(0, 5), "FDX\r\n");
  std::fclose(err);
}

TEST(SaveFileType, ByExtension) {
  const struct {
    const char* path;
    TSaveFileType type;
  } cases[] = {
      {"cat.fdx", kSaveFdx}, {"out/CAT.FDX", kSaveFdx}, {"list.txt", kSaveText},
      {"a/list.Bbs", kSaveBbs}, {"index.html", kSaveHtml}, {"index", kSaveHtml},
      {"dir.fdx/index.htm", kSaveHtml}, {"index.fdx.html", kSaveHtml},
  };
  // Case is ignored (CAT.FDX, Bbs), and only the last extension of the name counts. A name with
  // none, or with an unknown one such as .htm, gives HTML.
  for (const auto& c : cases) EXPECT_EQ(SaveFileTypeOf(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace folidex
