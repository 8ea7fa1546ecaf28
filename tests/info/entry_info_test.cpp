// The information search per entry against real temporary folders.
#include "info/entry_info.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/scanner.h"
#include "core/session.h"
#include "text/text.h"
#include "info/description.h"
#include "localisation/messages.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::TempDir;

using Lines = std::vector<std::string>;

// Fixture shared by every test: options, settings, messages, a log that records its lines, stub
// hooks and a temporary folder, all rebuilt for each test by gtest, so changes made in one test
// never reach the next.
class EntryInfoTest : public ::testing::Test {
 protected:
  // Turns cleaning off except blank-line removal and installs the two hooks; tests that want
  // cleaning set options after this and before their Scan, which builds its search from the
  // options current at that moment.
  EntryInfoTest() {
    // Keep what the files say, so each test sees its own cleaning explicitly.
    options.DeleteANSI = options.ReplaceANSI = options.RemoveNoLetterLines = false;
    options.RemoveBlankLines = true;
    // Picture stub: fills fixed image data without reading the file, so picture tests need only a
    // placeholder or no file at all; PictureWithDescriptIonLine finds these values as "640x480" in
    // the info line.
    hooks.ReadPicture = [](TEObj& e) {
      e.ImageInfo->ImageType = 1;
      e.ImageInfo->Width = 640;
      e.ImageInfo->Height = 480;
      e.ImageInfo->BitsPerPixel = 24;
      e.ImageInfo->TypeText = "JPEG-Image";
      return 1;
    };
    // Archive stub: counts every call so tests can check that the archive step was skipped, and
    // accepts only paths ending in ".zip"; for "a.zip" it sets a fixed line, kind and source, for
    // "archive.tar.gz" it returns false.
    hooks.SearchArchiveInfo = [this](TEObj& e) {
      ++archiveCalls;
      // The size check runs first so substr never gets a start position past the end of a path
      // shorter than four bytes.
      if (e.FullPath().size() < 4 || e.FullPath().substr(e.FullPath().size() - 4) != ".zip")
        return false;
      e.DescriptionLines = {"From inside the archive"};
      e.Kind = TEntryKind::kZipArchive;
      e.InfoSource = "FILE_ID.DIZ";
      return true;
    };
  }

  // Builds an entry under the temporary folder without searching it; the caller owns it.
  std::unique_ptr<TEObj> Entry(const std::string& rel, bool dir = false) {
    auto e = std::make_unique<TEObj>();
    e->SetPath(tmp / rel);
    e->IsDirectory = dir;
    return e;
  }

  // Runs the search the way the scanner does: one directory at a time.
  std::unique_ptr<TEObj> Scan(const std::string& rel, bool dir = false) {
    auto e = Entry(rel, dir);
    // Parent keeps its trailing slash: for ".../x/a.zip", rfind finds the last '/', and +1 keeps
    // it, giving ".../x/". For a directory entry such as "first" the parent is the temporary
    // folder.
    std::string parent = e->FullPath().substr(0, e->FullPath().rfind('/') + 1);
    // A new search for each call, so nothing read from a directory outlives one Scan;
    // CleaningAppliesToTextDescriptions rewrites descript.ion between two Scans and depends on
    // this.
    TEntryInfoSearch search(options, general, messages, log, hooks);
    // Begin, search, end is the order every caller in this file keeps.
    search.BeginDirectory(parent);
    search.Search(*e);
    search.EndDirectory();
    return e;
  }

  // The real scanner, search on, over a folder of the shipped sample (every file, any
  // depth, folder descriptions from file_id.diz).
  std::unique_ptr<DirNode> ScanSample(const std::string& sub) {
    // Every file at any depth up to 9, not only folders, and folder descriptions read from
    // file_id.diz.
    options.Searchfiles = {"*.*"};
    options.OnlyDirs = false;
    options.Searchdepth = 9;
    options.SearchDescription = {"file_id.diz"};
    Session session;
    TEntryInfoSearch search(options, general, messages, log, hooks);
    // The scanner gets the search by pointer; session and search live only until StartSearch
    // returns the tree the caller then inspects.
    TScanner scanner({session, options, general, messages, log, nullptr, &search});
    return scanner.StartSearch(test::SourceDir() + "/examples/sample-cd" + sub);
  }

  // For the folders ScannerOverManyFoldersFindsEveryDescription makes.
  void ExpectEveryDescription(DirNode& root);

  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  TInfoHooks hooks;
  // Raised by the archive hook; tests expect 0 where the archive step must not run.
  int archiveCalls = 0;
  // Each test's own folder; "tmp / rel" joins a relative path to it and Write returns the full
  // path of the file written.
  TempDir tmp;
};

// With descriptions switched off in the general settings, a descript.ion naming the entry and a
// ".zip" name still leave kind, source and lines untouched, and the archive hook is never called.
TEST_F(EntryInfoTest, SearchDescriptionsOffLeavesEntriesAlone) {
  tmp.Write("descript.ion", "a.zip Described\r\n");
  tmp.Write("a.zip", "PK");
  general.SearchDescriptions = false;
  auto e = Scan("a.zip");
  EXPECT_EQ(e->Kind, TEntryKind::kNone);
  EXPECT_EQ(e->InfoSource, "");
  EXPECT_TRUE(e->DescriptionLines.empty());
  EXPECT_EQ(archiveCalls, 0);
}

