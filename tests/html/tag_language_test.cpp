// Tests of the tag evaluator: syntax, errors, the vocabulary and the safety of medium text.
#include "html/tag_language.h"

#include <gtest/gtest.h>

#include "core/entry.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/write_fault.h"
#include "html_fixture.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::PublishSetup;
using test::TreeBuilder;

// The text inserted where a tag cannot be parsed, built from the default message wording.
const std::string kErr = "<span style=\"color:red\">Folidex: Error parsing Template</span>";

// The root list holds its own entry at 0, a.txt at 1 and the Music folder at 2. Music holds one
// audio entry with tag data, used by the mp3 tags.
class TagTest : public ::testing::Test {
 protected:
  TagTest() : tree("/cd") {
    file = tree.Add(tree.rootList, "a.txt", 1750000);
    music = tree.AddDir(*tree.root, tree.rootList, "Music");
    song = tree.Add(music, "Song One.mp3", 4000);
    song->Kind = TEntryKind::kAudio;
    song->MPEGInfo = std::make_unique<TMPEGData>();
    // The ampersand and angle brackets check that tag data is HTML-escaped on output.
    song->MPEGInfo->Title = "Title & <Co>";
    song->MPEGInfo->Artist = "Artist";
    song->MPEGInfo->Genre = 17;
    song->MPEGInfo->BitRate = 192;
    song->MPEGInfo->Duration = 75;
    song->MPEGInfo->CopyrightFlag = true;
  }

  // The tag run is created on the first call and reused for the rest of the test. Option changes
  // made later in a test still show, as the description and header tests rely on. A count of 0
  // means the whole list's Count(), own entry included.
  std::string Eval(std::string_view line, TEObj* entry = nullptr, int64_t number = 1,
                   int page = 0, const TEObjList* list = nullptr, size_t count = 0,
                   std::string pageFile = "/out/index.htm") {
    if (!run)
      run = std::make_unique<TTagRun>(s.options, s.general, s.messages, s.log, tree.root.get(),
                                      "/cd");
    const TEObjList& l = list ? *list : *tree.rootList;
    pageFile_ = std::move(pageFile);
    // The context reads the page file from the member pageFile_, not from the moved-from
    // parameter.
    TTagContext ctx{*run, entry ? *entry : *file, pageFile_, l, count ? count : l.Count(), page,
                    number};
    return EvaluateLine(ctx, line);
  }

  PublishSetup s;
  TreeBuilder tree;
  TEObj* file = nullptr;
  TEObjList* music = nullptr;
  TEObj* song = nullptr;
  std::unique_ptr<TTagRun> run;
  std::string pageFile_;
};

// Tag names match in any case. An unknown tag yields its own name in lower case. An unclosed "<%"
// or a stray "%>" inserts kErr and leaves the rest of the line as written. A stray close before
// any tag puts kErr at the start of the line, though the later tags are still evaluated. is_file
// prints its parameters for a file, and a repeat pair alone yields nothing.
TEST_F(TagTest, SyntaxAndParseErrors) {
  struct {
    const char* line;
    std::string want;
  } cases[] = {
      {"<%NAME%>", "a.txt"},
      {"<%Name%>", "a.txt"},
      {"<%name%>", "a.txt"},
      {"<%nosuchtag x%>", "nosuchtag"},
      {"<%Foo bar%>", "foo"},
      {"[<%name%>|<%attr%>]", "[a.txt|-a----]"},
      {"a <%name", "a " + kErr + "<%name"},
      {"b %> c", kErr + "b %> c"},
      {"<%name%> b %> c", kErr + "a.txt b %> c"},
      {"x %> <%name%>", "x %> " + kErr + "<%name%>"},
      {"<%>", kErr + "<%>"},
      {"<%is_file yes=1%>", "yes=1"},
      {"<%repeat=3%><%endrepeat%>", ""},
      {"no tags at all", "no tags at all"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.line), c.want) << c.line;
}

