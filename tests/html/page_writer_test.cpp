// Tests of template sections, repeat blocks and the page writer.
#include "html/page_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "core/progress.h"
#include "html/html_text.h"
#include "html_fixture.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::PublishSetup;
using test::TreeBuilder;

// Parses the lines and records a test failure with the parser's problem text if they are rejected.
// The template is returned either way, so the calling test still runs.
TTemplate Parse(std::vector<std::string> lines) {
  TTemplate t;
  std::string problem;
  EXPECT_TRUE(ParseTemplate(std::move(lines), t, problem)) << problem;
  return t;
}

// Each test gets a tree rooted at "/X", a temporary output folder and an entry counter. The
// counter is shared by every Write call in that test.
class PageWriterTest : public ::testing::Test {
 protected:
  PageWriterTest() : tree("/X") {}

  // Writes entries first..last of the root list with tpl; returns the page's lines.
  std::vector<std::string> Write(const TTemplate& tpl, size_t first = 0, size_t last = ~size_t(0),
                                 int page = 0, TPageResult* result = nullptr) {
    // A fresh tag run is built for each call over the same settings and log. Log lines therefore
    // pile up in s.log until a test clears them.
    TTagRun tags(s.options, s.general, s.messages, s.log, tree.root.get(), "/X");
    TPageRun run{s.session, s.messages, s.log, nullptr, tags};
    // A test that sets stop to a pressed token makes the writer see a stop request. While stop is
    // null, no stop is requested.
    run.stop = stop;
    TEObjList& list = *tree.rootList;
    // ~size_t(0) means "through the last entry". The list always holds its own entry at index 0,
    // so with two files Count() is 3 and last becomes 2.
    if (last == ~size_t(0)) last = list.Count() - 1;
    // counter is passed by reference and keeps growing across calls. page only chooses the counted
    // file name, as the read-back on the next line shows.
    TPageResult r = WriteHTMLFile(first, last, page, dir / "index.htm", list, tpl, counter, run);
    if (result) *result = r;
    // The page is read back under its counted name, so page 2 reads index_02.htm and page 0 reads
    // index.htm itself.
    std::string text = test::PageText(GetCountedFileName(page, dir / "index.htm"));
    // Splitting drops the CR LF endings and the empty piece after the final newline, so tests
    // compare plain line lists.
    return SplitTemplateLines(text);
  }

  PublishSetup s;
  TreeBuilder tree;
  const StopToken* stop = nullptr;
  test::TempDir dir;
  int64_t counter = 0;
};

// HEAD and FOOTER are written once each. HEADLINES is evaluated for the list's own entry, so
// <%name%> there gives "X". VALUES is written once per file.
TEST_F(PageWriterTest, SectionsForADirectoryWithTwoFiles) {
  tree.Add(tree.rootList, "f1");
  tree.Add(tree.rootList, "f2");
  TTemplate tpl = Parse({"<!---HEAD--->", "A", "<!---HEADLINES--->", "B <%name%>",
                         "<!---VALUES--->", "C <%name%>", "<!---FOOTLINES--->", "D",
                         "<!---FOOTER--->", "E"});
  TPageResult r;
  EXPECT_EQ(Write(tpl, 0, ~size_t(0), 0, &r),
            (std::vector<std::string>{"A", "B X", "C f1", "C f2", "D", "E"}));
  EXPECT_EQ(r, TPageResult::kWritten);
  // The counter ends at 3: one step for the list's own entry and one for each of the two files.
  EXPECT_EQ(counter, 3);
  // Lines end with CR LF.
  EXPECT_EQ(test::PageText(dir / "index.htm"), "A\r\nB X\r\nC f1\r\nC f2\r\nD\r\nE\r\n");
}

// The prologue before HEAD is dropped, and markers match in any case even with text around them.
// The directory "sub" comes out before "f1" although it was added after it. For f1, the is_dir
// line yields nothing and adds no line, while the literally empty HEAD, HEADLINES and FOOTER lines
// stay as empty lines.
TEST_F(PageWriterTest, EmptyResultsAndMarkerCase) {
  tree.Add(tree.rootList, "f1");
  tree.Add(tree.rootList, "sub", 0, true);
  // Marker lines in any case and with text around them; lines before HEAD are not written.
  TTemplate tpl = Parse({"prologue", "<!---head--->", "", "<!---HeadLines--->", "",
                         "x <!---values---> y", "<%is_dir <b>%>", "v <%name%>",
                         "<!---FOOTLINES--->", "<!---FOOTER--->", ""});
  EXPECT_EQ(Write(tpl), (std::vector<std::string>{"", "", "<b>", "v sub", "v f1", ""}));
}