TEST_F(EntryInfoTest, HtmlTitles) {
  // Table of title reads: tags match in any case, the title text keeps its own case, line ends
  // inside the title are removed and the parts joined, without an end tag only two lines are kept
  // ("third" is dropped), a later title tag starts over, and CP1252 bytes come back as UTF-8.
  TCodePages pages("CP437", "CP1252");
  struct {
    const char* what;
    std::string page, want;
  } cases[] = {
      {"upper case", "<HTML><HEAD><TITLE>Plain</TITLE></HEAD>", "Plain"},
      {"lower case keeps text case", "<html>\n<title>My Page</title>\n", "My Page"},
      {"over two lines", "<Title>First part\r\nsecond part</TITLE>\r\n", "First partsecond part"},
      {"two lines, no end tag", "<title>Only\nrest of it\nthird\n", "Onlyrest of it"},
      {"later title starts anew", "<title>a\nb\n<title>c</title>\n", "c"},
      {"none", "<html><body>no title</body></html>", ""},
      {"CP1252 bytes", "<title>Caf\xE9</title>", "Caf\xC3\xA9"},
      {"CR line ends", "<title>One\rTwo\rThree</title>", "OneTwo"},
      // Character references are decoded once; the page writer escapes the text.
      {"named reference", "<title>Tom &amp; Jerry</title>", "Tom & Jerry"},
      {"decoded once", "<title>&amp;amp; &amp;lt;</title>", "&amp; &lt;"},
      {"letters", "<title>&Uuml;ber &#252;ns &#xFC;&#XFC; &euro;&nbsp;&mdash;</title>",
       "\xC3\x9C" "ber \xC3\xBC" "ns \xC3\xBC\xC3\xBC \xE2\x82\xAC\xC2\xA0\xE2\x80\x94"},
      {"invalid references stay text",
       "<title>&bogus; &#xZZ; &#0; &#27; &#x110000; &#xD800; & &amp &#65</title>",
       "&bogus; &#xZZ; &#0; &#27; &#x110000; &#xD800; & &amp &#65"},
  };
  // Every case overwrites the same p.html.
  for (const auto& c : cases) {
    std::string path = tmp.Write("p.html", c.page);
    EXPECT_EQ(ReadHTMLTitle(path, pages, log, messages), c.want) << c.what;
  }
  // None of the cases above counts as an error.
  EXPECT_TRUE(log.lines.empty());
  // A folder with a page name cannot be read as a file: the title is empty and exactly one access
  // error naming that path is logged.
  tmp.Mkdir("dir.htm");
  EXPECT_EQ(ReadHTMLTitle(tmp / "dir.htm", pages, log, messages), "");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/dir.htm)!");

  // Through the full search a ".shtml" page is a web page with its title as the single line; a
  // page without a title stays kind None with no source.
  tmp.Write("t.shtml", "<title>Shown</title>");
  tmp.Write("none.htm", "<p>x</p>");
  auto e = Scan("t.shtml");
  EXPECT_EQ(e->Kind, TEntryKind::kWebPage);
  EXPECT_EQ(e->InfoSource, "html-iNfO");
  EXPECT_EQ(e->DescriptionLines, Lines{"Shown"});
  auto none = Scan("none.htm");
  EXPECT_EQ(none->Kind, TEntryKind::kNone);
  EXPECT_EQ(none->InfoSource, "");
}