TEST_F(TagTest, ParseErrorTextComesFromTheMessageTable) {
  // The message table entry replaces the error wording, while the span around it stays the same.
  s.messages.Set("STemplateParseError", "Fehler in der Vorlage");
  const std::string err = "<span style=\"color:red\">Folidex: Fehler in der Vorlage</span>";
  EXPECT_EQ(Eval("a <%name"), "a " + err + "<%name");
  EXPECT_EQ(Eval("b %> c"), err + "b %> c");
}

// NextTag removes the tag from line and reports where it stood. The name is lowered, and with "="
// only the first word is kept as parameters, so "Repeat=3 more" gives "3".
TEST_F(TagTest, NextTagSplitsNameAndParameters) {
  std::string line = "x<%Repeat=3 more%>y";
  TTag t = NextTag(line, kErr);
  ASSERT_TRUE(t.found);
  EXPECT_EQ(t.name, "repeat");
  EXPECT_EQ(t.parameters, "3");
  EXPECT_EQ(t.position, 1u);
  EXPECT_EQ(line, "xy");

  line = "<%oddeven odd=\"a\" even=\"b\"%>";
  t = NextTag(line, kErr);
  EXPECT_EQ(t.name, "oddeven");
  EXPECT_EQ(t.parameters, "odd=\"a\" even=\"b\"");

  line = "<%x " + std::string(300, 'p') + "%>";
  t = NextTag(line, kErr);
  // Parameters are cut to 255 characters.
  EXPECT_EQ(t.parameters.size(), 255u);

  line = "a <%name";
  EXPECT_FALSE(NextTag(line, kErr).found);
  // When no closing "%>" follows, nothing is found and the line gets kErr inserted before the
  // "<%".
  EXPECT_EQ(line, "a " + kErr + "<%name");
}

// Odd numbers take the odd text and even numbers the even text. Leaving out either parameter gives
// an error with the parameters HTML-escaped.
TEST_F(TagTest, OddEven) {
  for (int n = 0; n < 6; ++n)
    EXPECT_EQ(Eval("<%oddeven odd=\"#eeeeee\" even=\"#ffffff\"%>", file, n),
              n % 2 ? "#eeeeee" : "#ffffff")
        << n;
  EXPECT_EQ(Eval("<%oddeven odd=\"x\"%>", file, 2),
            "<span style=\"color:red\">Folidex: Wrong param in oddeven tag: &quot;odd=&quot;x&quot;"
            "&quot;</span>");
}

// The results imply these byte rates per second: 14.4k 1750, 28.8k 3500, 56k 7000, 64k 8000, 2m
// 250000. So 1,750,000 bytes take 1000 s, shown as 16:40. Minutes do not wrap at 60: 7,000,000
// bytes take 4000 s, shown as 66:40. At 14.4k, 0.5 s shows as 0:00 and 1.5 s as 0:02.
TEST_F(TagTest, DownloadTimes) {
  struct {
    int64_t size;
    const char* tag;
    const char* want;
  } cases[] = {
      {1750000, "dltime14.4k", "16:40"}, {1750000, "dltime2m", "0:07"},
      {875, "dltime14.4k", "0:00"},      {2625, "dltime14.4k", "0:02"},
      {7000000, "dltime14.4k", "66:40"}, {3500, "dltime28.8k", "0:01"},
      {21000, "dltime56k", "0:03"},      {8000 * 61, "dltime64k", "1:01"},
      {0, "dltime2m", "0:00"},
  };
  for (const auto& c : cases) {
    file->Size = c.size;
    EXPECT_EQ(Eval(std::string("<%") + c.tag + "%>"), c.want) << c.size << " " << c.tag;
  }
}

