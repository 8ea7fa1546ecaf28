// descript.ion, files.bbs, code pages, cleaning and writing descriptions back.
#include "info/description.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "text/text.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

// Fixture shared by the TEST_F cases. Each test gets its own code pages, message table, recording
// log and temporary folder, so log counts and file contents never carry over from another test.
class DescriptionTest : public ::testing::Test {
 protected:
  // Adds the trailing slash. Some tests pass Dir() to Open and others pass tmp.path() or tmp /
  // "sub" without one, so both spellings of a folder are exercised.
  std::string Dir() const { return tmp.path() + "/"; }
  // Copies each view into a std::string because SplitLines returns views into the local text,
  // which is destroyed when this returns. CR, LF and CR LF line ends are all dropped, so callers
  // compare line content only.
  std::vector<std::string> LinesOf(const std::string& path) {
    std::vector<std::string> out;
    const std::string text = ReadFile(path);
    for (auto v : SplitLines(text)) out.emplace_back(v);
    return out;
  }

  // The OEM page is CP437 and the ANSI page is CP1252. Later tests depend on these choices, for
  // example that CP437 has no euro sign and that a lone 0xE9 is read as CP1252.
  TCodePages pages{"CP437", "CP1252"};
  MessageTable messages;
  // Collects every reported message in lines. Tests assert its size to check which failures are
  // reported and which stay silent.
  RecordingErrorLog log;
  // Members are initialised in declaration order, so pages, messages and log already exist when
  // ctx is built from them. Moving this line above them would hand ctx unconstructed objects.
  TDescriptionContext ctx{pages, log, messages};
  TempDir tmp;
};

// --- descript.ion ----------------------------------------------------------------

TEST_F(DescriptionTest, DescriptIonLookupRules) {
  // Each line is a name, one blank, then the description. A quoted name may hold blanks. A Ctrl-D
  // byte (\x04) ends the description and hides the bytes after it. The 300-character description
  // checks the 255-character cap, and "noblank" is a name with no description at all.
  tmp.Write("descript.ion",
            "data.txt Data of the year\r\n"
            "a.txt Second line\r\n"
            "\"my file.txt\" Quoted name\r\n"
            "README.TXT Upper case\r\n"
            "arc.zip Archive\x04\xC2\x01more data\r\n"
            "long.txt " + std::string(300, 'x') + "\r\n"
            "noblank\r\n");
  // The second Open argument selects OEM decoding (see the OEM cases later on) and the fourth
  // creates a missing file. All three flags are off here.
  TDescription d(ctx);
  ASSERT_TRUE(d.Open(Dir(), false, false, false));
  struct {
    const char* name;
    std::string want;
  } cases[] = {
      {"a.txt", "Second line"},          // data.txt's line ends in "a.txt" but does not begin with it
      {"data.txt", "Data of the year"},
      {"my file.txt", "Quoted name"},    // quoted on lookup
      {"readme.txt", ""},                // case-sensitive
      {"README.TXT", "Upper case"},
      {"arc.zip", "Archive"},            // cut at Ctrl-D
      {"long.txt", std::string(255, 'x')},
      {"noblank", ""},
      {"missing.txt", ""},
  };
  // No line in this file counts as an error, including the one without a blank or description.
  for (const auto& c : cases) EXPECT_EQ(d.GetDescription(c.name), c.want) << c.name;
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(DescriptionTest, DescriptIonLookupInLargeFileMatchesSmallFile) {
  // Large files are looked up through an index: same answers as the straight search.
  std::string text;
  // 500 lines make the file large enough to be looked up through the index named in the comment
  // above, not by a straight search.
  for (int i = 0; i < 500; ++i) text += "f" + std::to_string(i) + ".txt File " + std::to_string(i) + "\r\n";
  // Three extra lines are added. A quoted name with a blank must be found unquoted. A second
  // f7.txt line must lose to the first. A name whose quotes are part of it, "q", is matched when
  // written as the query "\"q\"".
  text += "\"two words.txt\" Blank name\r\nf7.txt Second line for f7\r\n\"q\" Quote in name\r\n";
  tmp.Write("descript.ion", text);
  TDescription d(ctx);
  ASSERT_TRUE(d.Open(Dir(), false, false, false));
  EXPECT_EQ(d.GetDescription("f7.txt"), "File 7");  // first line wins
  EXPECT_EQ(d.GetDescription("f499.txt"), "File 499");
  EXPECT_EQ(d.GetDescription("two words.txt"), "Blank name");
  EXPECT_EQ(d.GetDescription("\"q\""), "Quote in name");
  // "two" is only the first word inside a quoted name, so it must not match.
  EXPECT_EQ(d.GetDescription("two"), "");
  EXPECT_EQ(d.GetDescription("f500.txt"), "");
}

TEST_F(DescriptionTest, IndexedLookupOfManyQuotedNamesMatchesStraightSearch) {
  // Lines of many quoted words give the index several keys each (a quoted name may end
  // at any quote before a blank), more than it first has room for. Every answer must
  // still be the one a file of that line alone gives, and the first line of a name wins.
  std::vector<std::string> lines;
  for (int i = 0; i < 40; ++i) {
    // i % 30 makes n0 x to n9 x appear twice (i = 3 and i = 33 both give n3 x), which tests that
    // the earlier line wins in the index as well.
    std::string line = "\"n" + std::to_string(i % 30) + " x\"";
    // Twelve quoted words after the name give every line many quote-then-blank positions where a
    // quoted name could end, and so many index keys.
    for (int w = 0; w < 12; ++w) line += " \"w" + std::to_string(w) + "\"";
    lines.push_back(line + " desc " + std::to_string(i));
  }
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  tmp.Write("descript.ion", text);
  TDescription big(ctx);
  ASSERT_TRUE(big.Open(Dir(), false, false, false));
  // "n3 x\" \"w0" asks for the name running from the first quote to the quote after w0. "n7" and
  // "w0" are parts of a name or a description, and "n30 x" is a name no line has.
  std::vector<std::string> queries = {"n3 x", "n3 x\" \"w0", "n29 x\" \"w0\" \"w1\" \"w2", "n7",
                                      "n30 x", "w0", "n3 x\" \"w11"};
  for (int i = 0; i < 30; ++i) queries.push_back("n" + std::to_string(i) + " x");
  // Each line on its own, in a file too small to be indexed.
  std::vector<TempDir> dirs(lines.size());
  std::vector<std::unique_ptr<TDescription>> singles;
  for (size_t i = 0; i < lines.size(); ++i) {
    dirs[i].Write("descript.ion", lines[i] + "\r\n");
    singles.push_back(std::make_unique<TDescription>(ctx));
    ASSERT_TRUE(singles.back()->Open(dirs[i].path() + "/", false, false, false));
  }
  for (const auto& q : queries) {
    // want becomes the first non-empty answer in line order, which copies the "first line wins"
    // rule of the big file.
    std::string want;  // from the first line that answers
    for (const auto& single : singles)
      if (!(want = single->GetDescription(q)).empty()) break;
    EXPECT_EQ(big.GetDescription(q), want) << q;
  }
  EXPECT_EQ(big.GetDescription("n3 x"), "\"w0\" \"w1\" \"w2\" \"w3\" \"w4\" \"w5\" \"w6\" \"w7\" "
                                        "\"w8\" \"w9\" \"w10\" \"w11\" desc 3");
}

// SplitLines treats CR, LF and CR LF as line ends. A line end at the very end adds no empty line,
// and "\r\r\n" is two empty lines: one ended by the CR, one by the CR LF.
TEST(SplitLinesTest, EveryKindOfLineEnd) {
  using V = std::vector<std::string_view>;
  struct {
    const char* text;
    V want;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\rc", {"a", "b", "c"}},          // CR only
      {"a\nb\r\n\r\nc\r", {"a", "b", "", "c"}},  // mixed, an empty line
      {"\n\n", {"", ""}},
      {"\r\r\n", {"", ""}},
      {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
      {"x\r\r\r\ny\nz", {"x", "", "", "y", "z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.want) << c.text;
}

TEST_F(DescriptionTest, SetDescriptionReplacesInPlaceKeepsCtrlDDataAndAppends) {
  // The Ctrl-D tail after "Old" must survive a rewrite of arc.zip.
  tmp.Write("descript.ion", "one.txt First\r\narc.zip Old\x04tail data\r\nthree.txt Third\r\n");
  {
    TDescription d(ctx);
    ASSERT_TRUE(d.Open(Dir(), false, false, false));
    // Replaces only the text before the Ctrl-D. "\x04tail data" stays in the written line.
    d.SetDescription("arc.zip", "New");
    // A name the file lacks is appended at the end, quoted because it holds a blank.
    d.SetDescription("my file.txt", "Appended");
    // CR and LF inside a description each become a blank, so "Line\r\nbreak" is written with two
    // blanks between the words.
    d.SetDescription("one.txt", "Line\r\nbreak");
    // Release writes every change and returns true only if the write succeeded.
    ASSERT_TRUE(d.Release());
  }
  EXPECT_EQ(ReadFile(tmp / "descript.ion"),
            "one.txt Line  break\r\narc.zip New\x04tail data\r\nthree.txt Third\r\n"
            "\"my file.txt\" Appended\r\n");
}

TEST_F(DescriptionTest, OpenFailuresAndCreation) {
  // Missing, create-if-missing off: false and no report.
  {
    TDescription d(ctx);
    // Fails without a report, and HasLines stays false because nothing was read.
    EXPECT_FALSE(d.Open(Dir(), false, false, false));
    EXPECT_FALSE(d.HasLines());
  }
  EXPECT_TRUE(log.lines.empty());
  // Missing, create-if-missing on: an empty file appears.
  {
    TDescription d(ctx);
    // The fourth argument creates the file. Open then succeeds with an empty line list.
    EXPECT_TRUE(d.Open(Dir(), false, false, true));
    ASSERT_TRUE(d.HasLines());
    EXPECT_TRUE(d.Lines().empty());
  }
  EXPECT_TRUE(IsRegularFile(tmp / "descript.ion"));
  // Empty file and a folder of that name: reported, false.
  {
    TDescription d(ctx);
    // The file created above is now empty. Opening an empty descript.ion fails, and it is
    // reported, which is one of the two log lines checked below.
    EXPECT_FALSE(d.Open(Dir(), false, false, false));
  }
  // A folder named descript.ion inside sub, which Open cannot read as a file.
  tmp.Mkdir("sub/descript.ion");
  {
    TDescription d(ctx);
    EXPECT_FALSE(d.Open(tmp / "sub", false, false, false));
  }
  // Exactly one report per failed open. The missing-file case added none.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/descript.ion)!");
  EXPECT_EQ(log.lines[1], "File access error (" + tmp.path() + "/sub/descript.ion)!");
}

TEST_F(DescriptionTest, ALinkedDescriptIonIsReplacedNeverItsTarget) {
  TempDir outside;
  const std::string target = outside.Write("bashrc", "export PATH=/bin\n");
  // descript.ion is a symbolic link to a file outside the temporary folder.
  ASSERT_EQ(::symlink(target.c_str(), (tmp / "descript.ion").c_str()), 0);
  {
    TDescription d(ctx);
    // Open's result is not checked. The point is only what the write-back does to the link and to
    // its target.
    d.Open(Dir(), false, false, true);
    d.SetDescription("photo.jpg", "my holiday");
    d.Release();
  }
  // The link target keeps its bytes.
  EXPECT_EQ(ReadFile(target), "export PATH=/bin\n");
  struct stat st;
  ASSERT_EQ(::lstat((tmp / "descript.ion").c_str(), &st), 0);
  // lstat looks at the link itself, so S_ISREG shows the link was replaced by a regular file.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The new file holds only the new line, so none of the target's text was taken in as
  // descriptions.
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), "photo.jpg my holiday\r\n");
}

TEST_F(DescriptionTest, NamesWithLineBreaksAreNeverWritten) {
  tmp.Write("descript.ion", "other.txt Original\r\n");
  {
    TDescription d(ctx);
    ASSERT_TRUE(d.Open(Dir(), false, false, false));
    // Written as given, this name would start a new line that reads as an entry for other.txt. It
    // must be dropped.
    d.SetDescription("evil\nother.txt", "taken over");
    d.Release();
  }
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), "other.txt Original\r\n");
  TEObj entry;
  entry.SetPath(tmp / "evil\nother.txt");
  entry.InfoSource = "descript.ion";
  // SaveDescription refuses the same name. Its third argument is the OEM flag, and the context
  // holds ctx, the base folder and two callbacks, both null here.
  EXPECT_FALSE(SaveDescription(entry, {"taken over"}, false, false, TSaveDescriptionContext{ctx, tmp.path(), nullptr, nullptr}));
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), "other.txt Original\r\n");
  // Only the SaveDescription refusal is reported. The SetDescription call above added nothing to
  // the log.
  ASSERT_EQ(log.lines.size(), 1u);
}