TEST_F(EntryInfoTest, HtmlTitlesAreFoundToTheEndOfThePage) {
  TCodePages pages("CP437", "CP1252");
  // A page is read in pieces to its end: large inline styles and scripts before the
  // title, one huge line, and tags that fall across the edge of a piece.
  const std::string css = "<style>\n" + std::string(95 << 10, 'c') + "\n</style>\n";
  // 95 << 10 is 97,280 bytes of style, 70 << 10 is 71,680 bytes of script and 2 << 20 is 2,097,152
  // bytes on one line, each placed before the title.
  const std::string script = "<script>" + std::string(70 << 10, 's') + "</script>";
  struct {
    const char* what;
    std::string page, want;
  } cases[] = {
      {"after 95 KB of style", "<html><head>" + css + "<title>Styled</title>", "Styled"},
      {"after a 70 KB script", script + "\n<TITLE>Scripted</TITLE>", "Scripted"},
      {"after a 2 MB line", std::string(2 << 20, 'x') + "<title>late</title>", "late"},
      {"open tag across pieces", std::string(4093, ' ') + "<title>Edge</title>", "Edge"},
      {"end tag across pieces", std::string(4090, ' ') + "<title>E</title>", "E"},
      {"CR LF across pieces", std::string(4086, ' ') + "<title>a\r\nb</title>", "ab"},
      {"end tag on the second line past pieces",
       "<title>first\n" + std::string(20000, 'y') + "</title>", "first" + std::string(20000, 'y')},
      {"a near miss before the tag", std::string(5000, ' ') + "<<titl <TITLE>Near</TITLE>", "Near"},
  };
  for (const auto& c : cases) {
    std::string path = tmp.Write("p.html", c.page);
    EXPECT_EQ(ReadHTMLTitle(path, pages, log, messages), c.want) << c.what;
  }
  // The title kept is bounded and ends on a whole character.
  std::string huge = tmp.Write("huge.html", "<title>" + std::string(kMaxHtmlTitleBytes - 1, 'a') +
                                                "\xC3\xA9\xC3\xA9" + std::string(100000, 'b'));
  // The title body holds kMaxHtmlTitleBytes - 1 bytes of 'a', so the first two-byte character
  // would take the limit's last byte and one more; keeping it whole would pass the limit, so the
  // check asks for a result within the limit that is still valid UTF-8.
  std::string t = ReadHTMLTitle(huge, pages, log, messages);
  EXPECT_LE(t.size(), kMaxHtmlTitleBytes);
  EXPECT_TRUE(IsValidUtf8(t));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(EntryInfoTest, InternetShortcuts) {
  TCodePages pages("CP437", "CP1252");
  struct {
    const char* what;
    std::string file, want;
  } cases[] = {
      {"URL", "[InternetShortcut]\r\nURL=http://example.org/a\r\n", "http://example.org/a"},
      {"keys without case", "[internetshortcut]\nurl = http://x.example/\n", "http://x.example/"},
      {"BASEURL fallback",
       "[DEFAULT]\r\nBASEURL=http://base.example/\r\n[InternetShortcut]\r\nIconIndex=0\r\n",
       "http://base.example/"},
      {"URL wins", "[DEFAULT]\nBASEURL=http://b/\n[InternetShortcut]\nURL=http://u/\n", "http://u/"},
      {"URL in wrong section", "[Other]\nURL=http://no/\n", ""},
      {"neither", "[InternetShortcut]\nIconIndex=1\n", ""},
  };
  // Section and key names match in any case, blanks around '=' are dropped, BASEURL from [DEFAULT]
  // is used only when [InternetShortcut] has no URL, and a URL in any other section is ignored.
  for (const auto& c : cases)
    EXPECT_EQ(ReadInternetShortcut(tmp.Write("s.url", c.file), pages), c.want) << c.what;

  // The target is not cleaned, even with every cleaning option on.
  options.DeleteANSI = options.RemoveNoLetterLines = true;
  // The non-ASCII bytes in the target must come back unchanged, with nothing logged.
  tmp.Write("site.url", "[InternetShortcut]\nURL=http://ex.org/\xE2\x95\x90/1\n");
  auto e = Scan("site.url");
  EXPECT_EQ(e->Kind, TEntryKind::kInternetShortcut);
  EXPECT_EQ(e->InfoSource, "URL");
  EXPECT_EQ(e->DescriptionLines, Lines{"http://ex.org/\xE2\x95\x90/1"});
  EXPECT_TRUE(log.lines.empty());
}

// A files.bbs line names an entry and its indented next line continues the same description,
// giving two lines.
TEST_F(EntryInfoTest, FilesBbsReplacesTypeDescriptions) {
  tmp.Write("files.bbs", "page.htm     From files.bbs\r\n             second\r\nother.txt    x\r\n");
  tmp.Write("page.htm", "<title>Title</title>");
  tmp.Write("lost.htm", "<title>Dropped</title>");
  auto page = Scan("page.htm");
  EXPECT_EQ(page->InfoSource, "files.bbs");
  // The description source changes, yet the kind found from the page stays.
  EXPECT_EQ(page->Kind, TEntryKind::kWebPage);
  EXPECT_EQ(page->DescriptionLines, (Lines{"From files.bbs", "second"}));
  // A readable files.bbs empties the lines even when it does not name the entry.
  auto lost = Scan("lost.htm");
  // The page's own source remains while its title line is gone, since files.bbs was readable.
  EXPECT_EQ(lost->InfoSource, "html-iNfO");
  EXPECT_TRUE(lost->DescriptionLines.empty());
}

// A picture with a descript.ion line: the source is descript.ion, image data is still filled in by
// the hook, and the archive step does not run.
TEST_F(EntryInfoTest, PictureWithDescriptIonLine) {
  options.DeleteANSI = true;
  tmp.Write("descript.ion", "photo.jpg \xE2\x95\x90 Holiday\r\n");
  tmp.Write("photo.jpg", "\xFF\xD8");
  auto e = Scan("photo.jpg");
  EXPECT_EQ(e->Kind, TEntryKind::kJpegPicture);
  EXPECT_EQ(e->InfoSource, "descript.ion");
  ASSERT_TRUE(e->ImageInfo);
  EXPECT_EQ(e->DescriptionLines, Lines{"\xE2\x95\x90 Holiday"});  // pictures are not cleaned
  EXPECT_EQ(archiveCalls, 0);
  // GetInfoLines returns the description first, then a line built from the image data.
  Lines info;
  ASSERT_TRUE(GetInfoLines(*e, info));
  ASSERT_EQ(info.size(), 2u);
  EXPECT_EQ(info[0], "\xE2\x95\x90 Holiday");
  EXPECT_NE(info[1].find("640x480"), std::string::npos) << info[1];
}

TEST_F(EntryInfoTest, PictureExtensionsComeFromTheListInAnyCase) {
  // An extension list given to the constructor replaces the picture extensions; entries match it
  // without regard to case or a leading dot.
  TEntryInfoSearch search(options, general, messages, log, hooks,
                          {"JPG", ".VeryLongExtension", "png"});
  struct {
    const char* name;
    bool picture;
  } cases[] = {
      {"a.jpg", true},   {"b.JPG", true},          {"c.verylongextension", true},
      {"d.verylongextensio", false}, {"e.gif", false}, {"f.", false},
      {"g", false},      {"h.tar.png", true},      {".png", true},
  };
  // One directory for all cases; the files are never written, which works because the picture hook
  // reads nothing.
  search.BeginDirectory(tmp.path() + "/");
  // Only the whole last extension counts: "d.verylongextensio" is a prefix and fails, "h.tar.png"
  // matches on "png", ".png" matches, and "f." and "g" have no extension to match.
  for (const auto& c : cases) {
    auto e = Entry(c.name);
    search.Search(*e);
    EXPECT_EQ(e->InfoSource == "PiC-iNfO", c.picture) << c.name;
    EXPECT_EQ(e->ImageInfo != nullptr, c.picture) << c.name;
  }
  search.EndDirectory();
}

// With no MP3 reader hook an empty .mp3 still becomes kind Audio with MPEG data present, and a
// descript.ion line is taken as its description.
TEST_F(EntryInfoTest, Mp3WithoutReaderIsKindFourAndCanTakeDescriptIon) {
  tmp.Write("descript.ion", "song.mp3 A song\r\n");
  tmp.Write("song.mp3", "");
  auto e = Scan("song.mp3");
  EXPECT_EQ(e->Kind, TEntryKind::kAudio);
  EXPECT_TRUE(e->MPEGInfo);
  EXPECT_EQ(e->InfoSource, "descript.ion");
  EXPECT_EQ(e->DescriptionLines, Lines{"A song"});
}

TEST_F(EntryInfoTest, NameBasedDescriptionFiles) {
  // Name-based search: a ".txt" file named like the entry up to its first dot describes it, in any
  // case, so "archive.tar.gz" takes "ARCHIVE.TXT" and the folder "docs" takes "docs.txt".
  options.FileNameSearch = true;
  tmp.Write("song.mp3", "");
  tmp.Write("song.txt", "Lyrics line\r\nSecond line\r\n");
  tmp.Write("archive.tar.gz", "");
  tmp.Write("ARCHIVE.TXT", "Archive notes\n");
  tmp.Mkdir("docs");
  tmp.Write("docs.txt", "About docs\n");
  tmp.Write("a.zip", "PK");
  tmp.Write("a.txt", "Beside the zip\n");
  tmp.Mkdir("bad.txt");
  tmp.Write("bad.dat", "");

  auto song = Scan("song.mp3");
  EXPECT_EQ(song->DescriptionLines, (Lines{"Lyrics line", "Second line"}));
  EXPECT_EQ(song->InfoSource, "song.txt");
  auto arc = Scan("archive.tar.gz");
  EXPECT_EQ(arc->DescriptionLines, Lines{"Archive notes"});
  EXPECT_EQ(arc->InfoSource, "ARCHIVE.TXT");
  auto docs = Scan("docs", true);
  EXPECT_EQ(docs->DescriptionLines, Lines{"About docs"});
  // Not "found": the archive step still runs and its description wins.
  auto zip = Scan("a.zip");
  EXPECT_EQ(zip->DescriptionLines, Lines{"From inside the archive"});
  EXPECT_EQ(zip->Kind, TEntryKind::kZipArchive);
  EXPECT_TRUE(log.lines.empty());
  // "bad.txt" is a folder: the entry gets no lines and the single logged error names that folder.
  auto bad = Scan("bad.dat");
  EXPECT_TRUE(bad->DescriptionLines.empty());
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/bad.txt)!");
}

