// The cover's layout: page offsets, areas, spines, front lines, back listing in columns.
#include "print/cover_layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "config/general_settings.h"
#include "core/catalogue.h"
#include "core/entry.h"

using namespace folidex;

namespace {

// A catalogue built by hand: nodes with lists, as a scan leaves them.
struct TestCatalogue {
  Catalogue cat;

  TestCatalogue() {
    cat.Root = std::make_unique<DirNode>();
    cat.Root->Caption = "/cd";
    cat.StartPath = "/cd";
    auto own = std::make_unique<TEObj>();
    own->IsDirectory = true;
    own->SetPath("/cd/");
    own->ParentEntry = own.get();
    cat.Root->Entries = std::make_unique<TEObjList>();
    cat.Root->Entries->FirstEntry = cat.Root->Entries->Add(std::move(own));
  }
  DirNode& Root() { return *cat.Root; }
  static TEObj* Own(DirNode& node) { return node.Entries->At(0); }

  TEObj* File(DirNode& dir, const std::string& name, int64_t size = 1) {
    auto f = std::make_unique<TEObj>();
    f->ParentEntry = Own(dir);
    f->SetNameInParent(name);
    f->Size = size;
    Own(dir)->Size += size;
    return dir.Entries->Add(std::move(f));
  }
  // A subdirectory; withList false stands for one below the scan depth.
  DirNode& Dir(DirNode& parent, const std::string& name, bool withList = true) {
    auto d = std::make_unique<TEObj>();
    d->IsDirectory = true;
    d->ParentEntry = Own(parent);
    d->SetNameInParent(name);
    TEObj* inParent = parent.Entries->Add(std::move(d));
    DirNode* node = parent.AddChild(name);
    if (withList) {
      auto own = std::make_unique<TEObj>();
      own->IsDirectory = true;
      own->SetPath(inParent->FullPath() + "/");
      own->ParentEntry = own.get();
      node->Entries = std::make_unique<TEObjList>();
      node->Entries->FirstEntry = node->Entries->Add(std::move(own));
    }
    return *node;
  }
};

GeneralSettings Defaults() { return GeneralSettings{}; }

std::vector<const CoverText*> BackTexts(const CoverLayout& L) {
  std::vector<const CoverText*> out;
  for (const CoverText& t : L.Texts)
    if (t.Font == CoverFontRole::Headlines || t.Font == CoverFontRole::Text) out.push_back(&t);
  return out;
}

const CoverText* Find(const CoverLayout& L, const std::string& prefix) {
  for (const CoverText& t : L.Texts)
    if (t.Text.rfind(prefix, 0) == 0) return &t;
  return nullptr;
}

const std::time_t kNow = 1009200310;  // 2001-12-24 13:25:10 UTC

class CoverLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

}  // namespace

TEST_F(CoverLayoutTest, PageOffsetsAndAreas) {
  struct Case { int pw, ph, a, t; };
  // A4 landscape, US Letter landscape, an odd width (div truncates), the cover's own size.
  for (const Case c : {Case{297, 210, 150, 450}, Case{279, 216, 60, 480}, Case{298, 211, 155, 455},
                       Case{271, 120, 20, 0}}) {
    TestCatalogue tc;
    const CoverLayout L = LayoutCover(tc.cat, "My CD", Defaults(), c.pw, c.ph, kNow);
    SCOPED_TRACE(std::to_string(c.pw) + " x " + std::to_string(c.ph));
    EXPECT_EQ(L.A, c.a);
    EXPECT_EQ(L.T, c.t);
    EXPECT_FALSE(L.PageTooSmall);
    EXPECT_EQ(L.PageWidth, c.pw * 10);
    const int a = c.a, t = c.t;
    EXPECT_EQ(L.Areas[0], (CoverRect{a, t, a + 60, t + 1170}));
    EXPECT_EQ(L.Areas[1], (CoverRect{a + 60, t, a + 1440, t + 1170}));
    EXPECT_EQ(L.Areas[2], (CoverRect{a + 1440, t, a + 1500, t + 1170}));
    EXPECT_EQ(L.Areas[3], (CoverRect{a + 1510, t, a + 2710, t + 1200}));
  }
}

TEST_F(CoverLayoutTest, PageSmallerThanTheCoverStartsAtTheCorner) {
  TestCatalogue tc;
  tc.File(tc.Root(), "a.txt");
  // A5 landscape is 210 x 148 mm; A4 portrait 210 x 297; a page just short of the front.
  for (auto [pw, ph] : {std::pair{210, 148}, std::pair{210, 297}, std::pair{270, 210}}) {
    const CoverLayout L = LayoutCover(tc.cat, "My CD", Defaults(), pw, ph, kNow);
    EXPECT_TRUE(L.PageTooSmall) << pw << " x " << ph;
    EXPECT_GE(L.A, 0);
    EXPECT_GE(L.T, 0);
    for (const CoverRect& r : L.Areas) {
      EXPECT_GE(r.Left, 0);
      EXPECT_GE(r.Top, 0);
    }
    for (const CoverText& t : L.Texts) {
      EXPECT_GE(t.X - (t.Rotated ? L.FontOf(t).Height : 0), 0) << t.Text;
      EXPECT_GE(t.Y, 0) << t.Text;
    }
  }
}