TEST_F(DescriptionTest, FailedFirstSaveLeavesNoEmptyFileBehind) {
  TEObj entry;
  entry.SetPath(tmp / "photo.jpg");
  entry.InfoSource = "descript.ion";
  // Makes a later write fail so that the first save of a new descript.ion breaks partway.
  InjectWriteFailure(3);
  EXPECT_FALSE(SaveDescription(entry, {"Holiday"}, false, false, TSaveDescriptionContext{ctx, tmp.path(), nullptr, nullptr}));
  // No file is left at all. An empty descript.ion would make later opens fail with a report, as
  // OpenFailuresAndCreation shows.
  EXPECT_FALSE(std::filesystem::exists(tmp / "descript.ion"));
  // The next save works.
  EXPECT_TRUE(SaveDescription(entry, {"Holiday"}, false, false, TSaveDescriptionContext{ctx, tmp.path(), nullptr, nullptr}));
  // No new failure is injected before the second save, and it creates the file with the single
  // entry.
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), "photo.jpg Holiday\r\n");
}

TEST_F(DescriptionTest, DescriptionFileNamesAreFoundWithoutRegardToCase) {
  // The folder holds DESCRIPT.ION in upper case.
  tmp.Write("DESCRIPT.ION", "x.txt From DOS media\r\n");
  TDescription d(ctx);
  // Passed without a trailing slash. FileName below shows that the slash is added and the file's
  // own spelling kept.
  ASSERT_TRUE(d.Open(tmp.path(), false, false, false));
  EXPECT_EQ(d.FileName, tmp.path() + "/DESCRIPT.ION");
  EXPECT_EQ(d.GetDescription("x.txt"), "From DOS media");
}