TEST_F(EntryInfoTest, DirectoryDescriptionFiles) {
  // Names are tried in this order; the first one that is present and readable gives the folder its
  // description.
  options.SearchDescription = {"file_id.diz", "dirinfo.txt", "info.txt"};
  tmp.Mkdir("first/dirinfo.txt");  // exists but cannot be read: reported, next name
  tmp.Write("first/info.txt", "Info text\n");
  tmp.Write("first/zz.txt", "");
  tmp.Write("dos/FILE_ID.DIZ", "\xC9\xCD\xBB Dos tool\r\n");
  tmp.Write("dos/info.txt", "Not read\n");
  auto first = Scan("first", true);
  EXPECT_EQ(first->DescriptionLines, Lines{"Info text"});
  EXPECT_EQ(first->InfoSource, "info.txt");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/first/dirinfo.txt)!");
  // Conversion is switched on only for the second scan, so the CP437 bytes in the dos folder's
  // file come back as their UTF-8 forms.
  general.OEMConversion = true;
  auto dos = Scan("dos", true);
  // "FILE_ID.DIZ" on disk is matched in any case and reported under the configured name;
  // dos/info.txt is never read because an earlier name matched.
  EXPECT_EQ(dos->InfoSource, "file_id.diz");
  EXPECT_EQ(dos->DescriptionLines, Lines{"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 Dos tool"});
  // A directory's own entry is searched in its own directory's files.
  TEntryInfoSearch search(options, general, messages, log, hooks);
  auto own = Entry("first", true);
  search.BeginDirectory(tmp / "first/");
  search.Search(*own);
  search.EndDirectory();
  EXPECT_EQ(own->InfoSource, "info.txt");
}