// Each pass of the repeat=3 block consumes up to three entries. The line after the block then sees
// the last entry consumed, e3 on the first pass. The second pass starts at e4, runs out after e5,
// and so ends with "</tr>e5". The counter reaches 6: five files plus the list's own entry.
TEST_F(PageWriterTest, RepeatBlocksConsumeEntries) {
  for (int i = 1; i <= 5; ++i) tree.Add(tree.rootList, "e" + std::to_string(i));
  TTemplate tpl = Parse({"<!---HEAD--->", "<!---HEADLINES--->", "<!---VALUES--->", "<tr>",
                         "<%repeat=3%>", "<td><%name%></td>", "<%endrepeat%>",
                         "</tr><%name%>", "<!---FOOTLINES--->", "<!---FOOTER--->"});
  EXPECT_EQ(Write(tpl), (std::vector<std::string>{
                            "<tr>", "<td>e1</td>", "<td>e2</td>", "<td>e3</td>", "</tr>e3",
                            "<tr>", "<td>e4</td>", "<td>e5</td>", "</tr>e5"}));
  EXPECT_EQ(counter, 6);
  EXPECT_TRUE(s.log.lines.empty());
}

// A count that is not a positive number makes the block behave as a count of one, so each entry is
// written once. For "abc" the error is logged once per pass, twice for the two entries.
TEST_F(PageWriterTest, RepeatCountsThatAreNotPositiveNumbers) {
  tree.Add(tree.rootList, "e1");
  tree.Add(tree.rootList, "e2");
  for (const char* count : {"abc", "0", "-2"}) {
    s.log.lines.clear();
    TTemplate tpl = Parse({"<!---HEAD--->", "<!---HEADLINES--->", "<!---VALUES--->",
                           std::string("<%repeat=") + count + "%>", "<%name%>", "<%endrepeat%>",
                           "<!---FOOTLINES--->", "<!---FOOTER--->"});
    EXPECT_EQ(Write(tpl), (std::vector<std::string>{"e1", "e2"})) << count;
    if (std::string(count) == "abc") {
      EXPECT_EQ(s.log.lines, (std::vector<std::string>{"Error resolving <%repeat=abc%>.",
                                                       "Error resolving <%repeat=abc%>."}));
    }
  }
  // A repeat block without an end line ends before the last VALUES line.
  TTemplate open = Parse({"<!---HEAD--->", "<!---HEADLINES--->", "<!---VALUES--->",
                          "<%repeat=2%>", "<%name%>", "last <%name%>", "<!---FOOTLINES--->",
                          "<!---FOOTER--->"});
  // Both entries are written by the open block, and the trailing "last" line adds nothing to the
  // output.
  EXPECT_EQ(Write(open), (std::vector<std::string>{"e1", "e2"}));
}

// A missing HEADLINES marker, or HEADLINES placed after VALUES, is rejected with a message naming
// the problem. An empty line list is accepted and leaves the template Empty.
TEST_F(PageWriterTest, TemplatesMissingMarkersAreRejected) {
  TTemplate t;
  std::string problem;
  EXPECT_FALSE(ParseTemplate({"<!---HEAD--->", "<!---VALUES--->", "<!---FOOTLINES--->",
                              "<!---FOOTER--->"},
                             t, problem));
  EXPECT_NE(problem.find("<!---HEADLINES---> is missing"), std::string::npos);
  EXPECT_FALSE(ParseTemplate({"<!---HEAD--->", "<!---VALUES--->", "<!---HEADLINES--->",
                              "<!---FOOTLINES--->", "<!---FOOTER--->"},
                             t, problem));
  EXPECT_NE(problem.find("before"), std::string::npos);
  EXPECT_TRUE(ParseTemplate({}, t, problem));
  EXPECT_TRUE(t.Empty());
}

