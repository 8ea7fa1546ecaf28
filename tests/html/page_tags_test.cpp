// Tests of the navigation tags (trail, pager), the folder rows and up links of the paged
// mode, the descriptions folders show, and the catalogue records for page scripts.
#include "html/page_tags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "core/entry_list.h"
#include "html/create_html.h"
#include "html/tag_language.h"
#include "html_fixture.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::PublishSetup;
using test::TempDir;
using test::TreeBuilder;

class PageTagsTest : public ::testing::Test {
 protected:
  PageTagsTest() : cd(base / "cd"), out(base.Mkdir("out")) {}

  void UseTemplate(const std::string& text) {
    tpl.Write("t.htm", text);
    s.options.OneFileLayout = s.options.PrevNextLayout = s.options.RootLayout =
        s.options.OtherLayout = "t.htm";
  }
  void Mode(bool one, bool limited, bool perDir) {
    s.options.OnePage = one;
    s.options.LimitedEntriesPerPage = limited;
    s.options.OnePagePerDir = perDir;
  }
  bool Publish(DirNode& root) {
    HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr,
                    {tpl.path()}, root.Caption};
    return CreateHTML(root, out + "/index.htm", ctx);
  }
  std::string Page(const std::string& name) { return test::ReadFile(out + "/" + name); }

  PublishSetup s;
  TempDir tpl, base;
  const std::string cd, out;
};

// cd/ with a.txt, Music/ (Rock/ with three songs), Deep/ below the search depth.
struct MusicTree {
  explicit MusicTree(const std::string& cd) : tree(cd) {
    tree.Add(tree.rootList, "a.txt");
    music = tree.AddDir(*tree.root, tree.rootList, "Music");
    rock = tree.AddDir(*tree.root->Children[0], music, "Rock");
    for (int i = 0; i < 3; ++i) tree.Add(rock, "r" + std::to_string(i) + ".mp3");
    tree.AddDir(*tree.root, tree.rootList, "Deep", false);
  }
  TreeBuilder tree;
  TEObjList* music;
  TEObjList* rock;
};

TEST_F(PageTagsTest, PagedModeFolderRowsAndUpLinksLeadToPages) {
  Mode(false, true, false);
  s.options.EntriesPerPage = 2;
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\nH <%linkparent up%>\n<!---VALUES--->\n"
              "V <%link%>\n<!---FOOTLINES--->\n<!---FOOTER--->\n");
  MusicTree t(cd);
  const std::string musicOwn = t.music->At(0)->LinkPath();
  ASSERT_TRUE(Publish(*t.tree.root));
  // Root: Deep and Music come first (folders), a.txt on the second page.
  const std::string root = Page("index.htm");
  EXPECT_NE(root.find("V <a href=\"music.htm\">Music</a>"), std::string::npos) << root;
  EXPECT_NE(root.find("V <a href=\"../cd/Deep\">Deep</a>"), std::string::npos) << root;
  EXPECT_NE(Page("music.htm").find("V <a href=\"music_rock.htm\">Rock</a>"), std::string::npos);
  // Up from every page of Rock is Music's first page.
  EXPECT_NE(Page("music_rock.htm").find("H <a href=\"music.htm\">up</a>"), std::string::npos);
  EXPECT_NE(Page("music_rock_01.htm").find("H <a href=\"music.htm\">up</a>"), std::string::npos);
  // The catalogue keeps its folder addresses after the run.
  EXPECT_EQ(t.music->At(0)->LinkPath(), musicOwn);
}

TEST_F(PageTagsTest, TrailNamesEveryFolderFromTheStart) {
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\nT <%trail%>\n<!---VALUES--->\n"
              "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  {
    SCOPED_TRACE("per-folder pages: links to the pages above");
    Mode(false, false, true);
    MusicTree t(cd);
    ASSERT_TRUE(Publish(*t.tree.root));
    EXPECT_EQ(Page("music_rock.htm"),
              "T <a href=\"index.htm\">cd</a> / <a href=\"music.htm\">Music</a> / "
              "<span class=\"here\">Rock</span>\r\n");
    EXPECT_EQ(Page("index.htm"), "T <span class=\"here\">cd</span>\r\n");
  }
  {
    SCOPED_TRACE("one file: each folder block under its path");
    Mode(true, false, false);
    MusicTree t(cd);
    ASSERT_TRUE(Publish(*t.tree.root));
    EXPECT_NE(Page("index.htm").find("T <a href=\"../cd/\">cd</a> / <a href=\"../cd/Music/\">Music</a> / "
                                     "<span class=\"here\">Rock</span>"),
              std::string::npos)
        << Page("index.htm");
  }
}