TEST_F(CoverLayoutTest, FontHeightsAndRounding) {
  for (auto [pt, h] : {std::pair{12, 45}, std::pair{1, 3}, std::pair{8, 30}, std::pair{72, 270},
                       std::pair{0, 1}, std::pair{-5, 1}})
    EXPECT_EQ(CoverFontHeight(pt), h) << pt;
  for (auto [v, r] : {std::pair{7.5, 8}, std::pair{6.5, 6}, std::pair{-1.5, -2}, std::pair{-2.5, -2},
                      std::pair{2.49, 2}, std::pair{2.51, 3}, std::pair{0.5, 0}})
    EXPECT_EQ(RoundHalfEven(v), r) << v;
}

TEST_F(CoverLayoutTest, SpinesReadDownwardsCentredByTheLeftFont) {
  // Label2 size -> its height h -> r = round((60 - h) / 2): 12 pt 45 -> 7.5 -> 8;
  // 2 pt 7 -> 26.5 -> 26; 17 pt 63 -> -1.5 -> -2.
  for (auto [pt, r] : {std::pair{12, 8}, std::pair{2, 26}, std::pair{17, -2}}) {
    TestCatalogue tc;
    GeneralSettings g;
    g.PrintFonts[5].Size = pt;  // Label2, the left spine
    g.PrintFonts[4].Size = 30;  // Label1 does not move the text
    const CoverLayout L = LayoutCover(tc.cat, "Backup 2001", g, 297, 210, kNow);
    std::vector<const CoverText*> spines;
    for (const CoverText& t : L.Texts)
      if (t.Rotated) spines.push_back(&t);
    ASSERT_EQ(spines.size(), 2u);
    EXPECT_EQ(spines[0]->Font, CoverFontRole::Label2);
    EXPECT_EQ(spines[0]->X, 150 + 65 - r) << pt;
    EXPECT_EQ(spines[0]->Y, 450 + 50);
    EXPECT_EQ(spines[1]->Font, CoverFontRole::Label1);
    EXPECT_EQ(spines[1]->X, 150 + 1505 - r) << pt;
    EXPECT_EQ(spines[1]->Text, "Backup 2001");
    EXPECT_EQ(L.Fonts[int(CoverFontRole::Label1)].Height, 112);
  }
}

TEST_F(CoverLayoutTest, FrontTitleInfoLinesAndCredit) {
  TestCatalogue tc;
  tc.File(tc.Root(), "big.iso", 5 * 1024 * 1024);
  struct Case {
    bool size, date, time;
    int sizeY, dateY, timeY;  // 0: not written
  };
  for (const Case c : {Case{true, true, true, 970, 1010, 1050}, Case{true, true, false, 970, 1010, 0},
                       Case{true, false, true, 1010, 0, 1050}, Case{false, true, true, 0, 1010, 1050},
                       Case{false, false, false, 0, 0, 0}}) {
    GeneralSettings g;
    g.PrintViewSize = c.size;
    g.PrintViewDate = c.date;
    g.PrintViewTime = c.time;
    g.SizeFormat = 3;
    const CoverLayout L = LayoutCover(tc.cat, "My CD", g, 297, 210, kNow);
    const int a = 150, t = 450;
    auto check = [&](const char* prefix, int y, const std::string& whole) {
      const CoverText* item = Find(L, prefix);
      if (!y) {
        EXPECT_EQ(item, nullptr) << prefix;
        return;
      }
      ASSERT_NE(item, nullptr) << prefix;
      EXPECT_EQ(item->X, a + 1600);
      EXPECT_EQ(item->Y, t + y) << prefix;
      EXPECT_EQ(item->Font, CoverFontRole::Info);
      EXPECT_EQ(item->Text, whole);
    };
    check("Size : ", c.sizeY, "Size : " + tc.Root().Entries->At(0)->GetSizeText(3));
    check("Creation Date : ", c.dateY, "Creation Date : 2001-12-24");
    check("Creation Time : ", c.timeY, "Creation Time : 13:25:10");
    // The headline and the credit line are always there.
    const CoverText* title = nullptr;
    for (const CoverText& x : L.Texts)
      if (x.Font == CoverFontRole::Title) title = &x;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Text, "My CD");
    EXPECT_EQ(title->X, a + 1550);
    EXPECT_EQ(title->Y, t + 100);
    EXPECT_TRUE(title->Clipped);
    EXPECT_EQ(title->Clip, (CoverRect{a + 1550, t + 100, a + 2670, t + 1000}));
    const CoverText* credit = Find(L, "Created by folidex!");
    ASSERT_NE(credit, nullptr);
    EXPECT_EQ(credit->X, a + 1600);
    EXPECT_EQ(credit->Y, t + 1140);
    EXPECT_EQ(L.FontOf(*credit).Height, 20);
    EXPECT_EQ(L.FontOf(*credit).Name, "Times");
  }
}