TEST_F(EntryInfoTest, LongDescriptionsAreCutToTheirBeginningWithANote) {
  options.SearchDescription = {"file_id.diz"};
  std::string shortLines, longLine;
  // 300,000 lines of "ab" make 900,000 bytes, far past the line limit; the wide file is a single
  // line of 70,000 bytes.
  for (int i = 0; i < 300000; ++i) shortLines += "ab\n";  // 900 KB of short lines
  tmp.Write("many/file_id.diz", shortLines);
  tmp.Write("wide/file_id.diz", std::string(70000, 'w') + "\n");
  struct {
    const char* folder;
    size_t lines, lastSize;
  } cases[] = {{"many", kMaxDescriptionLines, 2}, {"wide", 1, kMaxDescriptionBytes}};
  for (const auto& c : cases) {
    // The log is cleared for each case so the check for exactly one note holds per folder.
    log.lines.clear();
    auto e = Scan(c.folder, true);
    ASSERT_EQ(e->DescriptionLines.size(), c.lines) << c.folder;
    EXPECT_EQ(e->DescriptionLines.back().size(), c.lastSize) << c.folder;
    ASSERT_EQ(log.lines.size(), 1u) << c.folder;
    EXPECT_EQ(log.lines[0], "The description of " + tmp.path() + "/" + c.folder +
                                " is too long; only its beginning is used.");
  }
  // Total size is kMaxDescriptionBytes - 1 + 4 bytes; even one two-byte character of the second
  // line gives kMaxDescriptionBytes + 1, so CapDescription drops that line and returns true for a
  // cut.
  std::vector<std::string> lines = {std::string(kMaxDescriptionBytes - 1, 'x'), "\xC3\xA4\xC3\xA4"};
  EXPECT_TRUE(CapDescription(lines));
  EXPECT_EQ(lines.size(), 1u);  // the second line would start inside a character
  lines = {"a", "b"};
  // Two one-byte lines are within both limits, so nothing is cut and the result is false.
  EXPECT_FALSE(CapDescription(lines));
}

TEST_F(EntryInfoTest, LinksOnTheMediumAreNotFollowedForDescriptions) {
  // Links that point out of the scanned folder must not put other files' text into
  // published pages.
  test::TempDir outside;
  // The linked file lies in a second temporary folder outside the scanned one and holds both a
  // title and plain text.
  std::string secret = outside.Write("secret.txt", "<title>Secret title</title> private\n");
  options.SearchDescription = {"file_id.diz"};
  tmp.Mkdir("sub");
  // Three links to the same file: a folder description, a page and the folder's descript.ion.
  ASSERT_EQ(::symlink(secret.c_str(), (tmp / "sub/file_id.diz").c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (tmp / "page.html").c_str()), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (tmp / "descript.ion").c_str()), 0);
  auto sub = Scan("sub", true);
  EXPECT_TRUE(sub->DescriptionLines.empty());
  auto page = Scan("page.html");
  EXPECT_TRUE(page->DescriptionLines.empty());
  // The folder description file that could not be used is named in the log.
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the folder description is reported; the page and descript.ion links are passed over
  // without a log line.
  EXPECT_EQ(log.lines[0], "File access error (" + tmp.path() + "/sub/file_id.diz)!");
}

// OEM conversion with name-based search on: the same OEM byte in descript.ion and in b.txt must
// end as the same UTF-8 bytes the page already holds, so converting a second time would make the
// three results differ.
TEST_F(EntryInfoTest, OemConversionIsAppliedOnce) {
  general.OEMConversion = true;
  options.FileNameSearch = true;
  tmp.Write("descript.ion", "a.dat Caf\x82\r\n");
  tmp.Write("a.dat", "");
  tmp.Write("b.dat", "");
  tmp.Write("b.txt", "Caf\x82\r\n");
  tmp.Write("c.htm", "<title>Caf\xC3\xA9</title>");  // pages are no description files
  EXPECT_EQ(Scan("a.dat")->DescriptionLines, Lines{"Caf\xC3\xA9"});
  EXPECT_EQ(Scan("b.dat")->DescriptionLines, Lines{"Caf\xC3\xA9"});
  EXPECT_EQ(Scan("c.htm")->DescriptionLines, Lines{"Caf\xC3\xA9"});
}

// Both cleaning steps are on, and descript.ion supplies the text, so it is cleaned, unlike the
// picture and shortcut cases above.
TEST_F(EntryInfoTest, CleaningAppliesToTextDescriptions) {
  options.DeleteANSI = true;
  options.RemoveNoLetterLines = true;
  tmp.Write("readme.txt", "");
  tmp.Write("descript.ion", "readme.txt \xE2\x95\x90\xE2\x95\x90 Read this file\r\n");
  auto e = Scan("readme.txt");
  // Trimming comes before the deletion, so the blank after the deleted characters stays.
  EXPECT_EQ(e->DescriptionLines, Lines{" Read this file"});
  // A line with no letters is removed entirely, yet the entry still reports descript.ion as its
  // source.
  tmp.Write("descript.ion", "readme.txt ----\r\n");
  auto gone = Scan("readme.txt");
  EXPECT_TRUE(gone->DescriptionLines.empty());
  EXPECT_EQ(gone->InfoSource, "descript.ion");
}