TEST_F(PageTagsTest, PagerMarksTheCurrentPageAndIsEmptyForOnePage) {
  Mode(false, true, false);
  s.options.EntriesPerPage = 2;
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\nP<%pagelinks%>\n<!---VALUES--->\n"
              "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  TreeBuilder tree(cd);
  for (int i = 0; i < 5; ++i) tree.Add(tree.rootList, "f" + std::to_string(i));
  TEObjList* one = tree.AddDir(*tree.root, tree.rootList, "one");
  tree.Add(one, "x");
  ASSERT_TRUE(Publish(*tree.root));
  EXPECT_EQ(Page("index_01.htm"),
            "P<nav class=\"pager\" aria-label=\"Pages\"><span class=\"pageof\">Page 2 of 3</span>"
            " <a rel=\"prev\" href=\"index.htm\">&laquo; previous</a> <a href=\"index.htm\">1</a>"
            " <strong class=\"here\">2</strong> <a href=\"index_02.htm\">3</a>"
            " <a rel=\"next\" href=\"index_02.htm\">next &raquo;</a></nav>\r\n");
  EXPECT_EQ(Page("index_02.htm").find("next"), std::string::npos);
  EXPECT_EQ(Page("one.htm"), "P\r\n");  // a folder on one page has no pager

  Mode(true, false, false);  // outside the paged mode: nothing
  TempDir other;
  HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr, {tpl.path()}, cd};
  ASSERT_TRUE(CreateHTML(*tree.root, other / "index.htm", ctx));
  EXPECT_EQ(test::ReadFile(other / "index.htm"), "P\r\nP\r\n");
}

// Navigation stays short in big trees: a pager links the first and last pages and
// those within five of the current one, a trail the start folder and the 30 folders
// nearest the page's own. Otherwise every page of a folder of many pages, or of a
// tree nested thousands deep, would repeat thousands of links.
TEST_F(PageTagsTest, PagerAndTrailOfBigTreesStayShort) {
  Mode(false, true, false);
  s.options.EntriesPerPage = 1;
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\nP<%pagelinks%>\nT <%trail%>\n<!---VALUES--->\n"
              "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  TreeBuilder tree(cd);
  for (int i = 0; i < 40; ++i) tree.Add(tree.rootList, "f" + std::to_string(100 + i));
  // d1/d2/.../d40, each inside the one before.
  DirNode* node = tree.root.get();
  TEObjList* list = tree.rootList;
  for (int d = 1; d <= 40; ++d) {
    list = tree.AddDir(*node, list, "d" + std::to_string(d));
    node = node->Children.back().get();
  }
  ASSERT_TRUE(Publish(*tree.root));
  const std::string page = Page("index_20.htm");  // page 21 of 41
  std::vector<std::string> numbers;
  for (size_t at = 0; (at = page.find("\">", at)) != std::string::npos; at += 2) {
    size_t end = page.find('<', at);
    numbers.push_back(page.substr(at + 2, end - at - 2));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"", "Page 21 of 41", "&laquo; previous", "1", "16",
                                               "17", "18", "19", "20", "21", "22", "23", "24",
                                               "25", "26", "41", "next &raquo;", "cd"}))
      << page;
  EXPECT_NE(page.find("<a href=\"index.htm\">1</a> &hellip; <a href=\"index_15.htm\">16</a>"),
            std::string::npos) << page;
  EXPECT_NE(page.find("<a href=\"index_25.htm\">26</a> &hellip; <a href=\"index_40.htm\">41</a>"),
            std::string::npos) << page;

  std::string deepest;
  for (const auto& e : std::filesystem::directory_iterator(out)) {
    std::string name = e.path().filename();
    if (name.size() > deepest.size()) deepest = name;
  }
  const std::string trail = Page(deepest);
  // cd, "…", d10 … d39 as links, d40 as the current folder.
  EXPECT_NE(trail.find("T <a href=\"index.htm\">cd</a> / &hellip; / <a href="), std::string::npos)
      << trail;
  EXPECT_EQ(trail.find(">d9<"), std::string::npos) << trail;
  EXPECT_NE(trail.find(">d10</a> / <a"), std::string::npos) << trail;
  EXPECT_NE(trail.find(">d39</a> / <span class=\"here\">d40</span>"), std::string::npos) << trail;
}