TEST_F(DescriptionTest, FailedWriteBackKeepsOldFile) {
  const std::string old = "keep.txt Must survive\r\nother.txt Also\r\n";
  tmp.Write("descript.ion", old);
  // files.bbs gets the same treatment through TFilesBBS below.
  tmp.Write("files.bbs", "keep.txt     Must survive\r\n");
  {
    TDescription d(ctx);
    ASSERT_TRUE(d.Open(Dir(), false, false, false));
    d.SetDescription("keep.txt", "Changed");
    InjectWriteFailure(5);
    // Release returns false when its write fails.
    EXPECT_FALSE(d.Release());
  }
  {
    TFilesBBS b(ctx);
    ASSERT_TRUE(b.Open(Dir(), false, false));
    b.SetDescription("keep.txt", {"Changed"});
    InjectWriteFailure(5);
    EXPECT_FALSE(b.Release());
  }
  InjectWriteFailure(0);
  // Both files keep their old bytes after the failed write-backs.
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), old);
  EXPECT_EQ(ReadFile(tmp / "files.bbs"), "keep.txt     Must survive\r\n");
  // Unlike an unreadable files.bbs on Open, a failed files.bbs write-back is reported.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/descript.ion)!");
  EXPECT_EQ(log.lines[1], "File access error (" + tmp.path() + "/files.bbs)!");
}

TEST_F(DescriptionTest, BadBytesNeverGiveInvalidTextOrHang) {
  std::string garbage;
  // 7919 is odd, so i * 7919 mod 256 visits every byte value once in each run of 256, and the 4096
  // bytes hold all 256 values.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xFF));
  // 3 << 20 is 3,145,728 'y' bytes on a single line, with no line end.
  const std::string huge = "big.txt " + std::string(3 << 20, 'y');  // one 3 MB line
  // Lines of nothing but quoted words: each prefix ending in a quote could be a name.
  std::string quotes;
  for (int line = 0; line < 64; ++line) {
    // 16,000 quoted words, 64,000 bytes per line. Each quote before a blank is a place where a
    // quoted name could end.
    for (int w = 0; w < 16000; ++w) quotes += "\"a\" ";
    quotes += "\r\n";
  }
  struct {
    const char* what;
    std::string bytes;
    bool oem;
  } cases[] = {
      {"binary garbage", garbage, false},
      {"binary garbage, OEM", garbage, true},
      {"NUL bytes", std::string("a.txt x\0y\r\nb.txt z\0", 19), false},
      {"invalid UTF-8", "a.txt caf\xE9 \xC3\r\nb.txt \xFF\xFE\r\n", false},
      {"CR-only and mixed line ends", "a.txt one\rb.txt two\nc.txt three\r\n\rd.txt four", false},
      {"one huge line", huge, false},
      {"lines of quoted words", quotes, false},
  };
  for (const auto& c : cases) {
    tmp.Write("descript.ion", c.bytes);
    TDescription d(ctx);
    // Each case is opened both with and without OEM decoding, depending on its row.
    ASSERT_TRUE(d.Open(Dir(), c.oem, false, false)) << c.what;
    // Whatever the input bytes, every stored line and every answer must be valid UTF-8.
    for (std::string_view l : d.Lines()) EXPECT_TRUE(IsValidUtf8(l)) << c.what;
    for (const char* n : {"a.txt", "b.txt", "big.txt"})
      EXPECT_TRUE(IsValidUtf8(d.GetDescription(n))) << c.what;
  }
  TDescription d(ctx);
  // The CR-only and mixed line-end case. b.txt follows a lone CR, and d.txt follows "\r\n\r", that
  // is, after an empty line.
  tmp.Write("descript.ion", cases[4].bytes);
  ASSERT_TRUE(d.Open(Dir(), false, false, false));
  EXPECT_EQ(d.GetDescription("b.txt"), "two");
  EXPECT_EQ(d.GetDescription("d.txt"), "four");
  tmp.Write("descript.ion", cases[3].bytes);
  TDescription ansi(ctx);
  ASSERT_TRUE(ansi.Open(Dir(), false, false, false));
  // The file is not valid UTF-8, so each of its high bytes is decoded through the ANSI page into a
  // two-byte UTF-8 sequence.
  EXPECT_EQ(ansi.GetDescription("a.txt"), "caf\xC3\xA9 \xC3\x83");  // decoded from CP1252
  tmp.Write("descript.ion", quotes);
  TDescription quoted(ctx);
  ASSERT_TRUE(quoted.Open(Dir(), false, false, false));
  // The query wrapped in quotes is "a" "a", 7 bytes. With the blank after it the description
  // starts at offset 8 and runs for the 255-byte cap.
  EXPECT_EQ(quoted.GetDescription("a\" \"a"), quotes.substr(8, 255));  // the name "a" "a"
}

// --- files.bbs -------------------------------------------------------------------

TEST_F(DescriptionTest, FilesBbsLookupRules) {
  // Entry lines carry the name at the start and the description from column 14, index 13.
  // Continuation lines begin with a blank, and their text also starts at index 13. "   short"
  // therefore gives an empty line, and abcdefghijkl.m (14 characters) has no room before column
  // 14.
  tmp.Write("files.bbs",
            "a.txt        First of a\r\n"
            "             second of a\r\n"
            "B.TXT        Only b\r\n"
            "\r\n"
            "abcdefghijkl.mDescription starts at column 14\r\n"
            "c.txt        c one\r\n"
            "   short\r\n"
            "             c three to the end\r\n");
  TFilesBBS b(ctx);
  ASSERT_TRUE(b.Open(Dir(), false, false));
  // Starts with a stale value, so each row also checks that GetDescription replaces the output
  // vector, leaving it empty when the name is not found.
  std::vector<std::string> lines = {"stale"};
  struct {
    const char* name;
    bool found;
    std::vector<std::string> want;
  } cases[] = {
      {"a.txt", true, {"First of a", "second of a"}},  // b's entry line ends it
      {"b.txt", true, {"Only b"}},                     // case ignored
      {"A.TXT", true, {"First of a", "second of a"}},
      {"abcdefghijkl.m", false, {}},  // 14 characters run into the description
      {"c.txt", true, {"c one", "", "c three to the end"}},
      {"d.txt", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b.GetDescription(c.name, lines), c.found) << c.name;
    EXPECT_EQ(lines, c.want) << c.name;
  }
  // Column 14 whatever the length of the name.
  tmp.Write("x/files.bbs", "ab.c         x\r\nabcdefgh.txt y\r\n");
  TFilesBBS x(ctx);
  ASSERT_TRUE(x.Open(tmp / "x", false, false));
  ASSERT_TRUE(x.GetDescription("abcdefgh.txt", lines));
  EXPECT_EQ(lines, std::vector<std::string>{"y"});
  ASSERT_TRUE(x.GetDescription("ab.c", lines));
  EXPECT_EQ(lines, std::vector<std::string>{"x"});
}

TEST_F(DescriptionTest, MissingAndEmptyFilesBbs) {
  TFilesBBS missing(ctx);
  // Unlike a missing descript.ion, a missing files.bbs opens successfully with no lines.
  EXPECT_TRUE(missing.Open(Dir(), false, false));
  EXPECT_TRUE(missing.Lines().empty());
  std::vector<std::string> lines;
  EXPECT_FALSE(missing.GetDescription("a.txt", lines));
  missing.Release();
  EXPECT_FALSE(IsRegularFile(tmp / "files.bbs"));  // nothing written when unchanged

  tmp.Write("files.bbs", "");
  TFilesBBS empty(ctx);
  // An empty files.bbs also opens, which is again unlike descript.ion.
  EXPECT_TRUE(empty.Open(Dir(), false, false));
  EXPECT_FALSE(empty.GetDescription("a.txt", lines));

  tmp.Mkdir("d/files.bbs");
  TFilesBBS folder(ctx);
  // A folder named files.bbs cannot be opened, and the assertion below shows this is not reported.
  EXPECT_FALSE(folder.Open(tmp / "d", false, false));
  EXPECT_TRUE(log.lines.empty());  // files.bbs that cannot be read is not reported
}

