// Entry texts, paths, links, copies and tree flattening.
#include "core/entry.h"

#include <gtest/gtest.h>

#include "core/entry_texts.h"
#include "core/tree_builder.h"
#include "support/test_support.h"
#include "text/text.h"

namespace folidex {
namespace {

TEST(SizeText, FormatsAndRounding) {
  struct Case {
    int64_t size;
    int format;
    const char* text;
  } cases[] = {
      {0, 0, "0 Byte"},
      {1024, 0, "1024 Byte"},
      {1025, 0, "1 KB"},
      {1536, 0, "2 KB"},  // halves to even
      {2560, 0, "2 KB"},  // halves to even
      {3584, 0, "4 KB"},
      {1048576, 0, "1024 KB"},
      {1048577, 0, "1.0 MB"},
      {1572864, 0, "1.5 MB"},
      {104857600, 0, "100.0 MB"},
      {104857601, 0, "100 MB"},
      {5368709120LL, 0, "5120 MB"},
      {999, 1, "999 Byte"},
      {1234, 1, "1.234 Byte"},
      {1234567, 1, "1.234.567 Byte"},
      {1234567890, 1, "1.234.567.890 Byte"},  // a mark between every three digits
      {1234567 * 1024LL, 2, "1.234.567 KB"},
      {512, 2, "0 KB"},
      {1572864, 3, "1.5 MB"},
      {100, 3, "0.0 MB"},
      {209715200, 3, "200 MB"},
      {100, 4, ""},
      {100, -1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.size, c.format), c.text) << c.size << " fmt " << c.format;
}

// The thousands mark and the decimal point come from the numeric locale, as dates come
// from the time locale; without one (C) the mark is ".". Every group of three digits
// gets its mark.
TEST(SizeText, MarksFollowTheNumericLocale) {
  const int64_t kMax = INT64_MAX;  // 9223372036854775807
  struct Case {
    int64_t size;
    int format;
    const char* c;   // no locale
    const char* en;  // en_US.UTF-8
    const char* de;  // de_DE.UTF-8
    const char* fr;  // fr_FR.UTF-8: a mark of three bytes (U+202F)
  } cases[] = {
      {58603, 1, "58.603 Byte", "58,603 Byte", "58.603 Byte", "58\u202f603 Byte"},
      {253219826595LL, 1, "253.219.826.595 Byte", "253,219,826,595 Byte", "253.219.826.595 Byte",
       "253\u202f219\u202f826\u202f595 Byte"},
      {kMax, 1, "9.223.372.036.854.775.807 Byte", "9,223,372,036,854,775,807 Byte",
       "9.223.372.036.854.775.807 Byte",
       "9\u202f223\u202f372\u202f036\u202f854\u202f775\u202f807 Byte"},
      {999, 1, "999 Byte", "999 Byte", "999 Byte", "999 Byte"},
      {1000, 1, "1.000 Byte", "1,000 Byte", "1.000 Byte", "1\u202f000 Byte"},
      {1234567890LL * 1024, 2, "1.234.567.890 KB", "1,234,567,890 KB", "1.234.567.890 KB",
       "1\u202f234\u202f567\u202f890 KB"},
      {1572864, 0, "1.5 MB", "1.5 MB", "1,5 MB", "1,5 MB"},
      {100, 3, "0.0 MB", "0.0 MB", "0,0 MB", "0,0 MB"},
      // The "Auto" texts without a point have no marks.
      {5368709120LL, 0, "5120 MB", "5120 MB", "5120 MB", "5120 MB"},
      {1024, 0, "1024 Byte", "1024 Byte", "1024 Byte", "1024 Byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(SizeText(c.size, c.format), c.c) << c.size << " fmt " << c.format;

  struct Locale {
    const char* name;
    const char* Case::*text;
  } locales[] = {{"en_US.UTF-8", &Case::en}, {"de_DE.UTF-8", &Case::de}, {"fr_FR.UTF-8", &Case::fr}};
  for (const Locale& l : locales) {
    const std::string folder = test::BuiltLocaleFolder(l.name);
    if (folder.empty()) {
      std::printf("localedef could not build %s; its sizes are not checked\n", l.name);
      continue;
    }
    test::ScopedThreadLocale locale(folder, l.name);
    ASSERT_TRUE(locale.Active()) << l.name;
    for (const auto& c : cases)
      EXPECT_EQ(SizeText(c.size, c.format), c.*l.text) << l.name << " " << c.size << " fmt " << c.format;
  }
}

TEST(AttributeText, LettersInOrder) {
  EXPECT_EQ(AttributeText(0x21), "-ar---");
  EXPECT_EQ(AttributeText(0x11), "d-r---");  // the letter positions are fixed
  EXPECT_EQ(AttributeText(0), "------");
  EXPECT_EQ(AttributeText(0x3F), "darhsv");
  EXPECT_EQ(AttributeText(0x10), "d-----");
}

TEST(DosDate, PackClampsAndRoundTrips) {
  // 1970 is before the packed range: clamped to 1980-01-01.
  int32_t early = PackDosDateTime(0);
  EXPECT_EQ((static_cast<uint32_t>(early) >> 25), 0u);
  EXPECT_EQ((static_cast<uint32_t>(early) >> 21) & 0xF, 1u);
  EXPECT_EQ((static_cast<uint32_t>(early) >> 16) & 0x1F, 1u);
  // Year 2200 is after it: clamped to 2107-12-31.
  int32_t late = PackDosDateTime(7258118400LL);
  EXPECT_EQ((static_cast<uint32_t>(late) >> 25), 127u);
  EXPECT_EQ((static_cast<uint32_t>(late) >> 21) & 0xF, 12u);
  // The date text holds a four-digit year.
  int32_t d = static_cast<int32_t>((21u << 25) | (12u << 21) | (24u << 16));
  EXPECT_NE(DosDateText(d).find("2001"), std::string::npos) << DosDateText(d);
  EXPECT_NE(DosDateText(d).find("24"), std::string::npos);
}

TEST(Entry, PathsOfStartDirectories) {
  TEObj win;
  win.IsDirectory = true;
  win.SetPath("c:\\");
  EXPECT_EQ(win.FullPath(), "c:");
  EXPECT_EQ(win.LinkPath(), "c:\\");
  EXPECT_EQ(win.GetName(), "");

  TEObj root;
  root.IsDirectory = true;
  root.SetPath("/");
  EXPECT_EQ(root.FullPath(), "/");
  EXPECT_EQ(root.GetName(), "");

  TEObj dir;
  dir.IsDirectory = true;
  dir.SetPath("/data/cd/");
  EXPECT_EQ(dir.FullPath(), "/data/cd");
  EXPECT_EQ(dir.LinkPath(), "/data/cd/");
  EXPECT_EQ(dir.GetName(), "cd");
}

TEST(Entry, NameInParentDerivesFullPath) {
  TEObj own;
  own.IsDirectory = true;
  own.SetPath("/data/cd/");
  own.ParentEntry = &own;
  TEObj file;
  file.ParentEntry = &own;
  file.SetNameInParent("a b.txt");
  EXPECT_EQ(file.FullPath(), "/data/cd/a b.txt");
  EXPECT_EQ(file.LinkPath(), "/data/cd/a b.txt");
  EXPECT_EQ(file.GetName(), "a b.txt");

  // A colon is part of a Linux name but ends the name in a Windows path.
  TEObj colon;
  colon.SetPath("/data/a:b.txt");
  EXPECT_EQ(colon.GetName(), "a:b.txt");
  TEObj winColon;
  winColon.SetPath("c:\\cd\\x:y.txt");
  EXPECT_EQ(winColon.GetName(), "y.txt");
}

TEST(Entry, RelativeLinks) {
  struct Case {
    const char* link;   // entry path as set
    bool dir;
    const char* page;
    bool spaces;
    const char* expected;
  } cases[] = {
      {"/data/cd/a.txt", false, "/data/cd/index.html", true, "a.txt"},
      {"/data/cd/sub/a b.txt", false, "/data/cd/index.html", true, "sub/a%20b.txt"},
      {"/data/cd/sub/a b.txt", false, "/data/cd/index.html", false, "sub/a b.txt"},
      {"/data/cd/a.txt", false, "/data/out/pages/index.html", true, "../../cd/a.txt"},
      {"/data/cd/sub/", true, "/data/cd/index.html", true, "sub/"},
      {"/data/cd/", true, "/data/cd/index.html", true, "./"},
      // Case matters on Linux: a folder differing in case is another folder.
      {"/data/CD/a.txt", false, "/data/cd/index.html", true, "../CD/a.txt"},
      // Characters that would end or change an address are encoded.
      {"/data/cd/50% #1?.txt", false, "/data/cd/index.html", true, "50%25%20%231%3F.txt"},
      // UTF-8 stays; bytes that are no UTF-8, control characters and a backslash (a
      // plain character in a Linux name) are encoded so the address names the file.
      {"/data/cd/Caf\xC3\xA9 \xFF\n\\.txt", false, "/data/cd/index.html", true, "Caf\xC3\xA9%20%FF%0A%5C.txt"},
      // A name that reads as a scheme stays a relative address.
      {"/data/cd/javascript:alert(1)", false, "/data/cd/index.html", true, "./javascript:alert(1)"},
      {"/data/cd/x:y/a.txt", false, "/data/cd/index.html", true, "./x:y/a.txt"},
      {"/data/cd/a/b:c.txt", false, "/data/cd/index.html", true, "a/b:c.txt"},
      // A Windows-style catalogue: case-insensitive folders, "/" in links.
      {"c:\\CD\\Music\\song.mp3", false, "c:\\cd\\index.htm", true, "Music/song.mp3"},
      {"c:\\cd\\a.txt", false, "c:\\web\\x\\index.htm", true, "../../cd/a.txt"},
      // Another drive: a file address of the path with "/" separators ("d:/cd" alone
      // reads as the scheme "d"), also for a Windows catalogue published on Linux.
      {"d:\\cd\\a.txt", false, "c:\\web\\index.htm", true, "file:///d:/cd/a.txt"},
      {"c:\\cd\\My Song.mp3", false, "/home/u/out/index.html", true, "file:///c:/cd/My%20Song.mp3"},
      {"\\\\srv\\share\\a.txt", false, "/home/u/out/index.html", true, "file://srv/share/a.txt"},
  };
  for (const auto& c : cases) {
    TEObj e;
    e.IsDirectory = c.dir;
    e.SetPath(c.link);
    EXPECT_EQ(e.GetRelativeLink(c.page, c.spaces), c.expected) << c.link << " from " << c.page;
  }
}

TEST(Entry, PictureAndDurationTexts) {
  TEObj e;
  EXPECT_EQ(e.GetPictureColorsText(), "");
  EXPECT_EQ(e.GetDurationText(), "");
  e.ImageInfo = std::make_unique<TImageRec>();
  struct {
    uint32_t bpp;
    bool grey;
    const char* text;
  } colours[] = {{1, false, "1"},      {2, false, "4"},    {4, false, "16"},     {8, true, "256 grey"},
                 {15, false, "32k"},   {16, false, "65k"}, {24, false, "16.7M"}, {32, false, "16.7M"},
                 {48, false, "4G"},    {12, false, "4096"}, {64, false, "18446744073709551616"}};
  for (const auto& c : colours) {
    e.ImageInfo->BitsPerPixel = c.bpp;
    e.ImageInfo->Grey = c.grey;
    EXPECT_EQ(e.GetPictureColorsText(), c.text) << c.bpp;
  }
  e.MPEGInfo = std::make_unique<TMPEGData>();
  struct {
    uint16_t s;
    const char* text;
  } durations[] = {{59, "00:59"}, {75, "01:15"}, {3600, "1:00:00"}, {3605, "1:00:05"}, {3725, "1:02:05"}, {0, "00:00"}};
  for (const auto& d : durations) {
    e.MPEGInfo->Duration = d.s;
    EXPECT_EQ(e.GetDurationText(), d.text) << d.s;
  }
}

TEST(Entry, InfoText) {
  TEObj e;
  EXPECT_EQ(e.GetInfoText(), " ");
  e.DescriptionLines = {"first", "second"};
  EXPECT_EQ(e.GetInfoText(), "first");
  e.DescriptionLines = {""};
  EXPECT_EQ(e.GetInfoText(), " ");
  e.DescriptionLines = {"first", "second"};
  e.Kind = TEntryKind::kJpegPicture;
  e.ImageInfo = std::make_unique<TImageRec>();
  e.ImageInfo->Width = 640;
  e.ImageInfo->Height = 480;
  e.ImageInfo->BitsPerPixel = 24;
  e.ImageInfo->TypeText = "JPEG-Image";
  EXPECT_EQ(e.GetInfoText(), "640x480x16.7M JPEG-Image");
  TEObj m;
  m.Kind = TEntryKind::kAudio;
  m.MPEGInfo = std::make_unique<TMPEGData>();
  m.MPEGInfo->Duration = 75;
  m.MPEGInfo->BitRate = 128;
  m.MPEGInfo->Version = "1.0";
  m.MPEGInfo->Layer = 3;
  m.MPEGInfo->Mode = 1;
  m.MPEGInfo->SampleRate = 44100;
  EXPECT_EQ(m.GetInfoText(), "01:15min 128kbps v1.0 Layer III Joint-Stereo 44100 Hz");
}

TEST(Entry, AssignIsDeepAndIndependent) {
  TEObj own;
  own.IsDirectory = true;
  own.SetPath("/cd/");
  TEObj src;
  src.ParentEntry = &own;
  src.SetNameInParent("song.mp3");
  src.Size = 42;
  src.DescriptionLines = {"a"};
  src.MPEGInfo = std::make_unique<TMPEGData>();
  src.MPEGInfo->Title = "T";
  src.InfoSource = "mp3-iNfO";
  src.Links = {"index.html", "notes.txt"};
  TEObj copy;
  copy.Links = {"stale.htm"};
  copy.Assign(src);
  EXPECT_EQ(copy.FullPath(), "/cd/song.mp3");
  EXPECT_EQ(copy.Size, 42);
  ASSERT_TRUE(copy.MPEGInfo);
  EXPECT_NE(copy.MPEGInfo.get(), src.MPEGInfo.get());
  src.MPEGInfo->Title = "changed";
  src.DescriptionLines[0] = "b";
  EXPECT_EQ(copy.MPEGInfo->Title, "T");
  EXPECT_EQ(copy.DescriptionLines[0], "a");
  EXPECT_FALSE(copy.ImageInfo);
  src.Links = std::vector<std::string>{};
  EXPECT_TRUE(src.Links.empty());
  EXPECT_EQ(copy.Links.Texts(), (std::vector<std::string>{"index.html", "notes.txt"}));
  copy.Assign(src);
  EXPECT_TRUE(copy.Links.empty());
  EXPECT_EQ(copy.Links.size(), 0u);
}

// A tree scanned with depth 1: the root list holds two subdirectories and a file; the
// subdirectories' nodes have no lists.
struct SmallTree {
  DirNode root;
  SmallTree() {
    root.Caption = "/cd";
    root.Entries = std::make_unique<TEObjList>();
    auto own = std::make_unique<TEObj>();
    own->IsDirectory = true;
    own->SetPath("/cd/");
    TListBuilder list = TListBuilder::Open(*root.Entries, nullptr, std::move(own));
    for (const char* name : {"b-dir", "a-dir"}) {
      TEObj& d = list.AddNamed(name);
      d.IsDirectory = true;
      d.Size = 100;
      root.AddChild(name);
    }
    list.AddNamed("file.txt");
  }
};

TEST(Tree, FlattenDepthOneMakesFileLikeCopies) {
  SmallTree t;
  TEObjList flat;
  AddTreeNodeDataToList(t.root, nullptr, flat);
  ASSERT_EQ(flat.Count(), 4u);
  EXPECT_EQ(flat[0], t.root.Entries->At(0));  // shared
  EXPECT_EQ(flat[1]->GetName(), "file.txt");
  EXPECT_EQ(flat[1], t.root.Entries->At(3));  // shared
  EXPECT_EQ(flat[2]->FullPath(), "/cd/b-dir");
  EXPECT_FALSE(flat[2]->IsDirectory);
  EXPECT_NE(flat[2], t.root.Entries->At(1));  // a copy
  EXPECT_EQ(flat[2]->Size, 100);
  EXPECT_EQ(flat[3]->FullPath(), "/cd/a-dir");
  EXPECT_EQ(CountAllEntries(t.root), 4);
  // flat goes out of scope first: it destroys its copies only (ASan checks this).
}

TEST(Tree, FindChildEntryTakesTheLastMatch) {
  SmallTree t;
  EXPECT_EQ(FindChildEntry(t.root, 0), t.root.Entries->At(1));
  EXPECT_EQ(FindChildEntry(t.root, 1), t.root.Entries->At(2));
  EXPECT_EQ(FindChildEntry(t.root, 5), nullptr);
  // A second entry of the same name (two patterns can list one twice) wins, the same
  // for the one-pass lookup of all children.
  TEObj* last = &TListBuilder(*t.root.Entries).AddNamed("a-dir");
  last->IsDirectory = true;
  t.root.AddChild("missing");
  EXPECT_EQ(FindChildEntry(t.root, 1), last);
  const std::vector<TEObj*> all = ChildEntries(t.root);
  ASSERT_EQ(all.size(), 3u);
  for (size_t c = 0; c < all.size(); ++c) EXPECT_EQ(all[c], FindChildEntry(t.root, c)) << c;
  t.root.SortChildren();
  EXPECT_EQ(t.root.Children[0]->Caption, "a-dir");
}

TEST(Text, WildcardMatching) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "anything", true},      {"*.txt", "README.TXT", true}, {"*.txt", "a.txt.bak", false},
      {"*.htm", "page.html", true},   {"*.htm", "page.htm", true},   {"*.htm", "page.ht", false},
      {"a?c.*", "abc.x", true},       {"a?c.*", "ac.x", false},      {"*.mp3", "song.mp3", true},
      {"readme.*", "README", true},   {"*", "x", true},              {"?é*", "xé.txt", true},
      {"*.jpeg", "a.jpegx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Text, Utf8Helpers) {
  EXPECT_TRUE(IsValidUtf8("Café"));
  EXPECT_FALSE(IsValidUtf8("Caf\xE9"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong
  EXPECT_EQ(Utf8Length("Café"), 4u);
  EXPECT_EQ(Utf8Left("Café!", 4), "Café");
  EXPECT_EQ(Utf8Left("Café", 3), "Caf");
}

}  // namespace
}  // namespace folidex