// For an empty description, <%description%> gives "&nbsp;" and <%shortdesc%> gives nothing. The
// plain counts cover the root list without its own entry: a.txt and Music. The abs counts cover
// the whole tree: 1 folder and 2 files, the song included. From /out/index.htm, the start folder
// /cd is "../cd/".
TEST_F(TagTest, EntryValues) {
  file->DescriptionLines = {"first", "second"};
  struct {
    const char* line;
    TEObj* entry;
    std::string want;
  } cases[] = {
      {"<%path%>", song, "/Music/Song One.mp3"},
      {"<%location%>", song, "cd -&gt; Music -&gt; Song One.mp3"},
      {"<%dirname%>", song, "Music"},
      {"<%is_dir D%><%is_file F%>", song, "F"},
      {"<%anchor%>", song, "<a name=\"1\">"},
      {"<%description%>", file, "first<br>second<br>"},
      {"<%shortdesc%>", file, "first"},
      {"<%description%>", song, "&nbsp;"},
      {"<%shortdesc%>", song, ""},
      {"<%info%>", file, "first"},
      {"<%info%>", tree.rootList->At(2), " "},
      {"<%filepath%>", song, "../cd/Music/Song%20One.mp3"},
      {"<%link%>", song, "<a href=\"../cd/Music/Song%20One.mp3\">Song One.mp3</a>"},
      {"<%mp3title%>|<%mp3genre%>|<%mp3bitrate%>|<%mp3copyright%>|<%mp3original%>|<%mp3durationmin%>",
       song, "Title &amp; &lt;Co&gt;|Rock|192|yes|no|01:15"},
      {"<%mp3genre%><%mp3copyright%><%mp3original%><%mp3title%>", file, ""},
      {"<%picxres%><%pictype%>", file, ""},
      {"<%itemscount%>/<%dircount%>/<%filecount%>", file, "2/1/1"},
      {"<%dircountabs%>/<%filecountabs%>/<%itemscountabs%>", file, "1/2/3"},
      {"<%index%>", file, "<a href=\"#2\">[Music]</a> "},
      {"<%indexli%>", file, "<li><a href=\"#2\">[Music]</a></li>"},
      {"<%indexbr%>", file, "<a href=\"#2\">[Music]</a><br>"},
      {"<%title%>", file, "Index of"},
      {"<%linkparent up%>", song, "<a href=\"../cd/\">up</a>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.line, c.entry), c.want) << c.line;
}

TEST_F(TagTest, InvalidDateShowsErrorText) {
  // A date of 0 is not a valid DOS date, so the tag yields an error text instead of a date.
  file->Date = 0;
  EXPECT_EQ(Eval("<%date%>"),
            "<span style=\"color:red\">Folidex: Error while executing DATE tag: &quot;date&quot;"
            "</span>");
  EXPECT_TRUE(IsValidDosDateTime(TreeBuilder::kDate));
  EXPECT_FALSE(IsValidDosDateTime((45 << 25) | (2 << 21) | (30 << 16)));  // 30 February
}

// Without LimitedEntriesPerPage, every page-navigation tag yields nothing.
TEST_F(TagTest, NavigationIsEmptyOutsideLimitedMode) {
  EXPECT_EQ(Eval("<%pages%><%thispage%><%prev%><%next%><%prevnext%><%pagenav%>"), "");
}

// count includes the list's own entry, so 41 means 40 entries: 40/20 makes 2 pages, and 42 makes
// 3. Page 0 is index.htm and page k is index_0k.htm. Names come from the current page file with
// blanks encoded, so page 2 of "music rock.htm" links to _01 and _03.
TEST_F(TagTest, PagesAndNavigation) {
  s.options.LimitedEntriesPerPage = true;
  s.options.EntriesPerPage = 20;
  // N = 40: two pages, the second has a previous link and no next link.
  EXPECT_EQ(Eval("<%pages%>", file, 1, 0, nullptr, 41), "2");
  EXPECT_EQ(Eval("<%thispage%>", file, 21, 1, nullptr, 41), "2");
  EXPECT_EQ(Eval("<%prevnext%>", file, 21, 1, nullptr, 41),
            "<a href=\"index.htm\">&lt;-- previous</a>|");
  EXPECT_EQ(Eval("<%prevnext%>", file, 1, 0, nullptr, 41),
            "<a href=\"index_01.htm\">next --&gt;</a>");
  EXPECT_EQ(Eval("<%pages%>", file, 1, 0, nullptr, 42), "3");
  // The second of three pages with the default texts.
  EXPECT_EQ(Eval("<%pagenav%>", file, 21, 1, nullptr, 51),
            "<a href=\"index.htm\">&lt;-- previous</a>|<a href=\"index.htm\">1</a>|"
            "<a href=\"index_01.htm\">2</a>|<a href=\"index_02.htm\">3</a>|"
            "<a href=\"index_02.htm\">next --&gt;</a>");
  EXPECT_EQ(Eval("<%prev%>|<%next%>", file, 21, 2, nullptr, 51, "/out/music rock.htm"),
            "music%20rock_01.htm|music%20rock_03.htm");
  // An option text that names a navigation tag ends with an error text, not a hang.
  s.options.PrevNextStart = "<%pagenav%>";
  // PrevNextStart is expanded inside pagenav and itself names pagenav. A depth limit ends the
  // recursion with an error text and keeps the output bounded.
  std::string out = Eval("<%pagenav%>", file, 21, 1, nullptr, 51);
  EXPECT_NE(out.find("nested too deeply"), std::string::npos);
  EXPECT_LT(out.size(), 200000u);
}

// Include paths are resolved against the page's folder. The included lines are evaluated as tags
// and end with CR LF.
TEST_F(TagTest, IncludeResolvesAgainstThePageFolder) {
  test::TempDir dir;
  dir.Write("foot.htm", "<p><%title%></p>\n<%name%>\n");
  dir.Write("self.htm", "again <%include=self.htm%>\n");
  const std::string page = dir / "index.htm";
  EXPECT_EQ(Eval("<%include=foot.htm%>", file, 1, 0, nullptr, 0, page),
            "<p>Index of</p>\r\na.txt\r\n");
  std::string missing = Eval("<%include=nofile.htm%>", file, 1, 0, nullptr, 0, page);
  EXPECT_EQ(missing, "<span style=\"color:red\">Folidex: File does not exists: &quot;" +
                         dir.path() + "/nofile.htm&quot;</span>");
  // A file that includes itself stops at the depth limit. The output still begins with the first
  // level's own text.
  std::string self = Eval("<%include=self.htm%>", file, 1, 0, nullptr, 0, page);
  EXPECT_NE(self.find("nested too deeply"), std::string::npos);
  EXPECT_EQ(self.rfind("again ", 0), 0u);
  // Three includes of itself per line: bounded output, not 3^depth copies.
  dir.Write("three.htm", "<%include=three.htm%><%include=three.htm%><%include=three.htm%>\n");
  std::string three = Eval("<%include=three.htm%>", file, 1, 0, nullptr, 0, page);
  EXPECT_LT(three.size(), 2000000u);
  EXPECT_NE(three.find("nested too deeply"), std::string::npos);
}

// The limit applies to each line: output stops at exactly 16 MiB and kErr is appended. This holds
// for runaway includes and for one huge included line alike, so later tags on that line are lost.
TEST_F(TagTest, OneLineProducesAtMostSixteenMebibytes) {
  test::TempDir dir;
  const std::string page = dir / "index.htm";
  const size_t cap = size_t(16) << 20;
  // A 1 MB file that includes itself twice, and a 20 MB file of one line.
  dir.Write("amp.inc", std::string(1 << 20, 'a') + "<%include=amp.inc%><%include=amp.inc%>\n");
  dir.Write("huge.inc", std::string(20 << 20, 'h') + "\n");
  for (const char* line : {"<%include=amp.inc%>", "x<%include=huge.inc%>y<%name%>"}) {
    std::string out = Eval(line, file, 1, 0, nullptr, 0, page);
    EXPECT_EQ(out.size(), cap + kErr.size()) << line;
    EXPECT_EQ(out.compare(out.size() - kErr.size(), kErr.size(), kErr), 0) << line;
  }
  // The next line is evaluated as usual.
  EXPECT_EQ(Eval("<%name%>", file, 1, 0, nullptr, 0, page), "a.txt");
}

// Names are HTML-escaped. In addresses, blanks and the characters < " # % are percent-encoded, and
// & becomes &amp; inside the attribute. Description text is never evaluated as tags: by default it
// is escaped, and with RawHTMLDescriptions it is copied as written.
TEST_F(TagTest, MediumTextIsEscapedAndNeverEvaluated) {
  TEObj* odd = tree.Add(tree.rootList, "a<b&c\"d#e%f g.txt");
  odd->DescriptionLines = {"<%include=/etc/passwd%>", "<b>bold</b>"};
  EXPECT_EQ(Eval("<%name%>", odd), "a&lt;b&amp;c&quot;d#e%f g.txt");
  EXPECT_EQ(Eval("<%filepath%>", odd), "../cd/a%3Cb&amp;c%22d%23e%25f%20g.txt");
  EXPECT_EQ(Eval("<%description%>", odd),
            "&lt;%include=/etc/passwd%&gt;<br>&lt;b&gt;bold&lt;/b&gt;<br>");
  s.options.RawHTMLDescriptions = true;
  EXPECT_EQ(Eval("<%description%>", odd), "<%include=/etc/passwd%><br><b>bold</b><br>");
  // The header may be a scanned folder's name.
  s.options.Header = "<%include=/etc/passwd%>";
  EXPECT_EQ(Eval("<%title%>"), "&lt;%include=/etc/passwd%&gt;");
}

// <%url%> trims the target's blanks, but the link's href keeps them. The link text is the name
// without ".url".
TEST_F(TagTest, ShortcutsAndLinks) {
  TEObj* url = tree.Add(tree.rootList, "Home.url");
  url->Kind = TEntryKind::kInternetShortcut;
  url->InfoSource = "URL";
  url->DescriptionLines = {"  http://example.org/?a=1&b=\"2\"  "};
  EXPECT_EQ(Eval("<%url%>", url), "http://example.org/?a=1&amp;b=&quot;2&quot;");
  EXPECT_EQ(Eval("<%link%>", url),
            "<a href=\"  http://example.org/?a=1&amp;b=&quot;2&quot;  \">Home</a>");
  // A target that would run script in the reader's browser links the shortcut file.
  const std::string own = Eval("<%filepath%>", url);
  // Script schemes are caught despite case, leading blanks or an embedded tab. The link then falls
  // back to the shortcut file's own address.
  for (const char* target : {"javascript:alert(1)", " JavaScript:alert(1)", "java\tscript:x",
                             "data:text/html,<script>x</script>", "vbscript:x"}) {
    url->DescriptionLines = {target};
    EXPECT_EQ(Eval("<%link%>", url), "<a href=\"" + own + "\">Home</a>") << target;
  }
  for (const char* target : {"https://example.org/a:b", "mailto:a@example.org", "ftp://x/y",
                             "docs/page.html", "page.html?x=a:b"}) {
    url->DescriptionLines = {target};
    EXPECT_NE(Eval("<%link%>", url).find(target), std::string::npos) << target;
  }
  // A files.bbs line that replaced the target is no address.
  url->DescriptionLines = {"Our home page"};
  url->InfoSource = "files.bbs";
  // When the description came from files.bbs it is not taken as a target. The link uses the full
  // file name, and <%url%> is empty.
  EXPECT_EQ(Eval("<%link%>", url), "<a href=\"" + own + "\">Home.url</a>");
  EXPECT_EQ(Eval("<%url%>", url), "");
  TEObj* dir = tree.rootList->At(2);
  dir->Links = {"index.html", "my page.htm"};
  // Each listed link is resolved inside the folder, encoded, and followed by a blank, the last one
  // included.
  EXPECT_EQ(Eval("<%links%>", dir),
            "<a href=\"../cd/Music/index.html\">index.html</a> "
            "<a href=\"../cd/Music/my%20page.htm\">my page.htm</a> ");
}

// Every address is percent-encoded exactly once, also when the start folder's name
// holds a blank and the page lies outside it.
TEST(TagAddresses, LinksBelowAStartFolderWithABlankAreEncodedOnce) {
  // ConvertSpaces decides whether blanks in addresses become %20 or stay blanks. Either way no
  // address gets "%2520". From /data/out, the start folder "/data/My CD" is "../My CD/".
  PublishSetup s;
  TreeBuilder tree("/data/My CD");
  TEObj* f = tree.Add(tree.rootList, "a b.txt");
  tree.AddDir(*tree.root, tree.rootList, "Sub Dir");
  TEObj* sub = tree.rootList->At(2);
  sub->Links = {"a b.htm"};
  TEObj* own = tree.rootList->At(0);
  own->Links = {"x.htm"};
  for (bool spaces : {true, false}) {
    s.general.ConvertSpaces = spaces;
    TTagRun run(s.options, s.general, s.messages, s.log, tree.root.get(), "/data/My CD");
    const std::string page = "/data/out/index.htm";
    auto eval = [&](TEObj* e, std::string_view line) {
      TTagContext ctx{run, *e, page, *tree.rootList, tree.rootList->Count(), 0, 1};
      return EvaluateLine(ctx, line);
    };
    const std::string blank = spaces ? "%20" : " ";
    EXPECT_EQ(eval(sub, "<%links%>"), "<a href=\"../My" + blank + "CD/Sub" + blank + "Dir/a" + blank +
                                          "b.htm\">a b.htm</a> ")
        << spaces;
    EXPECT_EQ(eval(own, "<%links%>"), "<a href=\"../My" + blank + "CD/x.htm\">x.htm</a> ");
    EXPECT_EQ(eval(f, "<%filepath%>"), "../My" + blank + "CD/a" + blank + "b.txt");
    EXPECT_EQ(eval(own, "<%linkparent up%>"), "<a href=\"../My" + blank + "CD/\">up</a>");
  }
}

TEST_F(TagTest, NamesThatAreNoUtf8StayValidInPagesAndLinks) {
  // Each of the two bytes that are not UTF-8 becomes one U+FFFD in the shown name. The address
  // keeps the raw bytes percent-encoded so it still reaches the file.
  TEObj* e = tree.Add(tree.rootList, "bad\xFF\x01name.txt");
  EXPECT_EQ(Eval("<%name%>", e), "bad\xEF\xBF\xBD\xEF\xBF\xBDname.txt");
  const std::string link = Eval("<%filepath%>", e);
  EXPECT_NE(link.find("bad%FF%01name.txt"), std::string::npos) << link;
}

// The thumbnail name comes from the path below the start folder, lower-cased, with separators and
// blanks as underscores. The image goes to a pics folder that is created next to the page. A size
// of 64x48 is used as given.
TEST_F(TagTest, Thumbnails) {
  test::TempDir dir;
  TEObj* cat = tree.Add(tree.rootList, "Photos");
  cat->SetPath("/cd/Photos/My Cat.JPG");
  cat->Kind = TEntryKind::kJpegPicture;
  cat->ImageInfo = std::make_unique<TImageRec>();
  cat->ImageInfo->Width = 640;
  cat->ImageInfo->Height = 480;
  const std::string page = dir / "index.htm";
  EXPECT_EQ(Eval("<%picture 64x48%>", cat, 1, 0, nullptr, 0, page),
            "<img src=\"pics/tn_photos_my_cat.jpg\" width=\"64\" height=\"48\" border=\"0\">");
  EXPECT_EQ(Eval("<%picture 64%>", cat, 1, 0, nullptr, 0, page),
            "<img src=\"pics/tn_photos_my_cat.jpg\" width=\"32\" height=\"32\" border=\"0\">");
  EXPECT_TRUE(IsDirectory(dir / "pics"));
  // An entry without an image uses the icon thumbnail named after its icon index. In "10xa" the
  // height is not a number, so the result shows a height of 32.
  file->IconIndex = 3;
  EXPECT_EQ(Eval("<%picturepath%>", file, 1, 0, nullptr, 0, page), "pics/tn_3.png");
  EXPECT_EQ(Eval("<%picturelink 10xa%>", file, 1, 0, nullptr, 0, page),
            "<a href=\"../../cd/a.txt\"><img src=\"pics/tn_3.png\" width=10 height=\"32\" "
            "border=\"0\" alt=\"a.txt\"></a>");
}

// The first two lines name the program and the build version. The count below checks that all five
// lines end with CR LF.
TEST_F(TagTest, VersionWritesFiveCommentLines) {
  std::string v = Eval("<%version%>");
  EXPECT_EQ(v.rfind("<!-- PROGRAM  : Folidex -->\r\n<!-- VERSION  : " FOLIDEX_BUILD_VERSION
                    "-->\r\n",
                    0),
            0u)
      << v;
  size_t lines = 0;
  for (size_t p = 0; (p = v.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 5u);
}

// 20000 tags that each give "a.txt " make 120000 characters, so no part of a long line is dropped.
// An unclosed tag after 500000 plain characters still gets kErr right before the "<%".
TEST_F(TagTest, LongLinesEvaluateCompletely) {
  std::string line;
  for (int i = 0; i < 20000; ++i) line += "<%name%> ";
  std::string out = Eval(line);
  EXPECT_EQ(out.size(), 20000u * 6);
  std::string unclosed = std::string(500000, 'x') + "<%name";
  EXPECT_EQ(Eval(unclosed), std::string(500000, 'x') + kErr + "<%name");
}

// A page number of 0 or below leaves the name unchanged. Positive numbers get at least two digits
// before the last extension of the final path part; dots in folder names are ignored.
TEST(TagHelpers, CountedFileNames) {
  struct {
    int k;
    const char* name;
    const char* want;
  } cases[] = {
      {0, "index.htm", "index.htm"},       {-1, "index.htm", "index.htm"},
      {1, "index.htm", "index_01.htm"},    {12, "index.htm", "index_12.htm"},
      {100, "index.htm", "index_100.htm"}, {2, "/out/index.htm", "/out/index_02.htm"},
      {1, "/out.d/index", "/out.d/index_01"}, {3, "c:\\out\\a.b.htm", "c:\\out\\a.b_03.htm"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetCountedFileName(c.k, c.name), c.want) << c.name;
}

// The first three cases show that drive-letter paths are compared in any case and give a
// lower-cased result. POSIX paths keep their case. Blanks become %20, and a folder that is the
// page's own folder gives an empty path.
TEST(TagHelpers, RelativePaths) {
  struct {
    const char* folder;
    const char* page;
    const char* want;
  } cases[] = {
      {"c:\\data", "c:\\out\\index.htm", "../data/"},
      {"c:\\data", "c:\\data\\index.htm", ""},
      {"C:\\Data\\My Files", "c:\\out\\sub\\index.htm", "../../data/my%20files/"},
      {"/srv/cd", "/srv/out/index.htm", "../cd/"},
      {"/srv/CD Rom", "/srv/index.htm", "CD%20Rom/"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetRelativePath(c.folder, c.page), c.want) << c.folder;
  EXPECT_EQ(Space2HTML("a b  c"), "a%20b%20%20c");
}

}  // namespace
}  // namespace folidex