TEST_F(DescriptionTest, FilesBbsSetDescriptionMovesEntryToEnd) {
  tmp.Write("files.bbs",
            "a.txt        Old a\r\n"
            "             old continuation\r\n"
            "b.txt        Keep b\r\n");
  {
    TFilesBBS b(ctx);
    ASSERT_TRUE(b.Open(Dir(), false, false));
    // The match ignores case. The old a.txt entry and its continuation line are removed, and the
    // new two-line entry goes to the end.
    b.SetDescription("A.TXT", {"New a", "new second"});
    // A name of 13 or more characters cannot be padded to column 14, so it is written quoted and
    // followed by one blank.
    b.SetDescription("a very long name.text", {"Long"});
    // An empty name changes nothing.
    b.SetDescription("", {"ignored"});
    ASSERT_TRUE(b.Release());
  }
  EXPECT_EQ(ReadFile(tmp / "files.bbs"),
            "b.txt        Keep b\r\n"
            "a.txt        New a\r\n"
            "             new second\r\n"
            "\"a very long name.text\" Long\r\n");
  // Names with blanks and names of 13 characters or more read back whole.
  TFilesBBS again(ctx);
  ASSERT_TRUE(again.Open(Dir(), false, false));
  std::vector<std::string> lines;
  ASSERT_TRUE(again.GetDescription("a very long name.text", lines));
  EXPECT_EQ(lines, std::vector<std::string>{"Long"});
  // Exactly 13 characters leaves no blank before column 14, so this name is quoted too. The lookup
  // below runs on the unsaved change in the same object.
  again.SetDescription("thirteen.char", {"T"});
  ASSERT_TRUE(again.GetDescription("thirteen.char", lines));
  EXPECT_EQ(lines, std::vector<std::string>{"T"});
}