TEST_F(PageWriterTest, CountedPageNameStopAndErrors) {
  tree.Add(tree.rootList, "f1");
  TTemplate tpl = Parse({"<!---HEAD--->", "<!---HEADLINES--->", "<%name%>", "<!---VALUES--->",
                         "<!---FOOTLINES--->", "<!---FOOTER--->"});
  // With page 2 the writer creates the counted name index_02.htm rather than index.htm.
  Write(tpl, 0, 1, 2);
  EXPECT_TRUE(IsRegularFile(dir / "index_02.htm"));

  // Stop pressed before the call: nothing is created.
  StopToken pressed;
  pressed.RequestStop();
  stop = &pressed;
  TPageResult r;
  Write(tpl, 0, 1, 0, &r);
  EXPECT_EQ(r, TPageResult::kStopped);
  // A stop already requested returns kStopped before any file is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "index.htm"));
  stop = nullptr;

  // A page that cannot be created is reported and skipped.
  TTagRun tags(s.options, s.general, s.messages, s.log, tree.root.get(), "/X");
  TPageRun run{s.session, s.messages, s.log, nullptr, tags};
  // WriteHTMLFile is called directly, since Write would try to read back a page that was never
  // created.
  r = WriteHTMLFile(0, 1, 0, dir / "missing/folder/index.htm", *tree.rootList, tpl, counter, run);
  EXPECT_EQ(r, TPageResult::kNotCreated);
  ASSERT_EQ(s.log.lines.size(), 1u);
  // The log line carries the full path and the system's error text.
  EXPECT_EQ(s.log.lines[0], "File access error (" + (dir / "missing/folder/index.htm") +
                                ": No such file or directory)!");
}

// 2000 entries make a page large enough for the injected fault to strike in the middle of writing
// it.
TEST_F(PageWriterTest, FailedWriteKeepsTheOldPage) {
  for (int i = 0; i < 2000; ++i) tree.Add(tree.rootList, "file number " + std::to_string(i));
  TTemplate tpl = Parse({"<!---HEAD--->", "<!---HEADLINES--->", "<!---VALUES--->",
                         "<p><%name%> <%size%> <%date%></p>", "<!---FOOTLINES--->",
                         "<!---FOOTER--->"});
  dir.Write("index.htm", "old page");
  ::chmod((dir / "index.htm").c_str(), 0640);
  // The fault is armed only for this write. The call with 0 two lines below disarms it, so the
  // second write succeeds.
  InjectWriteFailure(1000, kEveryFileWritten);
  TPageResult r;
  Write(tpl, 0, ~size_t(0), 0, &r);
  InjectWriteFailure(0, kEveryFileWritten);
  EXPECT_EQ(r, TPageResult::kFailed);
  EXPECT_EQ(test::PageText(dir / "index.htm"), "old page");
  // Only index.htm remains in the folder, so the failed write leaves no partial or temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // no temporary file left behind
  ASSERT_EQ(s.log.lines.size(), 1u);

  // Written completely, the page replaces the old one and keeps its permissions.
  Write(tpl, 0, ~size_t(0), 0, &r);
  EXPECT_EQ(r, TPageResult::kWritten);
  EXPECT_NE(test::PageText(dir / "index.htm").find("file number 1999"), std::string::npos);
  struct stat st;
  ASSERT_EQ(::stat((dir / "index.htm").c_str(), &st), 0);
  // The replacing page keeps the 0640 mode set on the old file instead of taking a default mode.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(TemplateText, DecodingAndLines) {
  // A leading UTF-8 byte order mark is removed and the text is taken as UTF-8, ignoring the CP1252
  // fallback.
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F", "CP1252"), "gr\xC3\xBC\xC3\x9F");
  // Without a byte order mark, the bytes are read as CP1252 and converted to UTF-8.
  EXPECT_EQ(DecodeTextFile("gr\xFC\xDF", "CP1252"), "gr\xC3\xBC\xC3\x9F");
  // CR LF and LF both end lines, and an empty line in the middle is kept.
  EXPECT_EQ(SplitTemplateLines("a\r\nb\n\nc"), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(SplitTemplateLines("a\n"), (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace folidex