// Searching through the cached directory must give the same lines, source and kind as searching
// with a descript.ion opened beforehand, for files, a page, a folder and descript.ion itself.
TEST_F(EntryInfoTest, CachedDirectoryGivesSameResultsAsPerEntryLookups) {
  options.FileNameSearch = true;
  options.SearchDescription = {"file_id.diz"};
  tmp.Write("descript.ion", "a.txt Ion a\r\nsub Ion sub\r\nc.mp3 Ion c\r\n");
  tmp.Write("FILES.BBS", "b.dat        Bbs b\r\n             more\r\n");
  tmp.Write("a.txt", "");
  tmp.Write("b.dat", "");
  tmp.Write("c.mp3", "");
  tmp.Write("c.txt", "Name based c\n");
  tmp.Write("p.html", "<title>T</title>");
  tmp.Write("sub/file_id.diz", "Sub diz\n");
  tmp.Write("sub.txt", "Beside sub\n");
  const char* names[] = {"a.txt", "b.dat", "c.mp3", "c.txt", "p.html", "sub", "descript.ion"};

  TEntryInfoSearch cached(options, general, messages, log, hooks);
  TEntryInfoSearch direct(options, general, messages, log, hooks);
  cached.BeginDirectory(tmp.path() + "/");
  // The opened description shares the direct search's code pages, log and messages, and is passed
  // to each lookup so both sides read the same descript.ion.
  TDescription ion({direct.CodePages(), log, messages});
  ASSERT_TRUE(ion.Open(tmp.path(), false, false, false));
  for (const char* n : names) {
    // Only "sub" is a folder; every other name is a file.
    bool dir = std::string(n) == "sub";
    auto a = Entry(n, dir);
    auto b = Entry(n, dir);
    cached.Search(*a);
    direct.SearchEntryInfo(*b, &ion);
    EXPECT_EQ(a->DescriptionLines, b->DescriptionLines) << n;
    EXPECT_EQ(a->InfoSource, b->InfoSource) << n;
    EXPECT_EQ(a->Kind, b->Kind) << n;
  }
  cached.EndDirectory();
  // Spot checks that the search really found each source.
  auto b = Scan("b.dat");
  EXPECT_EQ(b->DescriptionLines, (Lines{"Bbs b", "more"}));
  auto sub = Scan("sub", true);
  EXPECT_EQ(sub->InfoSource, "sub.txt");  // the name-based file comes first
  // Both searches and the spot checks leave the log empty.
  EXPECT_TRUE(log.lines.empty());
}

// MP3 info lines come from the MPEG data: first "artist - title (album, year)", then bit rate,
// version and layer, then the duration in seconds.
TEST_F(EntryInfoTest, GetInfoLinesForMp3AndPlainDescriptions) {
  TEObj e;
  e.SetPath("/x/song.mp3");
  e.Kind = TEntryKind::kAudio;
  e.MPEGInfo = std::make_unique<TMPEGData>();
  TMPEGData& d = *e.MPEGInfo;
  d.Artist = "Artist";
  d.Title = "Title";
  d.Album = "Album";
  d.Year = "1999";
  d.Comment = "?";
  d.BitRate = 128;
  d.Version = "1.0";
  d.Layer = 3;
  d.Mode = 0;
  d.SampleRate = 44100;
  d.Duration = 200;
  Lines lines;
  ASSERT_TRUE(GetInfoLines(e, lines));
  ASSERT_EQ(lines.size(), 3u);  // a "?" comment is left out
  EXPECT_EQ(lines[0], "Artist - Title (Album, 1999)");
  EXPECT_EQ(lines[1].substr(0, 28), "128kbps MPEG 1.0 Layer III (");
  EXPECT_EQ(lines[2].substr(0, 10), "200 sec / ");

  // A plain entry with no lines gives false; lines still held the three MP3 lines, so the empty
  // check shows the call clears its output.
  TEObj plain;
  plain.SetPath("/x/a.txt");
  EXPECT_FALSE(GetInfoLines(plain, lines));
  EXPECT_TRUE(lines.empty());
  // With lines and a source the lines come back unchanged.
  plain.DescriptionLines = {"one", "two"};
  plain.InfoSource = "files.bbs";
  ASSERT_TRUE(GetInfoLines(plain, lines));
  EXPECT_EQ(lines, (Lines{"one", "two"}));
}

TEST_F(EntryInfoTest, ScannerWithSearchOnSampleFolder) {
  // The real scanner over the shipped sample folder, search on.
  general.OEMConversion = false;
  // Whole sample folder, with OEM conversion off.
  auto root = ScanSample("");
  ASSERT_TRUE(root && root->Entries);
  std::string readme;
  for (size_t i = 0; i < root->Entries->Count(); ++i) {
    const TEObj* e = (*root->Entries)[i];
    if (e->GetName() == "readme.txt") readme = e->DescriptionLines.empty() ? "" : e->DescriptionLines[0];
    // Every description line in the root listing must be valid UTF-8.
    for (const auto& l : e->DescriptionLines) EXPECT_TRUE(IsValidUtf8(l)) << e->FullPath();
  }
  EXPECT_EQ(readme, "Read this first");
  // gtest evaluates the streamed message only when the check fails, so front() is called only on a
  // log that has lines.
  EXPECT_TRUE(log.lines.empty()) << log.lines.front();
}