TEST_F(CoverLayoutTest, BackListingOrderFontsAndLineHeights) {
  // The order of the flat list: a folder's own entry, its files, then its subfolders;
  // a folder below the scan depth is listed like a file.
  TestCatalogue tc;
  DirNode& music = tc.Dir(tc.Root(), "music");
  tc.Dir(tc.Root(), "deep", /*withList=*/false);
  tc.File(tc.Root(), "readme.txt");
  tc.File(music, "song.mp3");
  DirNode& live = tc.Dir(music, "live");
  tc.File(live, "track.flac");
  tc.File(music, "cover.jpg");

  TEObjList flat;
  AddTreeNodeDataToList(tc.Root(), nullptr, flat);
  GeneralSettings g;  // 12 pt everywhere, space 30 %
  const CoverLayout L = LayoutCover(tc.cat, "CD", g, 297, 210, kNow);
  const auto back = BackTexts(L);
  ASSERT_EQ(back.size(), flat.Count());
  const std::vector<std::string> names = {"cd", "readme.txt", "music", "song.mp3", "cover.jpg",
                                          "live", "track.flac", "deep"};
  int y = 450 + 50;
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(back[i]->Text, flat[i]->GetName());
    EXPECT_EQ(back[i]->Text, names[i]);
    const bool dir = flat[i]->IsDirectory;
    EXPECT_EQ(back[i]->Font, dir ? CoverFontRole::Headlines : CoverFontRole::Text);
    EXPECT_EQ(back[i]->X, 150 + (dir ? 111 : 140));
    EXPECT_EQ(back[i]->Y, y);
    // 45 + trunc(45 * 30 / 100) = 58
    EXPECT_EQ(back[i]->Clip.Bottom - back[i]->Clip.Top, 58);
    y += 58;
  }
  EXPECT_EQ(back.back()->Font, CoverFontRole::Text);  // "deep" below the depth
  EXPECT_EQ(L.ListedEntries, flat.Count());
  EXPECT_FALSE(L.ListCut);
}

TEST_F(CoverLayoutTest, ColumnsClipBoxesAndTheCutWithDots) {
  // Enough folders and files to fill every column.
  TestCatalogue tc;
  const std::string longName(300, 'x');
  for (int d = 0; d < 12; ++d) {
    DirNode& dir = tc.Dir(tc.Root(), "dir" + std::to_string(10 + d));
    for (int f = 0; f < 9; ++f) tc.File(dir, (f == 0 ? longName : "file") + std::to_string(f));
  }
  struct Case { int columns, space, width; };
  for (const Case c : {Case{3, 30, 426}, Case{1, 30, 1280}, Case{4, 0, 320}, Case{8, 100, 160}}) {
    SCOPED_TRACE("columns " + std::to_string(c.columns));
    GeneralSettings g;
    g.PrintColumns = c.columns;
    g.PrintSpace = c.space;
    const CoverLayout L = LayoutCover(tc.cat, "CD", g, 297, 210, kNow);
    const int a = 150, t = 450;
    const auto back = BackTexts(L);
    ASSERT_FALSE(back.empty());
    int lastColumn = 0;
    for (const CoverText* item : back) {
      const bool dir = item->Font == CoverFontRole::Headlines;
      const int indent = dir ? 111 : 140;
      const int column = (item->X - a - indent) / c.width;
      EXPECT_EQ(item->X, a + c.width * column + indent) << item->Text;
      EXPECT_GE(column, lastColumn);
      EXPECT_LT(column, c.columns);
      lastColumn = column;
      EXPECT_GE(item->Y, t + 50);
      if (item->Text == "...") continue;
      const int lh = 45 + 45 * c.space / 100;
      EXPECT_LE(item->Y + lh, t + 1100) << item->Text;
      EXPECT_TRUE(item->Clipped);
      EXPECT_EQ(item->Clip, (CoverRect{item->X, item->Y, item->X + c.width - (dir ? 21 : 50), item->Y + lh}));
    }
    // The listing is longer than the columns: it ends with "..." in the last column,
    // where a further line would no longer leave room for the one after it.
    EXPECT_TRUE(L.ListCut);
    EXPECT_EQ(back.back()->Text, "...");
    EXPECT_EQ(lastColumn, c.columns - 1);
    const int lh = 45 + 45 * c.space / 100;
    EXPECT_GT(back.back()->Y + 2 * lh, t + 1100);
    EXPECT_EQ(L.ListedEntries + 1, back.size());
    EXPECT_LT(L.ListedEntries, size_t(1 + 12 * 10));
  }
}