TEST_F(DescriptionTest, FilesBbsRewriteKeepsEveryOtherByte) {
  // b.txt (two lines) is set anew: it goes, and its new entry is appended; every other
  // byte stays, and the new lines end as the file's last line ends.
  struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"LF only",
       "a.txt        A\n"
       "b.txt        Old b\n"
       "             old b2\n"
       "c.txt        C\n",
       "a.txt        A\n"
       "c.txt        C\n"
       "b.txt        New b\n"
       "             second\n"},
      {"CR only",
       "a.txt        A\rb.txt        Old b\r             old b2\rc.txt        C\r",
       "a.txt        A\rc.txt        C\rb.txt        New b\r             second\r"},
      {"mixed, the commonest line end for new lines",
       "a.txt        A\r\n"
       "b.txt        Old b\r\n"
       "             old b2\n"
       "c.txt        C\n"
       "d.txt        D\n",
       "a.txt        A\r\n"
       "c.txt        C\n"
       "d.txt        D\n"
       "b.txt        New b\n"
       "             second\n"},
      {"mixed, CR LF on a tie",
       "a.txt        A\n"
       "b.txt        Old b\n"
       "c.txt        C\r\n"
       "d.txt        D\r\n",
       "a.txt        A\n"
       "c.txt        C\r\n"
       "d.txt        D\r\n"
       "b.txt        New b\r\n"
       "             second\r\n"},
      {"a lone CR inside a line stays inside it",
       "a.txt        A half\ranother half\r\n"
       "b.txt        Old b\r\n"
       "c.txt        C\r\n",
       "a.txt        A half\ranother half\r\n"
       "c.txt        C\r\n"
       "b.txt        New b\r\n"
       "             second\r\n"},
      {"no line end after the last line",
       "a.txt        A\n"
       "b.txt        Old b\n"
       "c.txt        C",
       "a.txt        A\n"
       "c.txt        C\n"
       "b.txt        New b\n"
       "             second\n"},
      {"CP1252 bytes and blanks at line ends",
       "a.txt        Caf\xE9  \r\n"
       "b.txt        Old b\r\n"
       "\r\n"
       "c.txt        \xA9 1999\t\r\n",
       "a.txt        Caf\xE9  \r\n"
       "\r\n"
       "c.txt        \xA9 1999\t\r\n"
       "b.txt        New b\r\n"
       "             second\r\n"},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF" "c.txt        C\n"
       "b.txt        Old b\n",
       "\xEF\xBB\xBF" "c.txt        C\n"
       "b.txt        New b\n"
       "             second\n"},
  };
  // Each case is checked the same way: c.txt must read as one line, then b.txt is replaced and
  // written back.
  for (const auto& c : cases) {
    tmp.Write("files.bbs", c.before);
    {
      TFilesBBS b(ctx);
      ASSERT_TRUE(b.Open(Dir(), false, false)) << c.what;
      std::vector<std::string> lines;
      // Looking up c.txt first shows that the entry after b.txt is parsed as its own entry of one
      // line.
      ASSERT_TRUE(b.GetDescription("c.txt", lines)) << c.what;
      EXPECT_EQ(lines.size(), 1u) << c.what;
      ASSERT_TRUE(b.SetDescription("b.txt", {"New b", "second"})) << c.what;
      ASSERT_TRUE(b.Release()) << c.what;
    }
    EXPECT_EQ(ReadFile(tmp / "files.bbs"), c.after) << c.what;
  }
  // The lone CR reads as a blank: one description line, and no entry "another".
  tmp.Write("files.bbs", cases[4].before);
  TFilesBBS b(ctx);
  ASSERT_TRUE(b.Open(Dir(), false, false));
  std::vector<std::string> lines;
  ASSERT_TRUE(b.GetDescription("a.txt", lines));
  // Inside files.bbs the lone CR does not end the line. It reads as a blank, joining both halves
  // into one description line.
  EXPECT_EQ(lines, std::vector<std::string>{"A half another half"});
  // So "another half" is never taken for an entry line named "another".
  EXPECT_FALSE(b.GetDescription("another", lines));
  // No files.bbs case above was reported.
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(DescriptionTest, FilesBbsOfManyEntriesIsRewrittenWholeAndItsIndexKeptRight) {
  // Every entry of a large files.bbs set anew, as the export does (each change used to
  // rebuild the lookup index and move the lines after it: 20,000 entries took 89 s;
  // bench/export measures the time).
  constexpr int kEntries = 20000;
  std::string before;
  for (int i = 0; i < kEntries; ++i)
    before += "n" + std::to_string(i) + ".txt     Old\r\n             old second\r\n";
  // keep.txt is never set, so every rewritten entry moves behind it.
  before += "keep.txt     Kept\r\n";
  tmp.Write("files.bbs", before);
  {
    TFilesBBS b(ctx);
    ASSERT_TRUE(b.Open(Dir(), false, false));
    for (int i = 0; i < kEntries; ++i)
      ASSERT_TRUE(b.SetDescription("n" + std::to_string(i) + ".txt", {"New"}));
    ASSERT_TRUE(b.Release());
  }
  std::string after = "keep.txt     Kept\r\n";
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "n" + std::to_string(i) + ".txt";
    // Pads each name to 13 characters, for example "n7.txt" (6) plus 7 blanks. The longest name,
    // n19999.txt, has 10 characters, so the count never goes negative.
    after += name + std::string(13 - name.size(), ' ') + "New\r\n";
  }
  EXPECT_EQ(ReadFile(tmp / "files.bbs"), after);

  // The index kept up to date across changes: a.txt stands twice, and each change
  // takes its first entry.
  before = "a.txt        first a\r\n"
           "             first a 2\r\n"
           "a.txt        second a\r\n";
  // Ten one-line entries after the two a.txt entries, so later changes must keep the lookup right
  // for entries whose position has moved.
  for (int i = 0; i < 10; ++i) before += "f" + std::to_string(i) + ".txt       F\r\n";
  tmp.Write("files.bbs", before);
  {
    TFilesBBS b(ctx);
    ASSERT_TRUE(b.Open(Dir(), false, false));
    std::vector<std::string> lines;
    // Removes the first a.txt entry (two lines) and appends "new a 1". The remaining "second a"
    // entry is now the first a.txt.
    ASSERT_TRUE(b.SetDescription("A.TXT", {"new a 1"}));
    ASSERT_TRUE(b.GetDescription("a.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"second a"});
    // Removes "second a" and appends the two-line entry. The first a.txt is now "new a 1".
    ASSERT_TRUE(b.SetDescription("a.txt", {"new a 2", "more"}));
    ASSERT_TRUE(b.GetDescription("a.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"new a 1"});
    ASSERT_TRUE(b.SetDescription("f3.txt", {"new f3"}));
    // Removes "new a 1", so "new a 2" is the first a.txt. Two a.txt entries remain, around f3.txt.
    ASSERT_TRUE(b.SetDescription("a.txt", {"new a 3"}));
    ASSERT_TRUE(b.GetDescription("a.txt", lines));
    EXPECT_EQ(lines, (std::vector<std::string>{"new a 2", "more"}));
    ASSERT_TRUE(b.GetDescription("f4.txt", lines));
    EXPECT_EQ(lines, std::vector<std::string>{"F"});
    ASSERT_TRUE(b.Release());
  }
  after.clear();
  // f3.txt moved to the end, between the two remaining a.txt entries.
  for (int i = 0; i < 10; ++i)
    if (i != 3) after += "f" + std::to_string(i) + ".txt       F\r\n";
  after += "a.txt        new a 2\r\n"
           "             more\r\n"
           "f3.txt       new f3\r\n"
           "a.txt        new a 3\r\n";
  EXPECT_EQ(ReadFile(tmp / "files.bbs"), after);

  // Names the file does not hold yet make the index grow many times over; every name,
  // new or read (in any case), is still found, and the one whose description is set
  // twice keeps its last.
  before.clear();
  // Upper-case names. Both the lookups and the replacement below must ignore case.
  for (int i = 0; i < 10; ++i) before += "OLD" + std::to_string(i) + ".TXT     Old\r\n";
  tmp.Write("files.bbs", before);
  {
    TFilesBBS b(ctx);
    ASSERT_TRUE(b.Open(Dir(), false, false));
    for (int i = 0; i < 5000; ++i)
      ASSERT_TRUE(b.SetDescription("new" + std::to_string(i) + ".txt", {"N" + std::to_string(i)}));
    // Replaces OLD7.TXT. The name is written in lower case, as the find below shows.
    ASSERT_TRUE(b.SetDescription("Old7.txt", {"changed"}));
    // Setting new42.txt a second time must drop the entry the first call appended.
    ASSERT_TRUE(b.SetDescription("new42.txt", {"again"}));
    std::vector<std::string> lines;
    for (int i = 0; i < 5000; ++i) {
      // Looked up as "NEW..." to check that names added after opening are found regardless of
      // case.
      ASSERT_TRUE(b.GetDescription("NEW" + std::to_string(i) + ".txt", lines)) << i;
      EXPECT_EQ(lines[0], i == 42 ? "again" : "N" + std::to_string(i));
    }
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(b.GetDescription("old" + std::to_string(i) + ".txt", lines)) << i;
      EXPECT_EQ(lines[0], i == 7 ? "changed" : "Old");
    }
    // Names past the last one added are not found.
    EXPECT_FALSE(b.GetDescription("new5000.txt", lines));
    ASSERT_TRUE(b.Release());
  }
  after = ReadFile(tmp / "files.bbs");
  // The upper-case OLD7.TXT line is gone from the written file.
  EXPECT_EQ(after.find("OLD7.TXT"), std::string::npos);
  EXPECT_EQ(after.find("new42.txt     N42"), std::string::npos);
  // "old7.txt" is 8 characters, padded with 5 blanks to column 14.
  EXPECT_NE(after.find("old7.txt     changed\r\n"), std::string::npos);
}

TEST_F(DescriptionTest, FilesBbsBehindALinkIsRefusedAndNothingChanges) {
  TempDir outside;
  const std::string target = outside.Write("notes", "a.txt        Outside\r\n");
  ASSERT_EQ(::symlink(target.c_str(), (tmp / "files.bbs").c_str()), 0);
  tmp.Mkdir("dangling");
  // A dangling link under the upper-case name, which Open must find without regard to case and
  // still refuse.
  ASSERT_EQ(::symlink((outside / "missing").c_str(), (tmp / "dangling/FILES.BBS").c_str()), 0);
  TSaveDescriptionContext save{ctx, tmp.path(), nullptr, nullptr};
  for (const std::string& dir : {tmp.path(), tmp / "dangling"}) {
    TEObj e;
    e.SetPath(dir + "/a.txt");
    e.InfoSource = "files.bbs";
    // SaveDescription refuses both the link to an outside file and the dangling link.
    EXPECT_FALSE(SaveDescription(e, {"New"}, false, false, save)) << dir;
    // Open refused it; a change made all the same is never written.
    TFilesBBS b(ctx);
    EXPECT_FALSE(b.Open(dir, false, false)) << dir;
    // This change happens after a refused Open, and the checks below show Release writes nothing.
    b.SetDescription("a.txt", {"New"});
    b.Release();
  }
  struct stat st;
  ASSERT_EQ(::lstat((tmp / "files.bbs").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat((tmp / "dangling/FILES.BBS").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Following the dangling link would have created this file. It does not exist.
  EXPECT_FALSE(IsRegularFile(outside / "missing"));
  EXPECT_EQ(ReadFile(target), "a.txt        Outside\r\n");
  // One report for each of the two folders.
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/files.bbs)!");
  EXPECT_EQ(log.lines[1], "File access error (" + tmp.path() + "/dangling/FILES.BBS)!");
}

TEST_F(DescriptionTest, FilesBbsTextTheFileCannotHoldIsRefusedWithAMessage) {
  const std::string cp1252 = "a.txt        Caf\xE9\r\n";
  // The lone 0xE9 byte makes this file read as CP1252.
  tmp.Write("files.bbs", cp1252);
  TSaveDescriptionContext save{ctx, tmp.path(), nullptr, nullptr};
  TEObj e;
  e.SetPath(tmp / "b.txt");
  e.InfoSource = "files.bbs";
  std::string error;
  // The second line has a character CP1252 lacks, so the whole save is refused, including "fine".
  // The message names the file and lists the characters.
  EXPECT_FALSE(SaveDescription(e, {"fine", "\xE4\xB8\xAD"}, false, false, save, &error));
  EXPECT_EQ(error, "The description holds characters the encoding of " + tmp.path() +
                       "/files.bbs cannot hold; nothing was written!\n"
                       "Characters it cannot hold: \xE4\xB8\xAD");
  EXPECT_EQ(ReadFile(tmp / "files.bbs"), cp1252);
  // Text the code page holds is written in it.
  ASSERT_TRUE(SaveDescription(e, {"\xC3\xA9t\xC3\xA9"}, false, false, save, &error));
  EXPECT_EQ(ReadFile(tmp / "files.bbs"), cp1252 + "b.txt        \xE9t\xE9\r\n");
  // With OEM conversion the file is CP437, which has no euro sign.
  tmp.Write("oem/files.bbs", "a.txt        \x82\r\n");
  e.SetPath(tmp / "oem/b.txt");
  // The third argument true selects OEM conversion.
  EXPECT_FALSE(SaveDescription(e, {"5 \xE2\x82\xAC"}, true, false, save, &error));
  EXPECT_EQ(ReadFile(tmp / "oem/files.bbs"), "a.txt        \x82\r\n");
}

TEST_F(DescriptionTest, RealBbsListingFromCorpus) {
  // The test needs the corpus folder.
  FOLIDEX_REQUIRE_CORPUS();
  // A 6,000-line listing with indented continuation lines, opened under its DOS name.
  TFilesBBS b(ctx);
  // Passed without a trailing slash.
  ASSERT_TRUE(b.Open(test::CorpusDir() + "/descriptions/bfds", false, false));
  EXPECT_GT(b.Lines().size(), 6000u);
  std::vector<std::string> lines;
  ASSERT_TRUE(b.GetDescription("2ALL.ZIP", lines));
  ASSERT_EQ(lines.size(), 8u);
  // The first line is what follows column 14 of the entry line.
  EXPECT_EQ(lines[0], "15/2010 06:34 PM  11258 Bytes");  // column 14 of the entry line
  // Continuation text keeps its own indentation beyond column 14.
  EXPECT_EQ(lines[1], "                    2all v1.00");
  EXPECT_EQ(Trim(lines[7]), "come along.");
}

// --- round trip ------------------------------------------------------------------

TEST_F(DescriptionTest, SaveDescriptionRoundTripKeepsOtherLinesByteForByte) {
  // CP437 with box drawing (0xC9 0xCD 0xBB) and an accented letter (0x82 = e acute).
  const std::string ion =
      "readme.txt \xC9\xCD\xCD\xBB Read me \x82\r\n"
      "prog.exe The program\x04\x01\x02 extra\r\n"
      "\"my notes.txt\" Caf\x82 notes\r\n";
  const std::string bbs =
      "prog.exe     Program \xB3 first\r\n"
      "             \xC4\xC4\xC4 second\r\n"
      "tool.com     Tool\r\n"
      "             tool more\r\n";
  tmp.Write("descript.ion", ion);
  tmp.Write("files.bbs", bbs);
  TSaveDescriptionContext save{ctx, tmp.path(), nullptr, nullptr};

  TEObj viaIon;
  viaIon.SetPath(tmp / "prog.exe");
  viaIon.InfoSource = "descript.ion";
  // Through descript.ion only the first line is saved, and "ignored" is dropped. With the OEM flag
  // set it is encoded in CP437.
  ASSERT_TRUE(SaveDescription(viaIon, {"Der Gr\xC3\xB6\xC3\x9F" "e", "ignored"}, true, true, save));
  std::vector<std::string> before;
  for (auto v : SplitLines(ion)) before.emplace_back(v);
  std::vector<std::string> after = LinesOf(tmp / "descript.ion");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], before[0]);
  // Only prog.exe's text changes. The Ctrl-D tail after it keeps its bytes.
  EXPECT_EQ(after[1], "prog.exe Der Gr\x94\xE1" "e\x04\x01\x02 extra");  // written in CP437
  EXPECT_EQ(after[2], before[2]);

  TEObj viaBbs;
  viaBbs.SetPath(tmp / "tool.com");
  viaBbs.InfoSource = "files.bbs";
  // The box-drawing character is encoded in CP437, and tool.com's entry is replaced.
  ASSERT_TRUE(SaveDescription(viaBbs, {"New tool \xE2\x95\x90"}, true, true, save));
  // tool.com was the last entry, so replacing it and its continuation leaves the order unchanged.
  // The lines of prog.exe keep their bytes.
  EXPECT_EQ(ReadFile(tmp / "files.bbs"),
            "prog.exe     Program \xB3 first\r\n"
            "             \xC4\xC4\xC4 second\r\n"
            "tool.com     New tool \xCD\r\n");

  TDescription d(ctx);
  // Reopened with OEM decoding, so the CP437 bytes come back as the UTF-8 text that was saved.
  ASSERT_TRUE(d.Open(Dir(), true, false, false));
  EXPECT_EQ(d.GetDescription("readme.txt"), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97 Read me \xC3\xA9");
  EXPECT_EQ(d.GetDescription("prog.exe"), "Der Gr\xC3\xB6\xC3\x9F" "e");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(DescriptionTest, CorpusDescriptIonRoundTrip) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string original = ReadFile(test::CorpusDir() + "/descriptions/cpcfs/descript.ion");
  ASSERT_FALSE(original.empty());
  tmp.Write("descript.ion", original);
  TSaveDescriptionContext save{ctx, tmp.path(), nullptr, nullptr};
  TEObj e;
  e.SetPath(tmp / "cpcfs.hlp");
  e.InfoSource = "descript.ion";
  ASSERT_TRUE(SaveDescription(e, {"Online help"}, false, false, save));
  std::string expected = original;
  // 25 is the length of "cpcfs.hlp Online helpfile": 9, 1, 6, 1 and 8 characters.
  size_t p = expected.find("cpcfs.hlp Online helpfile");
  ASSERT_NE(p, std::string::npos);
  expected.replace(p, 25, "cpcfs.hlp Online help");
  // The source file ends lines with LF; a rewrite ends every line with CR LF.
  std::string crlf;
  // Rebuilds the expected text with CR LF after every line, including the last one.
  for (auto v : SplitLines(expected)) crlf.append(v).append("\r\n");
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), crlf);
}

// --- code pages ------------------------------------------------------------------

TEST_F(DescriptionTest, CodePageConversion) {
  EXPECT_EQ(OemToAnsi("\xC9\xCD\xBB \x82t\x82", pages), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(AnsiToOem("\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xC3\xA9t\xC3\xA9", pages), "\xC9\xCD\xBB \x82t\x82");
  // Characters missing from CP437 become '?', one per character, not one per UTF-8 byte.
  EXPECT_EQ(AnsiToOem("\xE2\x82\xAC \xE4\xB8\xAD", pages), "? ?");  // not in CP437
  // Every byte survives a decode/encode round trip, including CP1252's undefined ones.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (const TCodePage* cp : {&pages.Oem, &pages.Ansi}) {
    std::string text = cp->Decode(all);
    EXPECT_TRUE(IsValidUtf8(text)) << cp->Name();
    bool exact = true;
    // exact reports whether every character could be encoded. Here it must stay true for all 256
    // bytes.
    EXPECT_EQ(cp->Encode(text, &exact), all) << cp->Name();
    EXPECT_TRUE(exact) << cp->Name();
  }
  TCodePage unknown("NO-SUCH-CODEPAGE");
  // An unknown code-page name gives an invalid page, yet Decode still turns the high byte into a
  // two-byte UTF-8 sequence.
  EXPECT_FALSE(unknown.Valid());
  EXPECT_EQ(unknown.Decode("\xE9"), "\xC3\xA9");
}

TEST_F(DescriptionTest, AnsiFileGettingUnencodableTextIsRewrittenAsUtf8) {
  tmp.Write("descript.ion", "a.txt caf\xE9\r\n");  // CP1252
  {
    TDescription d(ctx);
    ASSERT_TRUE(d.Open(Dir(), false, false, false));
    // The lone 0xE9 byte made the file read as ANSI.
    EXPECT_EQ(d.Encoding, TTextEncoding::Ansi);
    // No Release is called, yet the assertion below sees the file rewritten, so the change is
    // written when d is destroyed. The new character is not in CP1252, so the whole file, old line
    // included, is written as UTF-8.
    d.SetDescription("b.txt", "\xE4\xB8\xAD");  // not in CP1252
  }
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), "a.txt caf\xC3\xA9\r\nb.txt \xE4\xB8\xAD\r\n");
}