TEST_F(EntryInfoTest, ScannerOverManyFoldersFindsEveryDescription) {
  // Enough folders, nested, that the search thread queues, waits and catches up while
  // the scan runs ahead of it; every file must get the line of its own folder's
  // descript.ion, and every page its own title.
  for (int d = 0; d < 400; ++d) {
    // 400 folders spread under 20 parents by d % 20; for d = 23 the folder is "f3/g23/".
    std::string dir = "f" + std::to_string(d % 20) + "/g" + std::to_string(d) + "/";
    std::string ion;
    for (int f = 0; f < 4; ++f) {
      std::string name = "file " + std::to_string(f) + ".txt";
      tmp.Write(dir + name, "x");
      // Names contain a blank, so descript.ion quotes them; folder 23, file 1 gives the line
      // "\"file 1.txt\" Text 23-1".
      ion += "\"" + name + "\" Text " + std::to_string(d) + "-" + std::to_string(f) + "\r\n";
    }
    tmp.Write(dir + "descript.ion", ion);
    tmp.Write(dir + "page.html", "<title>Page " + std::to_string(d) + "</title>");
  }
  options.Searchfiles = {"*.*"};
  options.OnlyDirs = false;
  options.Searchdepth = 9;
  // Twice: with directories kept open for the search, and under a descriptor limit
  // too low for that, when files are opened by their paths.
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Two passes: the current soft limit, then at most 512; when the current limit is already 512 or
  // less, both passes run under the same limit.
  for (rlim_t soft : {limit.rlim_cur, std::min<rlim_t>(limit.rlim_cur, 512)}) {
    SCOPED_TRACE(soft);
    struct rlimit lowered = limit;
    lowered.rlim_cur = soft;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Session session;
    TEntryInfoSearch search(options, general, messages, log, hooks);
    TScanner scanner({session, options, general, messages, log, nullptr, &search});
    auto root = scanner.StartSearch(tmp.path());
    // The limit is restored right after the scan, before the assertion below that could end the
    // test early.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    ASSERT_TRUE(root);
    ExpectEveryDescription(*root);
  }
  EXPECT_TRUE(log.lines.empty());
}

// Walks every folder and checks each file and page under a "g" folder, counting both kinds.
void EntryInfoTest::ExpectEveryDescription(DirNode& root) {
  int files = 0, pages = 0;
  root.ForEachPreOrder([&](DirNode& n) {
    if (!n.Entries) return;
    // Index 0 is skipped: it holds the folder's own entry, as the dos test reads it.
    for (size_t i = 1; i < n.Entries->Count(); ++i) {
      const TEObj* e = (*n.Entries)[i];
      const std::string name = e->GetName();
      std::string path = e->FullPath();
      size_t g = path.rfind("/g");
      if (e->IsDirectory || g == std::string::npos || name == "descript.ion") continue;
      // Digits between "/g" and the next slash: ".../f3/g23/page.html" gives "23".
      const std::string d = path.substr(g + 2, path.find('/', g + 1) - g - 2);
      if (name == "page.html") {
        ++pages;
        EXPECT_EQ(e->DescriptionLines, Lines{"Page " + d}) << path;
      } else {
        ++files;
        // "file 1.txt" has its digit at index 5, giving "Text 23-1" for folder 23.
        EXPECT_EQ(e->DescriptionLines, Lines{"Text " + d + "-" + name.substr(5, 1)}) << path;
        EXPECT_EQ(e->InfoSource, "descript.ion") << path;
      }
    }
  });
  // 400 folders of 4 files each give 1,600 files, plus one page per folder; the counts hold for
  // each pass.
  EXPECT_EQ(files, 1600);
  EXPECT_EQ(pages, 400);
}

TEST_F(EntryInfoTest, ScannerOnDosFolderWithOemConversion) {
  // A fresh OptionSet undoes the fixture's settings, so this scan runs with the default cleaning.
  options = OptionSet();  // default cleaning: delete graphics, drop lines with few letters
  general.OEMConversion = true;
  auto root = ScanSample("/dos");
  ASSERT_TRUE(root && root->Entries);
  std::map<std::string, const TEObj*> byName;
  // Names from all depths are collected; a name seen twice keeps the entry found last.
  root->ForEachPreOrder([&](DirNode& n) {
    if (!n.Entries) return;
    for (size_t i = 1; i < n.Entries->Count(); ++i) byName[(*n.Entries)[i]->GetName()] = (*n.Entries)[i];
  });
  // The root folder's own entry; its lines show the default cleaning, with inner and edge blanks
  // kept.
  const TEObj* own = (*root->Entries)[0];
  EXPECT_EQ(own->InfoSource, "file_id.diz");
  EXPECT_EQ(own->DescriptionLines,
            (Lines{"  DOSUTIL 2.1  Disk & File Toolkit   ", "Sort, compare and list directories on",
                   "floppy, hard disk and CD-ROM drives.", " Shareware  386 or better "}));
  ASSERT_TRUE(byName.count("dosutil.htm") && byName.count("homepage.url") && byName.count("upload") &&
              byName.count("readme.1st"));
  EXPECT_EQ(byName["dosutil.htm"]->Kind, TEntryKind::kWebPage);
  EXPECT_EQ(byName["dosutil.htm"]->DescriptionLines, Lines{"DOSUTIL 2.1 - Quick Reference"});
  EXPECT_EQ(byName["homepage.url"]->DescriptionLines, Lines{"http://www.dosutil.example/download.html"});
  EXPECT_EQ(byName["upload"]->InfoSource, "descript.ion");
  // "upload" is a folder described by a line in its parent's descript.ion.
  EXPECT_EQ(byName["upload"]->DescriptionLines, Lines{" Files as uploaded to the mailbox  see files.bbs"});
  // This file gets three lines from files.bbs, its continuation lines included.
  EXPECT_EQ(byName["readme.1st"]->InfoSource, "files.bbs");
  EXPECT_EQ(byName["readme.1st"]->DescriptionLines,
            (Lines{"Installation notes  read first", "Requires DOS 5.0 or later",
                   "and 2 MB of free disk space"}));
  EXPECT_TRUE(log.lines.empty());
}

