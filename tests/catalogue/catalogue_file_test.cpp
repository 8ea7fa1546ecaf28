// Catalogue files: exact layout, round trip of a real scan, safe loading, Windows files,
// the option set and headline a load brings along.
#include "platform/write_fault.h"
#include "catalogue/catalogue_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "config/option_sets.h"
#include "core/error_log.h"
#include "core/scanner.h"
#include "core/session.h"
#include "core/tree_builder.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "info/entry_info.h"
#include "localisation/messages.h"
#include "core/icons.h"
#include "platform/version.h"
#include "support/test_support.h"

namespace folidex {
namespace {

using test::ReadFile;
using test::TempDir;

// A small catalogue made by hand as a scan makes it: root list with a file and a
// subdirectory, and the subdirectory's list with one file.
struct SmallTree {
  explicit SmallTree(const std::string& root, char sep) : sep(sep) {
    cat.StartPath = root;
    cat.Separator = sep;
    cat.Root = std::make_unique<DirNode>();
    cat.Root->Caption = root;
    rootList = List(*cat.Root, root, nullptr, 1);
  }
  TEObjList* List(DirNode& node, const std::string& path, TEObjList* parent, int level) {
    node.Entries = std::make_unique<TEObjList>();
    auto own = std::make_unique<TEObj>();
    own->SetPath(path + sep);
    own->IsDirectory = true;
    own->Attributes = kAttrDirectory;
    own->Level = level;
    return &TListBuilder::Open(*node.Entries, parent, std::move(own)).List();
  }
  TEObj* Add(TEObjList* L, const std::string& name, int64_t size, bool dir = false) {
    TEObj& e = TListBuilder(*L).AddNamed(name);
    e.Size = size;
    e.IsDirectory = dir;
    e.Attributes = dir ? kAttrDirectory : kAttrArchive;
    return &e;
  }
  // A subdirectory entry in parent's list, with a node (and list when scanned).
  TEObjList* Sub(DirNode& parent, TEObjList* parentList, const std::string& name, bool scanned) {
    Add(parentList, name, 0, true);
    DirNode* child = parent.AddChild(name);
    if (!scanned) return nullptr;
    return List(*child, parentList->At(0)->FullPath() + sep + name, parentList,
                parentList->At(0)->Level + 1);
  }
  char sep;
  Catalogue cat;
  TEObjList* rootList = nullptr;
};

// Every stored field of two entries, and the records' fields that are not stored
// reading empty after a load.
void ExpectSameEntry(const TEObj& a, const TEObj& b, const std::string& where) {
  SCOPED_TRACE(where);
  EXPECT_EQ(a.FullPath(), b.FullPath());
  EXPECT_EQ(a.LinkPath(), b.LinkPath());
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.Level, b.Level);
  EXPECT_EQ(a.Size, b.Size);
  EXPECT_EQ(a.Attributes, b.Attributes);
  EXPECT_EQ(a.IsDirectory, b.IsDirectory);
  EXPECT_EQ(a.Kind, b.Kind);
  EXPECT_EQ(a.Date, b.Date);
  EXPECT_EQ(a.IconIndex, b.IconIndex);
  EXPECT_EQ(a.InfoSource.str(), b.InfoSource.str());
  EXPECT_EQ(a.DescriptionLines, b.DescriptionLines);
  EXPECT_EQ(a.Links.Texts(), b.Links.Texts());
  ASSERT_EQ(a.ImageInfo != nullptr, b.ImageInfo != nullptr);
  if (a.ImageInfo) {
    EXPECT_EQ(a.ImageInfo->ImageType, b.ImageInfo->ImageType);
    EXPECT_EQ(a.ImageInfo->Width, b.ImageInfo->Width);
    EXPECT_EQ(a.ImageInfo->Height, b.ImageInfo->Height);
    EXPECT_EQ(a.ImageInfo->BitsPerPixel, b.ImageInfo->BitsPerPixel);
    // Kept in the program's block after the last list: the thumbnail format, the colour
    // text and the format name read the same after loading.
    EXPECT_EQ(a.ImageInfo->Palette, b.ImageInfo->Palette);
    EXPECT_EQ(a.ImageInfo->Grey, b.ImageInfo->Grey);
    EXPECT_EQ(a.ImageInfo->TypeText, b.ImageInfo->TypeText);
  }
  ASSERT_EQ(a.MPEGInfo != nullptr, b.MPEGInfo != nullptr);
  if (a.MPEGInfo) {
    const TMPEGData &x = *a.MPEGInfo, &y = *b.MPEGInfo;
    EXPECT_EQ(x.Duration, y.Duration);
    EXPECT_EQ(x.Version, y.Version);
    EXPECT_EQ(x.Layer, y.Layer);
    EXPECT_EQ(x.SampleRate, y.SampleRate);
    EXPECT_EQ(x.BitRate, y.BitRate);
    EXPECT_EQ(x.Mode, y.Mode);
    EXPECT_EQ(x.CopyrightFlag, y.CopyrightFlag);
    EXPECT_EQ(x.OriginalFlag, y.OriginalFlag);
    EXPECT_EQ(x.Title, y.Title);
    EXPECT_EQ(x.Artist, y.Artist);
    EXPECT_EQ(x.Album, y.Album);
    EXPECT_EQ(x.Year, y.Year);
    EXPECT_EQ(x.Comment, y.Comment);
    EXPECT_EQ(x.Genre, y.Genre);
  }
}

// The same tree: captions and list presence node by node in pre-order, every entry,
// and the references a scan sets.
void ExpectSameTree(DirNode& a, DirNode& b) {
  std::vector<DirNode*> na, nb;
  a.ForEachPreOrder([&](DirNode& n) { na.push_back(&n); });
  b.ForEachPreOrder([&](DirNode& n) { nb.push_back(&n); });
  ASSERT_EQ(na.size(), nb.size());
  for (size_t k = 0; k < na.size(); ++k) {
    SCOPED_TRACE("node " + na[k]->Caption);
    ASSERT_EQ(na[k]->Caption, nb[k]->Caption);
    ASSERT_EQ(na[k]->Entries != nullptr, nb[k]->Entries != nullptr);
    ASSERT_EQ(na[k]->Children.size(), nb[k]->Children.size());
    if (!na[k]->Entries) continue;
    const TEObjList &la = *na[k]->Entries, &lb = *nb[k]->Entries;
    ASSERT_EQ(la.Count(), lb.Count());
    EXPECT_EQ(lb.FirstEntry, lb[0]);
    const TEObjList* parentList = nb[k]->Parent ? nb[k]->Parent->Entries.get() : &lb;
    EXPECT_EQ(lb.ParentList, parentList);
    for (size_t i = 0; i < la.Count(); ++i) {
      ExpectSameEntry(*la[i], *lb[i], la[i]->FullPath());
      EXPECT_EQ(lb[i]->ParentEntry, lb[0]);
      EXPECT_EQ(lb[i]->ParentList, parentList);
      // Entries inside their directory keep only their names, as after a scan.
      if (i > 0) { EXPECT_TRUE(lb[i]->StoresNameOnly()) << lb[i]->FullPath(); }
    }
  }
}

class CatalogueFileTest : public ::testing::Test {
 protected:
  bool Read(const std::string& path, Catalogue& out, TCatalogueProblem& problem) {
    return ReadCatalogueFile(path, ansi, 0, out, problem);
  }
  TCodePage ansi{"CP1252"};
  TempDir tmp;
};

TEST_F(CatalogueFileTest, WritesTheExactLayout) {
  SmallTree t("c:\\cd", '\\');
  t.cat.Headline = "Index of";
  t.cat.SetName = "Default";
  TEObj* own = t.rootList->At(0);
  own->Size = 1234;
  own->Date = 0x5A2B6000;
  own->IconIndex = 3;
  own->Links = {"index.htm", "readme.txt", "logo.gif"};
  TEObj* song = t.Add(t.rootList, "song.mp3", 1234);
  song->Kind = TEntryKind::kAudio;
  song->InfoSource = "mp3-iNfO";
  song->Attributes = 0x21;
  auto m = std::make_unique<TMPEGData>();
  m->Duration = 215;
  m->Version = "1.0";
  m->Layer = 3;
  m->SampleRate = 44100;
  m->BitRate = 128;
  m->Mode = 1;
  m->OriginalFlag = true;
  m->Title = "A Title Of Exactly Thirty Char";
  m->Artist = "Artist";
  m->Year = "1999";
  m->Comment = "?";
  m->Genre = 17;
  song->MPEGInfo = std::move(m);
  song->DescriptionLines = {"Artist - A Title"};
  TEObj* pic = t.Add(t.rootList, "photo.jpg", 0);
  pic->Kind = TEntryKind::kJpegPicture;
  pic->ImageInfo = std::make_unique<TImageRec>();
  pic->ImageInfo->ImageType = 1;
  pic->ImageInfo->Width = 4000000000u;
  pic->ImageInfo->Height = 480;
  pic->ImageInfo->BitsPerPixel = 24;
  pic->ImageInfo->Grey = true;
  pic->ImageInfo->TypeText = "JPEG-Image";
  pic->Date = -5;
  const std::string path = tmp / "cd.fdx";
  ASSERT_TRUE(WriteCatalogueFile(t.cat, path));
  const std::string expected =
      "FDX\r\n9\r\nc:\\cd\r\nIndex of\r\nDefault\r\n1\r\n3\r\n"
      // the directory's own entry: three links, no description
      "c:\\cd\r\n1\r\n1234\r\n16\r\nTRUE\r\n0\r\n1512792064\r\n3\r\n\r\n0\r\n"
      "3\r\nindex.htm\r\nreadme.txt\r\nlogo.gif\r\nFALSE\r\nFALSE\r\n"
      // the MP3 file
      "c:\\cd\\song.mp3\r\n1\r\n1234\r\n33\r\nFALSE\r\n4\r\n0\r\n0\r\nmp3-iNfO\r\n1\r\n"
      "Artist - A Title\r\n0\r\nFALSE\r\nTRUE\r\n"
      "215\r\n1.0\r\n3\r\n44100\r\n128\r\n1\r\nFALSE\r\nTRUE\r\n"
      "A Title Of Exactly Thirty Char\r\nArtist\r\n\r\n1999\r\n?\r\n17\r\n"
      // the picture, its width above 2^31 kept as the unsigned value
      "c:\\cd\\photo.jpg\r\n1\r\n0\r\n32\r\nFALSE\r\n1\r\n-5\r\n0\r\n\r\n0\r\n0\r\nTRUE\r\n"
      "1\r\n4000000000\r\n480\r\n24\r\nFALSE\r\n"
      // after the last list, where a reader of the bare format never looks: the
      // program's block with what the picture record leaves out
      "FOLIDEX-EXTRA\r\nFolidex " + std::string(kProgramVersion) + "\r\n"
      "PICTURES\r\n3\r\nFALSE\r\nTRUE\r\nJPEG-Image\r\nEND\r\n";
  EXPECT_EQ(ReadFile(path), expected);

  // Read back: the 30-character title whole, "?" kept, records as written.
  Catalogue back;
  TCatalogueProblem problem;
  ASSERT_TRUE(Read(path, back, problem)) << problem.Reason;
  ExpectSameTree(*t.cat.Root, *back.Root);
  EXPECT_EQ(back.StartPath, "c:\\cd");
  EXPECT_EQ(back.Separator, '\\');
  EXPECT_EQ(back.Headline, "Index of");
  EXPECT_EQ(back.SetName, "Default");
  EXPECT_EQ(back.Root->Caption, "c:\\cd");
  EXPECT_EQ(back.Caption, "Folidex [c:\\cd\\ (1 KB)]");
  EXPECT_EQ(back.EntryTotal, 3);
  EXPECT_EQ(back.Root->Entries->At(0)->LinkPath(), "c:\\cd\\");
  EXPECT_EQ(back.Root->Entries->SortedBy, 0);
  EXPECT_EQ(back.Root->Entries->Number, 1);
}

// Texts with line breaks and bytes that are no UTF-8 (possible in MP3 tags and Linux
// file names) must not break the line structure; every other text stays byte for byte.
TEST_F(CatalogueFileTest, TextEncodingKeepsPlainTextsAndEscapesTheRest) {
  const struct {
    std::string text;
    std::string written;
  } cases[] = {
      {"plain name.txt", "plain name.txt"},
      {"c:\\cd\\100% pure", "c:\\cd\\100% pure"},  // '%' and '\' stay as they are
      {"Café Lieder", "Café Lieder"},
      {"", ""},
      {"two\r\nlines", "\x1btwo%0D%0Alines"},
      {"only\nLF 50%", "\x1bonly%0ALF 50%25"},
      {"\x1bstarts with escape", "\x1b%1Bstarts with escape"},
      {"latin1 caf\xe9", "\x1blatin1 caf%E9"},
      {"mixed\xff\nCafé", "\x1bmixed%FF%0ACafé"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendCatalogueText(out, c.text);
    EXPECT_EQ(out, c.written) << c.text;
    EXPECT_EQ(CatalogueTextOf(out, ansi), c.text) << c.text;
  }
  // Lines of a catalogue written in a legacy code page are decoded from it.
  EXPECT_EQ(CatalogueTextOf("Caf\xe9 \x80", ansi), "Café €");
}

class SampleRoundTrip : public CatalogueFileTest {
 protected:
  // Scans the shipped sample to depth 2 (music/Live Recordings and dos/upload stay below
  // it) with descriptions and links, then gives entries the picture and MP3 records the
  // header readers fill.
  std::unique_ptr<DirNode> Scan() {
    options.Searchfiles = {"*.*"};
    options.OnlyDirs = false;
    options.Searchdepth = 2;
    options.SearchDescription = {"file_id.diz"};
    options.LinkFiles = {"*.txt", "*.diz", "*.htm"};
    TEntryInfoSearch search(options, general, messages, log);
    TScanner scanner({session, options, general, messages, log, nullptr, &search});
    Catalogue cat = scanner.Scan(test::SourceDir() + "/examples/sample-cd");
    startPath = cat.StartPath;
    totals = cat.Totals;
    caption = cat.Caption;
    entryTotal = cat.EntryTotal;
    return std::move(cat.Root);
  }
  static TEObj* Find(DirNode& root, const std::string& name) {
    TEObj* found = nullptr;
    root.ForEachPreOrder([&](DirNode& n) {
      if (!n.Entries) return;
      for (size_t i = 1; i < n.Entries->Count(); ++i)
        if (n.Entries->At(i)->GetName() == name) found = n.Entries->At(i);
    });
    return found;
  }
  OptionSet options;
  GeneralSettings general;
  MessageTable messages;
  RecordingErrorLog log;
  Session session;
  std::string startPath, caption;
  ScanTotals totals;
  int64_t entryTotal = 0;
};

TEST_F(SampleRoundTrip, SaveAndLoadGiveTheSameTree) {
  std::unique_ptr<DirNode> root = Scan();
  ASSERT_TRUE(root && root->Entries);
  TEObj* readme = Find(*root, "readme.txt");
  TEObj* about = Find(*root, "about.txt");
  TEObj* tracks = Find(*root, "Café Lieder.txt");
  ASSERT_TRUE(readme && about && tracks);
  about->Kind = TEntryKind::kJpegPicture;
  about->InfoSource = "PiC-iNfO";
  about->ImageInfo = std::make_unique<TImageRec>();
  *about->ImageInfo = TImageRec{3, 640, 480, true, 8, true, "GIF"};
  tracks->Kind = TEntryKind::kAudio;
  tracks->InfoSource = "mp3-iNfO";
  tracks->MPEGInfo = std::make_unique<TMPEGData>();
  TMPEGData& m = *tracks->MPEGInfo;
  m.Duration = 3725;
  m.Version = "2.5";
  m.Layer = 3;
  m.SampleRate = 8000;
  m.BitRate = 32;
  m.Mode = 3;
  m.CopyrightFlag = true;
  m.Title = "Title with\r\na line break";
  m.Artist = "K\xf6nig";  // Latin-1 bytes straight from a tag
  m.Comment = "?";
  m.Genre = 255;
  readme->Links = {"a.txt", "b.txt", "c.txt"};

  // Directories below the depth exist as nodes without lists.
  int unlisted = 0;
  root->ForEachPreOrder([&](DirNode& n) { unlisted += n.Entries ? 0 : 1; });
  ASSERT_GE(unlisted, 2);

  Catalogue cat;
  cat.Root = std::move(root);
  cat.StartPath = startPath;
  cat.Headline = "Sample";
  cat.SetName = "Sample set";
  const std::string path = tmp / "sample.fdx";
  ASSERT_TRUE(WriteCatalogueFile(cat, path));

  Catalogue back;
  TCatalogueProblem problem;
  ASSERT_TRUE(ReadCatalogueFile(path, ansi, general.SizeFormat, back, problem))
      << problem.Line << ": " << problem.Reason;
  ExpectSameTree(*cat.Root, *back.Root);
  EXPECT_EQ(back.EntryTotal, entryTotal);
  EXPECT_EQ(back.EntryTotal, CountAllEntries(*back.Root));
  EXPECT_EQ(back.Totals.Directories, totals.Directories);
  EXPECT_EQ(back.Totals.Files, totals.Files);
  EXPECT_EQ(back.Totals.BytesFound, totals.BytesFound);
  // The scan's caption without the version.
  EXPECT_EQ(back.Caption, std::string(caption).replace(0, 13, "Folidex"));
  EXPECT_EQ(back.Headline, "Sample");
  EXPECT_EQ(back.SetName, "Sample set");
  // Lists are numbered in file order, pre-order of the tree.
  int32_t expected = 0;
  back.Root->ForEachPreOrder([&](DirNode& n) {
    if (n.Entries) { EXPECT_EQ(n.Entries->Number, ++expected); }
  });
  EXPECT_EQ(Find(*back.Root, "Café Lieder.txt")->MPEGInfo->Title, "Title with\r\na line break");

  // Saving the loaded catalogue writes the same bytes.
  const std::string again = tmp / "again.fdx";
  ASSERT_TRUE(WriteCatalogueFile(back, again));
  EXPECT_EQ(ReadFile(again), ReadFile(path));
  // No line of the file is broken by the tag's line break: every line ends with CR LF.
  const std::string bytes = ReadFile(path);
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\n') { ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "byte " << i; }
}

// A folder as big as a photo dump: 20,000 files side by side (one-byte files, a few of
// other sizes and names that need escaping), then a subfolder whose list follows the big
// one in the file. The scan, saved and loaded, comes back entry for entry.
TEST_F(SampleRoundTrip, AFlatFolderOf20000FilesComesBackWhole) {
  const std::string dir = tmp.Mkdir("flat");
  constexpr int kFiles = 20000;
  for (int i = 0; i < kFiles; ++i) {
    std::string name = "file-" + std::to_string(i) + (i % 1000 == 7 ? " Ünïcode.txt" : ".dat");
    const int fd = ::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::ftruncate(fd, i % 97 == 0 ? 4096 + i : 1), 0);
    ::close(fd);
  }
  tmp.Write("flat/zz-sub/inner.txt", "x");
  options.Searchfiles = {"*.*"};
  options.OnlyDirs = false;
  options.Searchdepth = 99;
  TScanner scanner({session, options, general, messages, log, nullptr, nullptr});
  Catalogue cat = scanner.Scan(dir);
  ASSERT_EQ(cat.Root->Entries->Count(), size_t(kFiles) + 2);  // own entry, zz-sub, files
  ASSERT_EQ(cat.Root->Children.size(), 1u);
  const std::string path = tmp / "flat.fdx";
  ASSERT_TRUE(WriteCatalogueFile(cat, path));

  Catalogue back;
  TCatalogueProblem problem;
  ASSERT_TRUE(ReadCatalogueFile(path, ansi, general.SizeFormat, back, problem))
      << problem.Line << ": " << problem.Reason;
  ExpectSameTree(*cat.Root, *back.Root);
  EXPECT_EQ(back.EntryTotal, cat.EntryTotal);
  EXPECT_EQ(back.Totals.Files, kFiles + 1);
  EXPECT_EQ(back.Totals.BytesFound, cat.Totals.BytesFound);
  EXPECT_EQ(back.Root->Children[0]->Entries->Number, 2);
  const std::string again = tmp / "again.fdx";
  ASSERT_TRUE(WriteCatalogueFile(back, again));
  EXPECT_TRUE(ReadFile(again) == ReadFile(path));
}

TEST_F(CatalogueFileTest, AcceptsFilesByEitherOfTheFirstTwoLines) {
  SmallTree t("/cd", '/');
  ASSERT_TRUE(WriteCatalogueFile(t.cat, tmp / "good.fdx"));
  const std::string good = ReadFile(tmp / "good.fdx");
  const std::string body = good.substr(good.find("\r\n", 5) + 2);  // after line 2
  const struct {
    std::string name, text;
    bool accepted;
  } cases[] = {
      {"any first line, 9 second", "anything at all\r\n9\r\n" + body, true},
      {"FDX first, other version", "FDX\r\n8\r\n" + body, true},
      {"neither", "FDY\r\n8\r\n" + body, false},
      {"empty file", "", false},
      {"a text file", "hello\r\nworld\r\n", false},
      {"a large file without line breaks", std::string(40 << 20, 'x'), false},
  };
  for (const auto& c : cases) {
    const std::string path = tmp.Write(c.name + ".fdx", c.text);
    Catalogue out;
    TCatalogueProblem problem;
    EXPECT_EQ(Read(path, out, problem), c.accepted) << c.name;
    if (!c.accepted) { EXPECT_EQ(problem.What, TCatalogueProblem::kNotCatalogue) << c.name; }
  }
  Catalogue out;
  TCatalogueProblem problem;
  EXPECT_FALSE(Read(tmp / "missing.fdx", out, problem));
  EXPECT_EQ(problem.What, TCatalogueProblem::kAccess);
  EXPECT_FALSE(Read(tmp.path(), out, problem));  // a folder
  EXPECT_EQ(problem.What, TCatalogueProblem::kAccess);
}

// A damaged file is refused with the line named, and the catalogue loaded before stays.
TEST_F(CatalogueFileTest, RefusesDamagedFilesAndKeepsTheCatalogue) {
  SmallTree t("/cd", '/');
  t.Add(t.rootList, "a.txt", 10);
  TEObjList* sub = t.Sub(*t.cat.Root, t.rootList, "sub", true);
  t.Add(sub, "b.txt", 20);
  ASSERT_TRUE(WriteCatalogueFile(t.cat, tmp / "good.fdx"));
  const std::string good = ReadFile(tmp / "good.fdx");
  std::vector<std::string> lines;
  for (size_t s = 0, e; (e = good.find("\r\n", s)) != std::string::npos; s = e + 2)
    lines.push_back(good.substr(s, e - s));
  ASSERT_EQ(lines[5], "2");  // N
  ASSERT_EQ(lines[6], "3");  // M of the root list
  const size_t subList = 6 + 1 + 3 * 13;  // the second list's count line (0-based)
  ASSERT_EQ(lines[subList], "2");
  ASSERT_EQ(lines[subList + 2], "2");  // its own entry's level
  auto with = [&](size_t index, const std::string& value) {
    std::vector<std::string> l = lines;
    l[index] = value;
    std::string s;
    for (const auto& x : l) s += x + "\r\n";
    return s;
  };
  const struct {
    std::string name, text;
    int64_t line;
  } cases[] = {
      {"count is no number", with(5, "two"), 6},
      {"negative count", with(6, "-3"), 7},
      {"absurd count", with(5, "2000000000"), 6},
      {"empty list", with(6, "0"), 7},
      {"size is no number", with(9, "12x"), 10},
      {"early end", good.substr(0, good.size() - 12), static_cast<int64_t>(lines.size() - 1)},
      {"level fitting no parent", with(subList + 2, "1"), static_cast<int64_t>(subList + 3)},
      {"description count beyond the file", with(16, "99"), 0},
      {"a line longer than any catalogue holds", with(2, std::string(17 << 20, 'a')), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.Write("bad.fdx", c.text);
    Catalogue current;
    TCatalogueProblem none;
    ASSERT_TRUE(Read(tmp / "good.fdx", current, none));
    DirNode* before = current.Root.get();
    TCatalogueProblem problem;
    EXPECT_FALSE(Read(path, current, problem));
    EXPECT_EQ(problem.What, TCatalogueProblem::kDamaged);
    if (c.line) { EXPECT_EQ(problem.Line, c.line) << problem.Reason; }
    EXPECT_FALSE(problem.Reason.empty());
    EXPECT_EQ(current.Root.get(), before);
    EXPECT_EQ(current.EntryTotal, 5);
    EXPECT_EQ(current.Root->Children.size(), 1u);
  }
}

// A file cut after any of its lines names the field that is missing, by a key the
// message table knows, so the reason reads in the user's language.
TEST_F(CatalogueFileTest, EveryFieldOfACutFileIsNamedFromTheMessageTable) {
  const std::string lines[] = {
      "FDX", "9", "c:\\cd", "Index of", "Default", "1", "3",
      "c:\\cd", "1", "1234", "16", "TRUE", "0", "1512792064", "3", "", "0",
      "3", "index.htm", "readme.txt", "logo.gif", "FALSE", "FALSE",
      "c:\\cd\\song.mp3", "1", "1234", "33", "FALSE", "4", "0", "0", "mp3", "1",
      "Artist - A Title", "0", "FALSE", "TRUE",
      "215", "1.0", "3", "44100", "128", "1", "FALSE", "TRUE",
      "Title", "Artist", "", "1999", "?", "17",
      "c:\\cd\\photo.jpg", "1", "0", "32", "FALSE", "1", "-5", "0", "", "0", "0", "TRUE",
      "1", "640", "480", "24", "FALSE"};
  const auto& known = MessageTable::EnglishDefaults();
  std::string text;
  std::set<std::string> fields;
  for (const std::string& line : lines) {
    text += line + "\r\n";
    if (&line == &lines[std::size(lines) - 1]) break;  // the whole file is good
    Catalogue out;
    TCatalogueProblem problem;
    ASSERT_FALSE(Read(tmp.Write("cut.fdx", text), out, problem)) << text;
    SCOPED_TRACE(problem.Reason);
    EXPECT_EQ(problem.ReasonKey, "SCatalogueEndsEarly");
    EXPECT_TRUE(known.count(problem.FieldKey)) << problem.FieldKey;
    EXPECT_EQ(problem.Reason, "the file ends where " + known.at(problem.FieldKey) + " should be");
    fields.insert(problem.FieldKey);
  }
  EXPECT_EQ(fields.size(), 39u);  // each field the file has, from line 2 on
  Catalogue out;
  TCatalogueProblem problem;
  EXPECT_TRUE(Read(tmp.Write("whole.fdx", text), out, problem)) << problem.Reason;
}

// Lists nested one inside the other, each level one deeper than the one before.
std::string NestedCatalogue(int lists) {
  std::string text = "FDX\r\n9\r\n/cd\r\nx\r\n\r\n" + std::to_string(lists) + "\r\n";
  for (int k = 0; k < lists; ++k)
    text += "1\r\n/cd/d" + std::to_string(k) + "\r\n" + std::to_string(k + 1) +
            "\r\n0\r\n16\r\nTRUE\r\n0\r\n0\r\n0\r\n\r\n0\r\n0\r\nFALSE\r\nFALSE\r\n";
  return text;
}

// A tree nested deeper than any real one would exhaust the stack of the walks that
// publish it: such a file is refused as damaged; the deepest allowed one loads.
TEST_F(CatalogueFileTest, RefusesNestingDeeperThanRealTrees) {
  Catalogue out;
  TCatalogueProblem problem;
  ASSERT_TRUE(Read(tmp.Write("deep.fdx", NestedCatalogue(4096)), out, problem)) << problem.Reason;
  int depth = 0;
  for (DirNode* n = out.Root.get(); !n->Children.empty(); n = n->Children[0].get()) ++depth;
  EXPECT_EQ(depth, 4095);
  EXPECT_FALSE(Read(tmp.Write("deeper.fdx", NestedCatalogue(4097)), out, problem));
  EXPECT_EQ(problem.What, TCatalogueProblem::kDamaged);
  EXPECT_NE(problem.Reason.find("deeper"), std::string::npos) << problem.Reason;
}

// One entry record of a directory or file, as a file holds it.
std::string EntryLines(const std::string& path, const std::string& level, bool dir,
                       const std::string& size = "0", const std::string& descriptions = "0\r\n") {
  return path + "\r\n" + level + "\r\n" + size + "\r\n" + (dir ? "16" : "32") + "\r\n" +
         (dir ? "TRUE" : "FALSE") + "\r\n0\r\n0\r\n0\r\n\r\n" + descriptions +
         "0\r\nFALSE\r\nFALSE\r\n";
}
const char kHeader[] = "FDX\r\n9\r\n/cd\r\nx\r\n\r\n";

// Files made to harm: a NUL where a path should be, levels the tree does not bear out
// (the text listing indents by level), a file cut inside its last line, sizes whose sum
// overflows, a flood of empty description lines that would take many times the file's
// size in memory. Each is refused as damage naming its line, or loads sanely.
TEST_F(CatalogueFileTest, HostileFilesAreRefusedOrLoadSanely) {
  const std::string root = "1\r\n" + EntryLines("/cd", "1", true);
  auto lists = [](int n, const std::string& body) {
    return std::string(kHeader) + std::to_string(n) + "\r\n" + body;
  };
  std::string flood = "1\r\n" + EntryLines("/cd", "1", true, "0", "3000000\r\n");
  std::string empty;
  for (int i = 0; i < 3000000; ++i) empty += "\r\n";
  flood.insert(flood.size() - std::string("0\r\nFALSE\r\nFALSE\r\n").size(), empty);
  const struct {
    std::string name, text, key;
    int64_t line;
  } cases[] = {
      {"NUL in a folder's name",
       lists(2, root + "1\r\n" + EntryLines("\x1b/cd/index.html%00", "2", true)),
       "SCataloguePathHasNul", 22},
      {"NUL in the start path", "FDX\r\n9\r\n\x1b/cd%00\r\nx\r\n\r\n1\r\n" + root,
       "SCataloguePathHasNul", 3},
      {"a level skipped", lists(2, root + "1\r\n" + EntryLines("/cd/a", "3", true)),
       "SCatalogueWrongLevel", 23},
      {"cut inside the last line", lists(1, root).substr(0, lists(1, root).size() - 3),
       "SCatalogueEndsEarly", 20},
      {"empty description lines by the million", lists(1, flood), "SCatalogueTooBig", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue out;
    TCatalogueProblem problem;
    EXPECT_FALSE(Read(tmp.Write("bad.fdx", c.text), out, problem));
    EXPECT_EQ(problem.What, TCatalogueProblem::kDamaged);
    EXPECT_EQ(problem.ReasonKey, c.key) << problem.Reason;
    if (c.line) { EXPECT_EQ(problem.Line, c.line) << problem.Reason; }
  }

  // The same files whole and right load; sizes near the limit sum without overflowing.
  Catalogue out;
  TCatalogueProblem problem;
  const std::string big = "9223372036854775000";
  ASSERT_TRUE(Read(tmp.Write("big.fdx", lists(1, "3\r\n" + EntryLines("/cd", "1", true, big) +
                                                    EntryLines("/cd/a", "1", false, big) +
                                                    EntryLines("/cd/b", "1", false, big))),
                   out, problem))
      << problem.Reason;
  EXPECT_EQ(out.Totals.Files, 2);
  EXPECT_EQ(out.Totals.BytesFound, INT64_MAX);
  for (int32_t first : {1, 0, -7}) {
    const std::string text = lists(2, "1\r\n" + EntryLines("/cd", std::to_string(first), true) +
                                          "1\r\n" + EntryLines("/cd/a", std::to_string(first + 1), true));
    ASSERT_TRUE(Read(tmp.Write("deep.fdx", text), out, problem)) << problem.Reason;
  }
}

TEST_F(CatalogueFileTest, SavingReplacesTheOldFileOnlyWhenComplete) {
  SmallTree t("/cd", '/');
  for (int i = 0; i < 2000; ++i) t.Add(t.rootList, "file" + std::to_string(i), i);
  const std::string path = tmp.Write("cat.fdx", "the old catalogue\r\n");
  InjectWriteFailure(5000);
  EXPECT_FALSE(WriteCatalogueFile(t.cat, path));
  EXPECT_EQ(ReadFile(path), "the old catalogue\r\n");
  // Nothing but the old file is left in the folder.
  int files = 0;
  DIR* d = opendir(tmp.path().c_str());
  while (dirent* e = readdir(d)) files += e->d_name[0] == '.' && (!e->d_name[1] || e->d_name[1] == '.') ? 0 : 1;
  closedir(d);
  EXPECT_EQ(files, 1);
  // Without the failure the file is replaced; a folder in the way is never replaced.
  EXPECT_TRUE(WriteCatalogueFile(t.cat, path));
  EXPECT_EQ(ReadFile(path).substr(0, 5), "FDX\r\n");
  EXPECT_FALSE(WriteCatalogueFile(t.cat, tmp.Mkdir("folder.fdx")));
}

// A catalogue the Windows program wrote: backslash paths from a drive, texts in its code
// page, a directory below the depth.
TEST_F(CatalogueFileTest, LoadsACatalogueWrittenOnWindows) {
  Catalogue cat;
  TCatalogueProblem problem;
  ASSERT_TRUE(Read(test::SourceDir() + "/tests/data/catalogue/windows-cd.fdx", cat, problem))
      << problem.Line << ": " << problem.Reason;
  EXPECT_EQ(cat.StartPath, "c:\\cd");
  EXPECT_EQ(cat.Separator, '\\');
  // The headline's bytes would read as UTF-8 too; the file as a whole is in its code page.
  EXPECT_EQ(cat.Headline, "My CAFÉ’ CD");
  DirNode& root = *cat.Root;
  EXPECT_EQ(root.Caption, "c:\\cd");
  ASSERT_EQ(root.Children.size(), 2u);
  EXPECT_EQ(root.Children[0]->Caption, "Music");
  EXPECT_TRUE(root.Children[0]->Entries);
  EXPECT_EQ(root.Children[1]->Caption, "Setup");  // below the depth: a node without a list
  EXPECT_FALSE(root.Children[1]->Entries);
  const TEObjList& top = *root.Entries;
  ASSERT_EQ(top.Count(), 4u);
  EXPECT_EQ(top[0]->GetName(), "cd");
  EXPECT_EQ(top[1]->GetName(), "Music");
  EXPECT_EQ(top[3]->GetName(), "readme.txt");
  EXPECT_EQ(top[3]->DescriptionLines, (std::vector<std::string>{"Café menu"}));
  const TEObjList& music = *root.Children[0]->Entries;
  ASSERT_EQ(music.Count(), 2u);
  EXPECT_EQ(music[1]->FullPath(), "c:\\cd\\Music\\Song One.mp3");
  EXPECT_EQ(music[1]->MPEGInfo->Title, "Song One");
  EXPECT_EQ(music.ParentList, &top);
  // Links from a page in the catalogue's own folder are relative, with "/".
  EXPECT_EQ(music[1]->GetRelativeLink("c:\\cd\\index.html", false), "Music/Song One.mp3");
  EXPECT_EQ(music[0]->GetRelativeLink("c:\\cd\\index.html", false), "Music/");
  EXPECT_EQ(top[3]->GetRelativeLink("C:\\CD\\Music\\index.html", true), "../readme.txt");
  EXPECT_EQ(cat.Caption, "Folidex [c:\\cd\\ (3 KB)]");
  EXPECT_EQ(cat.EntryTotal, 6);
}

// Who wrote a file decides how its icon numbers and texts read. The Windows program's
// icon numbers are positions in the desktop's icon list (3 a folder, 0 any file) and its
// texts are never escaped, so a text beginning with ESC is a text like any; a file of
// this program carries its block after the last list, and a file of it from before the
// block has a Linux start path, which the Windows program never writes.
TEST_F(CatalogueFileTest, TellsItsOwnFilesFromThoseOfTheWindowsProgram) {
  Catalogue win;
  TCatalogueProblem problem;
  ASSERT_TRUE(Read(test::SourceDir() + "/tests/data/catalogue/windows-cd.fdx", win, problem))
      << problem.Reason;
  const TEObjList& top = *win.Root->Entries;
  EXPECT_EQ(top[0]->IconIndex, kIconFolder);  // 3 in the file
  EXPECT_EQ(top[1]->IconIndex, kIconFolder);
  EXPECT_EQ(top[3]->IconIndex, kIconText);  // readme.txt, 0 in the file
  EXPECT_EQ(win.Root->Children[0]->Entries->At(1)->IconIndex, kIconAudio);  // Song One.mp3

  // The same lists, written by the Windows program, by this program before it wrote its
  // block, and by this program now.
  auto lists = [](const std::string& root, char sep, const std::string& description) {
    return root + "\r\nx\r\nSet\r\n1\r\n2\r\n" + EntryLines(root, "1", true) + root + sep +
           "notes.txt\r\n1\r\n5\r\n32\r\nFALSE\r\n0\r\n0\r\n7\r\n\r\n2\r\n" + description +
           "\r\nCaf\xe9\r\n0\r\nFALSE\r\nFALSE\r\n";
  };
  const std::string escaped = "\x1b%41 line%0Abreak";
  const struct {
    std::string name, text, description;
    int32_t icon;
  } cases[] = {
      {"Windows", "FDX\r\n9\r\n" + lists("c:\\cd", '\\', escaped), escaped, kIconText},
      {"Windows, lines after the last list",
       "FDX\r\n9\r\n" + lists("c:\\cd", '\\', escaped) + "FOLIDEX\r\n", escaped, kIconText},
      {"this program before its block", "FDX\r\n9\r\n" + lists("/cd", '/', escaped),
       "A line\nbreak", 7},
      {"this program", "FDX\r\n9\r\n" + lists("c:\\cd", '\\', escaped) +
                           "FOLIDEX-EXTRA\r\nFolidex 9.9\r\nEND\r\n",
       "A line\nbreak", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    ASSERT_TRUE(Read(tmp.Write("who.fdx", c.text), cat, problem)) << problem.Reason;
    const TEObj& notes = *cat.Root->Entries->At(1);
    // The second line is in the legacy code page either way.
    EXPECT_EQ(notes.DescriptionLines, (std::vector<std::string>{c.description, "Café"}));
    EXPECT_EQ(notes.IconIndex, c.icon);
    EXPECT_EQ(cat.Root->Entries->At(0)->IconIndex, c.icon == 7 ? 0 : kIconFolder);
  }

  // A Windows catalogue saved by this program keeps its texts and icons as loaded.
  Catalogue first;
  ASSERT_TRUE(Read(tmp.Write("win.fdx", cases[0].text), first, problem)) << problem.Reason;
  ASSERT_TRUE(WriteCatalogueFile(first, tmp / "again.fdx"));
  Catalogue again;
  ASSERT_TRUE(Read(tmp / "again.fdx", again, problem)) << problem.Reason;
  ExpectSameTree(*first.Root, *again.Root);
}

// The block after the last list: sections it does not know are skipped, a section of the
// pictures that does not fit the records is left out, and a block cut short is damage.
TEST_F(CatalogueFileTest, TheBlockAfterTheLastListIsReadWhereItFits) {
  SmallTree t("/cd", '/');
  TEObj* pic = t.Add(t.rootList, "tiles.gif", 92);
  pic->ImageInfo = std::make_unique<TImageRec>();
  *pic->ImageInfo = TImageRec{3, 16, 12, true, 8, true, "GIF-Image (from the reader)"};
  ASSERT_TRUE(WriteCatalogueFile(t.cat, tmp / "good.fdx"));
  const std::string good = ReadFile(tmp / "good.fdx");
  const size_t block = good.find("FOLIDEX-EXTRA\r\n");
  ASSERT_NE(block, std::string::npos);
  const std::string lists = good.substr(0, block);
  const std::string head = "FOLIDEX-EXTRA\r\nFolidex 9.9\r\n";
  const std::string pictures = "PICTURES\r\n3\r\nTRUE\r\nTRUE\r\nGIF-Image (from the reader)\r\n";
  const struct {
    std::string name, block;
    bool flags;      // Palette, Grey and the format name come from the block
    std::string key;  // the damage, if any
  } cases[] = {
      {"as written", good.substr(block), true, ""},
      {"an unknown section first", head + "LATER\r\n2\r\nPICTURES\r\n0\r\n" + pictures + "END\r\n",
       true, ""},
      {"a section of the pictures for other records",
       head + "PICTURES\r\n6\r\nTRUE\r\nTRUE\r\nA\r\nTRUE\r\nTRUE\r\nB\r\nEND\r\n", false, ""},
      {"no sections", head + "END\r\n", false, ""},
      {"cut before its end", head + pictures, false, "SFieldBlockSection"},
      {"cut inside a section", head + "PICTURES\r\n3\r\nTRUE\r\n", false, "SFieldBlockLine"},
      {"cut after the marker", "FOLIDEX-EXTRA\r\n", false, "SFieldProducer"},
      {"a line count that is no number", head + "PICTURES\r\nthree\r\n", false, "SFieldBlockLineCount"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Catalogue cat;
    TCatalogueProblem problem;
    const bool read = Read(tmp.Write("block.fdx", lists + c.block), cat, problem);
    if (!c.key.empty()) {
      EXPECT_FALSE(read);
      EXPECT_EQ(problem.What, TCatalogueProblem::kDamaged);
      EXPECT_EQ(problem.FieldKey, c.key) << problem.Reason;
      continue;
    }
    ASSERT_TRUE(read) << problem.Reason;
    const TImageRec& r = *cat.Root->Entries->At(1)->ImageInfo;
    EXPECT_EQ(r.Width, 16u);
    EXPECT_EQ(r.Palette, c.flags);
    EXPECT_EQ(r.Grey, c.flags);
    EXPECT_EQ(r.TypeText, c.flags ? "GIF-Image (from the reader)" : "GIF-Image");
  }
}

// LoadAll: the option set named in the file, the kept headline, nothing changed on failure.
class LoadAllTest : public CatalogueFileTest {
 protected:
  void SetUp() override {
    tmp.Write("home/folidex.ini",
              "[Ini]\r\nCount=2\r\nIni1=Default\r\nIni2=Photos\r\nSelected=Default\r\n"
              "[Default]\r\nHeader=Default header\r\nSearchdepth=3\r\n"
              "[Photos]\r\nHeader=Photos header\r\nSearchdepth=7\r\n");
    sets.GetLayoutsFromIniFile();
    sets.ReadFromIniFile(sets.CurrentSet());
  }
  std::string Saved(const std::string& setName, const std::string& headline) {
    SmallTree t("c:\\cd", '\\');
    t.rootList->At(0)->Size = 2048;
    const std::string path = tmp / (setName + ".fdx");
    EXPECT_TRUE(SaveAll(t.cat, path, headline, setName, messages, log));
    return path;
  }
  Session session;
  TOptionSets sets{tmp / "home/folidex.ini"};
  MessageTable messages;
  RecordingErrorLog log, box;
  TLoadContext ctx{session, sets, messages, log, box};
};

TEST_F(LoadAllTest, ChoosesTheNamedSetAndKeepsTheHeadline) {
  Catalogue current;
  ASSERT_EQ(LoadAll(Saved("Photos", "My Photos"), current, ctx), TLoadResult::Loaded);
  EXPECT_EQ(sets.CurrentSet(), "Photos");
  EXPECT_EQ(sets.Options.Searchdepth, 7);
  EXPECT_EQ(sets.Options.Header, "My Photos");
  EXPECT_EQ(current.Caption, "Folidex [c:\\cd\\ (2 KB)]");
  EXPECT_EQ(current.EntryTotal, 1);

  // A name that matches no set leaves the current set current and loads it again.
  sets.Options.Searchdepth = 99;
  ASSERT_EQ(LoadAll(Saved("Unknown", "Other"), current, ctx), TLoadResult::Loaded);
  EXPECT_EQ(sets.CurrentSet(), "Photos");
  EXPECT_EQ(sets.Options.Searchdepth, 7);
  EXPECT_EQ(sets.Options.Header, "Other");
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(box.lines.empty());
}

TEST_F(LoadAllTest, FailuresChangeNothing) {
  Catalogue current;
  ASSERT_EQ(LoadAll(Saved("Photos", "My Photos"), current, ctx), TLoadResult::Loaded);
  DirNode* before = current.Root.get();
  std::string text = ReadFile(tmp / "Photos.fdx");
  text = text.substr(0, text.size() - 9);
  const std::string damaged = tmp.Write("Default.fdx", text);
  const std::string other = tmp.Write("other.fdx", "not\r\na catalogue\r\n");

  EXPECT_EQ(LoadAll(damaged, current, ctx), TLoadResult::Damaged);
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_NE(box.lines[0].find("damaged"), std::string::npos) << box.lines[0];
  EXPECT_NE(box.lines[0].find(damaged + ", line "), std::string::npos) << box.lines[0];
  EXPECT_EQ(LoadAll(other, current, ctx), TLoadResult::NotCatalogue);
  EXPECT_EQ(box.lines.back(), "Fileformat (*.fdx) is not compatible!");
  EXPECT_EQ(LoadAll(tmp / "none.fdx", current, ctx), TLoadResult::AccessError);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + tmp / "none.fdx" + ")!");

  EXPECT_EQ(current.Root.get(), before);
  EXPECT_EQ(sets.CurrentSet(), "Photos");
  EXPECT_EQ(sets.Options.Header, "My Photos");
}

TEST_F(LoadAllTest, DamageIsReportedInTheLanguageOfTheMessageTable) {
  const std::string bad = tmp.Write("bad.fdx", "FDX\r\n9\r\n/cd\r\nIndex of\r\n\r\nmany\r\n");
  Catalogue out;
  TCatalogueProblem problem;
  ASSERT_FALSE(Read(bad, out, problem));
  EXPECT_EQ(problem.Line, 6);
  EXPECT_EQ(problem.Reason, "the number of directory lists is no number");

  messages.Set("SCatalogueDamaged", "Katalogdatei beschädigt (%s)!");
  messages.Set("SCatalogueDamageAt", "%s, Zeile %d: %s");
  messages.Set("SCatalogueNoNumber", "%s ist keine Zahl");
  messages.Set("SFieldNumberOfDirectoryLists", "die Zahl der Listen");
  Catalogue current;
  EXPECT_EQ(LoadAll(bad, current, ctx), TLoadResult::Damaged);
  ASSERT_EQ(box.lines.size(), 1u);
  EXPECT_EQ(box.lines[0],
            "Katalogdatei beschädigt (" + bad + ", Zeile 6: die Zahl der Listen ist keine Zahl)!");
}

}  // namespace
}  // namespace folidex