// --- lists and cleaning ----------------------------------------------------------

TEST_F(DescriptionTest, BigPlainDescriptionFileGivesWhatAWholeReadWouldGive) {
  // Only the head of a big file is read; the description kept (and the cut reported)
  // must be what reading it whole and cutting would give.
  std::string longLine(1200000, 'x');
  longLine[70000] = '\xC3';  // a two-byte character across the default cut
  longLine[70001] = '\xA9';
  // Each case compares reading the head of the file with reading all of it and then cutting.
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"many short lines", [] {
         std::string t;
         for (int i = 0; i < 50000; ++i) t += "line " + std::to_string(i) + "\r\n";
         return t;
       }()},
      {"a few lines, then one long line without a break", "a\r\nb\r\nc\r\n" + longLine},
      {"many empty lines", std::string(300000, '\n') + "text\n"},
      {"long lines of two-byte characters", [] {
         std::string t;
         for (int i = 0; i < 2000; ++i) {
           for (int k = 0; k < 100; ++k) t += "\xC3\xA9";
           t += "\r\n";
         }
         return t;
       }()},
      {"small file", "only\r\ntwo lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tmp.Write("file_id.diz", c.text);
    std::vector<std::string> whole;
    for (auto v : SplitLines(c.text)) whole.emplace_back(v);
    // CapDescription cuts a list to the limit in place and returns whether it cut anything.
    const bool wholeCut = CapDescription(whole);
    std::vector<std::string> lines;
    // The second argument is false, so no OEM decoding is used.
    ASSERT_TRUE(ReadDescriptionFile(Dir() + "file_id.diz", false, pages, lines));
    // The head read keeps at most one line past the limit. That extra line lets CapDescription
    // report a cut just as it does for the whole file.
    EXPECT_LE(lines.size(), kMaxDescriptionLines + 1);
    EXPECT_EQ(CapDescription(lines), wholeCut);
    EXPECT_EQ(lines, whole);
  }
}