TEST_F(CoverLayoutTest, EmptyCataloguesAndExtremeFonts) {
  {
    Catalogue none;  // no catalogue at all: the cover without a listing
    const CoverLayout L = LayoutCover(none, "", Defaults(), 297, 210, kNow);
    EXPECT_TRUE(BackTexts(L).empty());
    const CoverText* size = Find(L, "Size : ");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->Text, "Size : ");
  }
  TestCatalogue tc;  // only the start folder's own entry
  EXPECT_EQ(BackTexts(LayoutCover(tc.cat, "", Defaults(), 297, 210, kNow)).size(), 1u);

  for (int d = 0; d < 3; ++d) tc.File(tc.Root(), "f" + std::to_string(d));
  {
    // A font taller than the listing's box: each line moves on to the next column, the
    // first one is written there (cut at its box) and the last column holds only "...".
    GeneralSettings g;
    g.PrintFonts[0].Size = g.PrintFonts[1].Size = 1000;
    const CoverLayout L = LayoutCover(tc.cat, "", g, 297, 210, kNow);
    const auto back = BackTexts(L);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->Text, "cd");
    EXPECT_EQ(back[0]->X, 150 + 426 + 111);
    EXPECT_EQ(back[0]->Clip.Bottom, 450 + 50 + 3760 + 1128);
    EXPECT_EQ(back[1]->Text, "...");
    EXPECT_EQ(back[1]->X, 150 + 426 * 2 + 140);
    EXPECT_EQ(back[1]->Y, 450 + 50);
    EXPECT_EQ(L.ListedEntries, 1u);
  }
  {
    // A 1-point font: lines of 3 + 0 units, all in the first column.
    GeneralSettings g;
    g.PrintFonts[0].Size = g.PrintFonts[1].Size = 1;
    const CoverLayout L = LayoutCover(tc.cat, "", g, 297, 210, kNow);
    const auto back = BackTexts(L);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[3]->Y, 450 + 50 + 3 * 3);
    EXPECT_FALSE(L.ListCut);
  }
}

TEST_F(CoverLayoutTest, HugeCatalogueIsCutQuickly) {
  TestCatalogue tc;
  for (int d = 0; d < 100; ++d) {
    DirNode& dir = tc.Dir(tc.Root(), "folder" + std::to_string(1000 + d));
    for (int f = 0; f < 1000; ++f) tc.File(dir, "file" + std::to_string(f) + ".dat");
  }
  const auto start = std::chrono::steady_clock::now();
  const CoverLayout L = LayoutCover(tc.cat, "Big", Defaults(), 297, 210, kNow);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 1.0);
  EXPECT_TRUE(L.ListCut);
  EXPECT_LT(BackTexts(L).size(), 100u);
}

TEST(CoverPreviewFit, PageFitsTheWindowByTheFormula) {
  struct Case { int cw, ch; double q; int left, top, width, height; };
  const double a4 = 297.0 / 210.0;
  for (const Case c : {
           // Wide window: the page takes the height less 45, centred across.
           Case{1200, 600, a4, 208, 35, 785, 555},
           // Tall window: the width less 20, centred down with 8 below the middle.
           Case{600, 900, a4, 5, 253, 580, 410},
           // Half values go to the even neighbour: 207.5 -> 208 above, 206.5 -> 206 here.
           Case{1198, 600, a4, 206, 35, 785, 555},
       }) {
    const CoverPagePlace p = FitPageInto(c.cw, c.ch, c.q);
    EXPECT_EQ(p.Left, c.left) << c.cw << "x" << c.ch;
    EXPECT_EQ(p.Top, c.top) << c.cw << "x" << c.ch;
    EXPECT_EQ(p.Width, c.width) << c.cw << "x" << c.ch;
    EXPECT_EQ(p.Height, c.height) << c.cw << "x" << c.ch;
  }
  // Windows too small for the tool bar's room, and a page without proportions.
  for (auto [cw, ch] : {std::pair{0, 0}, std::pair{20, 300}, std::pair{300, 35}, std::pair{300, 45},
                        std::pair{-5, -5}})
    EXPECT_FALSE(FitPageInto(cw, ch, a4).Visible()) << cw << "x" << ch;
  EXPECT_FALSE(FitPageInto(800, 600, 0.0).Visible());
}