TEST_F(PageTagsTest, FolderShowsTheDescriptionItsParentGivesIt) {
  Mode(true, false, false);
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\nH <%name%>: <%shortdesc%> | <%description%>\n"
              "<!---VALUES--->\n<!---FOOTLINES--->\n<!---FOOTER--->\n");
  TreeBuilder tree(cd);
  TEObjList* docs = tree.AddDir(*tree.root, tree.rootList, "docs");
  TEObjList* own = tree.AddDir(*tree.root, tree.rootList, "own");
  tree.AddDir(*tree.root, tree.rootList, "none");
  tree.rootList->At(1)->DescriptionLines = {"A folder of documents", "second line"};  // docs
  tree.rootList->At(2)->DescriptionLines = {"from the parent"};                      // own
  own->At(0)->DescriptionLines = {"its own file_id.diz"};
  ASSERT_EQ(docs->At(0)->DescriptionLines.size(), 0u);
  ASSERT_TRUE(Publish(*tree.root));
  const std::string page = Page("index.htm");
  EXPECT_NE(page.find("H docs: A folder of documents | A folder of documents<br>second line<br>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("H own: its own file_id.diz | its own file_id.diz<br>"), std::string::npos);
  EXPECT_NE(page.find("H none:  | &nbsp;"), std::string::npos);
  EXPECT_NE(page.find("H cd:  | &nbsp;"), std::string::npos);  // the start folder has no parent

  // Every page of a folder on several pages names the folder's description, not that of
  // the page's first entry.
  Mode(false, true, false);
  s.options.EntriesPerPage = 1;
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\nF <%folderdesc%>\n<!---VALUES--->\n"
              "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  tree.Add(docs, "one.txt")->DescriptionLines = {"first file"};
  tree.Add(docs, "two.txt")->DescriptionLines = {"second file"};
  ASSERT_TRUE(Publish(*tree.root));
  EXPECT_EQ(Page("docs.htm"), "F A folder of documents\r\n");
  EXPECT_EQ(Page("docs_01.htm"), "F A folder of documents\r\n");
}

TEST(PageTagsJson, StringsAreSafeInAScriptElement) {
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"</script><!--", "\"\\u003c/script>\\u003c!--\""},
      {"say \"hi\" \\ there", "\"say \\\"hi\\\" \\\\ there\""},
      {"a\nb\r\tc\x01\x7f", "\"a\\nb\\r\\tc\\u0001\\u007f\""},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", "\"line\\u2028para\\u2029\""},
      {"\xC3\xBC" "ber \xF0\x9F\x8E\xB5", "\"\xC3\xBC" "ber \xF0\x9F\x8E\xB5\""},
      // Not UTF-8: a lone byte, a cut sequence before a quote, an overlong slash, a surrogate.
      {"a\xFFz", "\"a\\ufffdz\""},
      {"\xC3\"", "\"\\ufffd\\\"\""},
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendJsonString(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST_F(PageTagsTest, CatalogueRecordsCarryFoldersEntriesAndNameRanks) {
  Mode(true, false, false);
  UseTemplate("<!---HEAD--->\n<!---HEADLINES--->\n<%json%>,\n<!---VALUES--->\n<%json%>,\n"
              "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  TreeBuilder tree(cd);
  for (const char* n : {"zeta", "\xC3\x9C" "ber", "apple", "Uber", "uber2", "bad\xFFname"})
    tree.Add(tree.rootList, n, 7);
  TEObjList* sub = tree.AddDir(*tree.root, tree.rootList, "Sub dir");
  tree.rootList->At(tree.rootList->Count() - 1)->DescriptionLines = {"</script>"};
  tree.Add(sub, "x\"y", 1);
  ASSERT_TRUE(Publish(*tree.root));
  const std::string page = Page("index.htm");
  const std::string date = std::to_string(static_cast<uint32_t>(TreeBuilder::kDate));
  // Folder records: path below the start, address, size, date, the description it shows.
  EXPECT_NE(page.find("[0,\"\",\"../cd/\",0," + date + ",\"\"],"), std::string::npos) << page;
  EXPECT_NE(page.find("[0,\"Sub dir\",\"../cd/Sub%20dir/\",0," + date + ",\"\\u003c/script>\"],"),
            std::string::npos)
      << page;
  // Name ranks: apple, Uber, Über, uber2, zeta (accents after the base letter), then the
  // entry of the subfolder.
  auto rankOf = [&](const std::string& jsonName) {
    size_t p = page.find("[" + jsonName + ",");
    EXPECT_NE(p, std::string::npos) << jsonName;
    size_t end = page.find("],", p);
    size_t comma = page.rfind(',', end);
    return std::stoi(page.substr(comma + 1, end - comma - 1));
  };
  const int apple = rankOf("\"apple\""), uber = rankOf("\"Uber\""),
            umlaut = rankOf("\"\xC3\x9C" "ber\""), uber2 = rankOf("\"uber2\""),
            zeta = rankOf("\"zeta\"");
  EXPECT_LT(apple, uber);
  EXPECT_LT(uber, umlaut);
  EXPECT_LT(umlaut, uber2);
  EXPECT_LT(uber2, zeta);
  EXPECT_NE(page.find("[\"x\\\"y\",1," + date + ",\"\","), std::string::npos) << page;
  // A name that is not UTF-8 shows with U+FFFD and keeps an address that reaches it.
  const size_t bad = page.find("[\"bad\\ufffdname\",7," + date + ",\"\",");
  ASSERT_NE(bad, std::string::npos) << page;
  EXPECT_NE(page.find(",\"bad%FFname\"],", bad), std::string::npos) << page.substr(bad, 80);
}

}  // namespace
}  // namespace folidex