TEST(IsInListTest, ComparesWholeNamesIgnoringAsciiCase) {
  std::vector<std::string> list = {"Thumbs.db", "desktop.ini"};
  EXPECT_TRUE(IsInList("thumbs.DB", list));
  EXPECT_TRUE(IsInList("DESKTOP.INI", list));
  // A longer name that merely starts with a list entry does not match.
  EXPECT_FALSE(IsInList("thumbs.db.bak", list));
  EXPECT_FALSE(IsInList("a.db", {"*.db"}));  // not a pattern
  EXPECT_FALSE(IsInList("a", {}));
}

TEST(CleanDescriptionTest, OptionsAndTheirExamples) {
  const std::string box = "\xE2\x95\x90";  // one box-drawing character, three bytes
  OptionSet none;
  // none turns off every cleaning option. Each of the others turns on one option, or two in the
  // case of both.
  none.ReplaceANSI = none.DeleteANSI = none.RemoveNoLetterLines = none.RemoveBlankLines = false;
  OptionSet replace = none;
  replace.ReplaceANSI = true;
  OptionSet del = none;
  del.DeleteANSI = true;
  OptionSet letters = none;
  letters.RemoveNoLetterLines = true;
  OptionSet both = none;
  both.ReplaceANSI = both.DeleteANSI = true;
  struct {
    const char* what;
    // A reference to the local option sets, which outlive the cases array.
    const OptionSet& o;
    std::string in, want;
  } cases[] = {
      {"trim codes 0 to 32 only", none, std::string("\t \x01 word ", 9) + box + " \r", "word " + box},
      {"replace: one dot per character", replace, box + box + box + box + " Word", ".... Word"},
      {"delete runs", del, "a" + box + box + box + "b", "ab"},
      {"delete control chars inside", del, std::string("a\x01\x02z", 4), "az"},
      {"both: replace wins", both, box + "x", ".x"},
      {"five hyphens", letters, "-----", ""},
      {"five letters and a mark", letters, "Hello!", ""},
      {"six letters stay", letters, "Hellos!", "Hellos!"},
      // Letters of any script count; marks, digits and symbols do not.
      {"non-ASCII letters count", letters, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"Greek letters count", letters, "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6",
       "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xB5\xCE\xB6"},
      {"five letters and box drawing", letters, "abcde" + box + box, ""},
      // Accented letters, letters of other scripts, combining marks and digits are no
      // graphics; box drawing, blocks, symbols, punctuation and controls are.
      {"German text keeps its letters", del, "\xC3\x9C" "bersicht \xC3\xBC" "ber alle St\xC3\xBC" "cke",
       "\xC3\x9C" "bersicht \xC3\xBC" "ber alle St\xC3\xBC" "cke"},
      {"a dash is no letter", del, "\xC3\x9C" "ber uns \xE2\x80\x93 Gr\xC3\xBC\xC3\x9F" "e",
       "\xC3\x9C" "ber uns  Gr\xC3\xBC\xC3\x9F" "e"},
      {"scripts, marks and decimal digits stay", del,
       "\xD0\x9C\xD0\xB8\xD1\x80 U\xCC\x88 \xE6\x97\xA5 \xD9\xA3\xE0\xA5\xAA",
       "\xD0\x9C\xD0\xB8\xD1\x80 U\xCC\x88 \xE6\x97\xA5 \xD9\xA3\xE0\xA5\xAA"},
      // Numbers that are no decimal digits are symbols: superscripts, fractions,
      // circled and Roman numerals.
      {"superscripts and fractions go", del, "m\xC2\xB3 \xC2\xBD kg \xC2\xB2\xC2\xB9\xC2\xBC\xC2\xBE",
       "m  kg "},
      {"circled and Roman numerals go", del, "\xE2\x91\xA0 Teil \xE2\x85\xAB", " Teil "},
      {"replace takes a superscript like a symbol", replace, "10 m\xC2\xB3, \xC2\xB0" "C",
       "10 m., .C"},
      {"blocks, symbols and C1 controls go", del, "a\xE2\x96\x88\xE2\x96\x91\xE2\x99\xA5\xC2\xA9\xC2\x9B" "b", "ab"},
      {"replace keeps letters", replace, "\xC3\xA4" + box + "\xC3\xB6", "\xC3\xA4.\xC3\xB6"},
      // Spaces of other widths separate words like a blank does.
      {"no-break and en spaces become blanks", del, "Tom\xC2\xA0" "and\xE2\x80\x82" "Jerry", "Tom and Jerry"},
      {"replace leaves spaces as blanks", replace, "Tom\xC2\xA0" "Jerry", "Tom Jerry"},
  };
  // Trimming removes only codes 0 to 32, so a box-drawing character at the end stays. Replace
  // gives one dot per character, not per byte. With the OptionSet default count, five letters
  // empty a line and six keep it.
  for (const auto& c : cases) EXPECT_EQ(CleanDescriptionLine(c.in, c.o), c.want) << c.what;

  OptionSet custom = none;
  custom.ReplaceANSI = true;
  // A one-byte replacement character.
  custom.ReplaceChar = "#";
  EXPECT_EQ(CleanDescriptionLine("x" + box, custom), "x#");
  // Any single character replaces, also one that UTF-8 spells with several bytes.
  for (const char* rc : {"\xC2\xB7", "\xC2\xA7", "\xE2\x80\xA2"}) {
    custom.ReplaceChar = rc;
    // The replacement covers both the box-drawing character and the control byte \x01.
    EXPECT_EQ(CleanDescriptionLine("x" + box + "y\x01z", custom), std::string("x") + rc + "y" + rc + "z")
        << rc;
  }
  custom.ReplaceChar = "#";
  custom.RemoveNoLetterLines = true;
  // With a count of 0, a line with a single letter is kept.
  custom.RemoveNoLetterLinesCount = 0;
  EXPECT_EQ(CleanDescriptionLine("1 a", custom), "1 a");
}