// The sample's German descriptions (a CP437 descript.ion, a UTF-8 page title with a
// character reference) keep every letter under the default cleaning; only the box
// drawing, blocks and the dash go.
TEST_F(EntryInfoTest, SampleGermanDescriptionsKeepEveryLetter) {
  // Default cleaning again, now over the whole sample, with OEM conversion on for the
  // descript.ion.
  options = OptionSet();
  general.OEMConversion = true;
  auto root = ScanSample("");
  ASSERT_TRUE(root && root->Entries);
  std::map<std::string, Lines> byName;
  root->ForEachPreOrder([&](DirNode& n) {
    if (!n.Entries) return;
    for (size_t i = 1; i < n.Entries->Count(); ++i)
      byName[(*n.Entries)[i]->GetName()] = (*n.Entries)[i]->DescriptionLines;
  });
  // Each expected line is UTF-8 text in which every letter survived cleaning.
  EXPECT_EQ(byName["Caf\xC3\xA9 Lieder.txt"],
            Lines{"\xC3\x9C" "bersicht \xC3\xBC" "ber alle St\xC3\xBC" "cke  Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln"});
  EXPECT_EQ(byName["tracks.txt"],
            Lines{" Titelliste: St\xC3\xA4ndchen, Gr\xC3\xBC\xC3\x9F Gott, Fr\xC3\xBChlingslied "
                  "(\xC3\x85rhus, G\xC3\xB6teborg) "});
  EXPECT_EQ(byName["\xC3\xBC" "ber-uns.html"], Lines{"\xC3\x9C" "ber uns  Gr\xC3\xBC\xC3\x9F" "e & Dank"});
  EXPECT_TRUE(log.lines.empty());
}

// One search object reused over three scans: results must follow files written between them.
TEST_F(EntryInfoTest, ReusedSearchSeesChangesBetweenScans) {
  options.FileNameSearch = true;
  options.SearchDescription = {"file_id.diz"};
  tmp.Mkdir("sub");
  TEntryInfoSearch search(options, general, messages, log, hooks);
  // Searches "sub" as its own folder, then as an entry of its parent, and returns both sources.
  auto scanOnce = [&] {
    // Subdirectory first, then its parent, as the scanner does.
    auto own = Entry("sub", true);
    search.BeginDirectory(tmp / "sub/");
    search.Search(*own);
    search.EndDirectory();
    auto sub = Entry("sub", true);
    search.BeginDirectory(tmp.path() + "/");
    search.Search(*sub);
    search.EndDirectory();
    // str() turns each source into a std::string so the pairs compare with plain strings.
    return std::make_pair(own->InfoSource.str(), sub->InfoSource.str());
  };
  // Nothing present yet, so both sources are empty.
  EXPECT_EQ(scanOnce(), std::make_pair(std::string(), std::string()));
  tmp.Write("sub/file_id.diz", "Inside\n");
  // After file_id.diz is written inside "sub", both searches find it.
  EXPECT_EQ(scanOnce(), std::make_pair(std::string("file_id.diz"), std::string("file_id.diz")));
  tmp.Write("sub.txt", "Beside\n");
  // After "sub.txt" appears beside the folder, it takes precedence over file_id.diz for both
  // searches.
  EXPECT_EQ(scanOnce(), std::make_pair(std::string("sub.txt"), std::string("sub.txt")));
}

// A page that starts with a NUL and control bytes gives no title, even with a title 100,000 bytes
// further on.
TEST_F(EntryInfoTest, BinaryPageHasNoTitle) {
  TCodePages pages("CP437", "CP1252");
  std::string page = std::string("\0\x01\x02", 3) + std::string(100000, 'z') + "<title>x</title>";
  EXPECT_EQ(ReadHTMLTitle(tmp.Write("bin.htm", page), pages, log, messages), "");
  // An ordinary page whose title begins after 20,000 blanks and spans two lines is still found and
  // joined.
  std::string late = std::string(20000, ' ') + "<title>Found\nlater</title>";
  EXPECT_EQ(ReadHTMLTitle(tmp.Write("late.htm", late), pages, log, messages), "Foundlater");
}

}  // namespace
}  // namespace folidex