TEST(CleanDescriptionTest, BlankLinesGoOnlyWithTheirOption) {
  OptionSet o;
  o.ReplaceANSI = o.DeleteANSI = false;
  o.RemoveNoLetterLines = true;
  o.RemoveBlankLines = false;
  std::vector<std::string> lines = {"Useful text here", "   ", "-----", "More useful text"};
  std::vector<std::string> kept = lines;
  CleanDescription(kept, o);
  // Without RemoveBlankLines, the blank line and the letter-less line are emptied but kept, so the
  // positions of the lines stay the same.
  EXPECT_EQ(kept, (std::vector<std::string>{"Useful text here", "", "", "More useful text"}));
  o.RemoveBlankLines = true;
  CleanDescription(lines, o);
  // With it, the emptied lines are removed.
  EXPECT_EQ(lines, (std::vector<std::string>{"Useful text here", "More useful text"}));
}

// --- SaveDescription rows --------------------------------------------------------

TEST_F(DescriptionTest, SaveDescriptionTargets) {
  std::vector<std::string> asked;
  bool answer = true;
  // The question callback records each question and returns the current answer. The fourth field,
  // the archive callback, is null, so archives have no archive layer here.
  TSaveDescriptionContext save{ctx, tmp.path(), [&](const std::string& q) {
                                 asked.push_back(q);
                                 return answer;
                               },
                               nullptr};
  std::vector<std::string> text = {"Line one", "Line two"};

  TEObj html;
  html.SetPath(tmp / "page.html");
  html.Kind = TEntryKind::kWebPage;
  // Asks the first question recorded in asked, "Update the existing file?". The answer is true, so
  // the save succeeds.
  EXPECT_TRUE(SaveDescription(html, text, false, false, save));

  TEObj picture;  // pictures go to descript.ion, first line only, even without a source
  picture.SetPath(tmp / "photo.jpg");
  picture.Kind = TEntryKind::kJpegPicture;
  ASSERT_TRUE(SaveDescription(picture, text, false, false, save));
  EXPECT_EQ(ReadFile(tmp / "descript.ion"), "photo.jpg Line one\r\n");

  TEObj file;  // any other file: files.bbs, and it becomes the source
  file.SetPath(tmp / "Notes.TXT");
  // The entry has no Kind or InfoSource. The name is written in lower case and padded to column
  // 14, and the second line becomes a continuation line.
  ASSERT_TRUE(SaveDescription(file, text, false, false, save));
  EXPECT_EQ(ReadFile(tmp / "files.bbs"), "notes.txt    Line one\r\n             Line two\r\n");
  EXPECT_EQ(file.InfoSource, "files.bbs");

  TEObj zip;  // an archive that is gone: reported, nothing made
  zip.SetPath(tmp / "a.zip");
  zip.Kind = TEntryKind::kZipArchive;
  // With no archive callback, the save fails with a report naming the zip. Neither the zip nor a
  // file_id.diz is created.
  EXPECT_FALSE(SaveDescription(zip, text, false, false, save));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + (tmp / "a.zip") + ")!");
  EXPECT_FALSE(IsRegularFile(tmp / "a.zip"));
  EXPECT_FALSE(IsRegularFile(tmp / "file_id.diz"));

  TEObj dir;  // a directory: file_id.diz inside it, after a question
  tmp.Mkdir("docs");
  dir.SetPath(tmp / "docs");
  dir.IsDirectory = true;
  answer = false;
  // A "no" answer ends the save with false and creates no file.
  EXPECT_FALSE(SaveDescription(dir, text, false, false, save));
  EXPECT_FALSE(IsRegularFile(tmp / "docs/file_id.diz"));
  answer = true;
  // This call sets the OEM flag and answers yes. The file holds both lines, and InfoSource becomes
  // file_id.diz.
  ASSERT_TRUE(SaveDescription(dir, text, true, false, save));
  EXPECT_EQ(ReadFile(tmp / "docs/file_id.diz"), "Line one\r\nLine two\r\n");
  EXPECT_EQ(dir.InfoSource, "file_id.diz");
  // The directory asks once per save. The picture, plain file and zip rows ask nothing.
  EXPECT_EQ(asked, (std::vector<std::string>{"Update the existing file?",
                                             "Create a new file (file_id.diz)?",
                                             "Create a new file (file_id.diz)?"}));
}

TEST_F(DescriptionTest, SaveDescriptionZipRowUsesTheArchiveLayerWhenThere) {
  std::string addedArchive, addedContent;
  TSaveDescriptionContext save{ctx, tmp.path(), [](const std::string&) { return true; },
                               [&](const std::string& archive, const std::string& file) {
                                 addedArchive = archive;
                                 addedContent = ReadFile(file);
                                 return true;
                               }};
  TEObj zip;
  zip.SetPath(tmp / "a.zip");
  zip.Kind = TEntryKind::kZipArchive;
  zip.InfoSource = "file_id.diz";
  // With OEM set, the box-drawing character is written to the temporary file in CP437.
  ASSERT_TRUE(SaveDescription(zip, {"\xE2\x95\x90 Zip"}, true, false, save));
  EXPECT_EQ(addedArchive, tmp / "a.zip");
  EXPECT_EQ(addedContent, "\xCD Zip\r\n");
  // The temporary file_id.diz was made in the archive's folder and is removed after the archive
  // call.
  EXPECT_FALSE(IsRegularFile(tmp / "file_id.diz"));  // the temporary file is gone
  EXPECT_EQ(zip.InfoSource, "file_id.diz");
}

TEST_F(DescriptionTest, SaveDescriptionDirectoryRowErrorIsShownNotLogged) {
  TSaveDescriptionContext save{ctx, tmp.path(), [](const std::string&) { return true; }, nullptr};
  TEObj dir;
  dir.SetPath(tmp / "gone");  // no such directory: the file cannot be created
  dir.IsDirectory = true;
  dir.InfoSource = "";
  std::string error;
  // The folder does not exist, so the file cannot be created. The message is returned through the
  // error argument.
  EXPECT_FALSE(SaveDescription(dir, {"x"}, false, false, save, &error));
  EXPECT_EQ(error, "File access error (" + tmp.path() + "/gone/file_id.diz)!");
  // A failed save leaves InfoSource as it was.
  EXPECT_EQ(dir.InfoSource, "");
}

}  // namespace
}  // namespace folidex
