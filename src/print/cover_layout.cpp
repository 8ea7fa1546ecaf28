// Lays out the cover in 0.1 mm units.
#include "print/cover_layout.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "config/general_settings.h"
#include "core/catalogue.h"
#include "core/entry.h"
#include "core/local_time.h"

namespace folidex {

namespace {

// The back listing's box: from 5 mm below the top to 110 mm, each column at most
// 128 mm / C wide.
constexpr int kListTop = 50;
constexpr int kListBottom = 1100;
constexpr int kListWidth = 1280;
constexpr int kDirIndent = 111;
constexpr int kFileIndent = 140;
constexpr int kDirRightGap = 21;
constexpr int kFileRightGap = 50;

// Walks the catalogue in the order of its flat list: each scanned directory's own entry,
// then its files, then its subdirectories in tree order; a subdirectory below the scan
// depth stands as one entry that is no directory. emit(entry, isDirectory) returns false
// to end the walk. The walk keeps its own stack, so a deep chain of folders is no risk,
// and it stops where the caller stops, so a huge catalogue costs only what is shown.
template <class Emit>
void WalkFlatList(const DirNode& root, Emit&& emit) {
  struct Frame {
    const DirNode* node;
    const TEObj* entry;
    bool listed = false;
    size_t next = 0;
    std::vector<TEObj*> childEntries;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&root, nullptr, false, 0, {}});
  while (!stack.empty()) {
    const size_t top = stack.size() - 1;
    if (!stack[top].listed) {
      stack[top].listed = true;
      const DirNode& node = *stack[top].node;
      if (!node.Entries) {
        const TEObj* entry = stack[top].entry;
        stack.pop_back();
        if (entry && !emit(*entry, false)) return;
        continue;
      }
      const TEObjList& list = *node.Entries;
      if (list.Count() > 0 && !emit(*list[0], list[0]->IsDirectory)) return;
      for (size_t i = 1; i < list.Count(); ++i)
        if (!list[i]->IsDirectory && !emit(*list[i], false)) return;
      stack[top].childEntries = ChildEntries(node);
    }
    Frame& f = stack[top];
    if (f.next < f.node->Children.size()) {
      const size_t c = f.next++;
      const DirNode* child = f.node->Children[c].get();
      const TEObj* entry = f.childEntries[c];
      stack.push_back(Frame{child, entry, false, 0, {}});
    } else {
      stack.pop_back();
    }
  }
}

CoverFontStyle StyleOf(const CoverFont& font) {
  CoverFontStyle style;
  style.Name = font.Name;
  style.Height = CoverFontHeight(font.Size);
  style.Bold = font.Bold;
  style.Italic = font.Italic;
  style.Underline = font.Underline;
  style.StrikeOut = font.StrikeOut;
  style.Color = font.Color & 0xFFFFFFu;
  return style;
}

}  // namespace

CoverPagePlace FitPageInto(int cw, int ch, double q) {
  CoverPagePlace place;
  // Below these the formula divides by zero or gives a page of negative size.
  if (cw <= 20 || ch <= 45 || !(q > 0)) return place;
  double width, height, top, left;
  if (static_cast<double>(cw - 5) / (ch - 35) >= q) {
    height = RoundHalfEven(ch - 45);
    width = RoundHalfEven(q * height);
    top = 35;
    left = RoundHalfEven(cw / 2.0 - width / 2.0);
  } else {
    width = RoundHalfEven(cw - 20);
    height = RoundHalfEven(width / q);
    top = RoundHalfEven(ch / 2.0 + 8 - height / 2.0);
    left = 5;
  }
  place.Left = static_cast<int>(left);
  place.Top = static_cast<int>(top);
  place.Width = static_cast<int>(width);
  place.Height = static_cast<int>(height);
  if (!place.Visible()) place = CoverPagePlace{};
  return place;
}

bool IsCoverFileName(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".pdf" || ext == ".svg";
}

int CoverFontHeight(int points) {
  const int h = static_cast<int>(std::trunc(points * 3.7606));
  return h < 1 ? 1 : h;
}

int RoundHalfEven(double v) {
  const double f = std::floor(v);
  const double diff = v - f;
  if (diff < 0.5) return static_cast<int>(f);
  if (diff > 0.5) return static_cast<int>(f) + 1;
  const int i = static_cast<int>(f);
  return i % 2 == 0 ? i : i + 1;
}

CoverLayout LayoutCover(const Catalogue& cat, const std::string& headline,
                        const GeneralSettings& general, int pageWidthMm, int pageHeightMm,
                        std::time_t now) {
  CoverLayout L;
  L.Headline = headline;
  L.PageWidth = pageWidthMm * 10;
  L.PageHeight = pageHeightMm * 10;
  // The inlay and the front are centred as a whole; a page too small for them would
  // put them at negative offsets, off the page: they start at its corner instead.
  int a = (L.PageWidth - 2670) / 2;
  int t = (L.PageHeight - 1200) / 2;
  L.PageTooSmall = L.PageWidth < kCoverWidth || L.PageHeight < kCoverHeight || a < 0 || t < 0;
  if (a < 0) a = 0;
  if (t < 0) t = 0;
  L.A = a;
  L.T = t;
  for (int f = 0; f < 6; ++f) L.Fonts[f] = StyleOf(general.PrintFonts[f]);
  CoverFontStyle& credit = L.Fonts[static_cast<int>(CoverFontRole::Credit)];
  credit.Name = "Times";
  credit.Height = 20;

  L.Areas[0] = {a, t, a + 60, t + 1170};
  L.Areas[1] = {a + 60, t, a + 1440, t + 1170};
  L.Areas[2] = {a + 1440, t, a + 1500, t + 1170};
  L.Areas[3] = {a + 1510, t, a + 2710, t + 1200};

  auto text = [&L](std::string s, CoverFontRole font, int x, int y) -> CoverText& {
    CoverText& item = L.Texts.emplace_back();
    item.Text = std::move(s);
    item.Font = font;
    item.X = x;
    item.Y = y;
    return item;
  };

  // The spines: the headline reading downwards, centred by the left spine's font.
  const int h = L.Fonts[static_cast<int>(CoverFontRole::Label2)].Height;
  const int r = RoundHalfEven((60 - h) / 2.0);
  text(headline, CoverFontRole::Label2, a + 65 - r, t + 50).Rotated = true;
  text(headline, CoverFontRole::Label1, a + 1505 - r, t + 50).Rotated = true;

  // The front: the headline in one line, cut at its box, and the information lines.
  CoverText& title = text(headline, CoverFontRole::Title, a + 1550, t + 100);
  title.Clipped = true;
  title.Clip = {a + 1550, t + 100, a + 2670, t + 1000};
  std::tm tm{};
  localtime_r(&now, &tm);
  if (general.PrintViewTime)
    text("Creation Time : " + LongTimeText(tm), CoverFontRole::Info, a + 1600, t + 1050);
  if (general.PrintViewDate)
    text("Creation Date : " + ShortDateText(tm), CoverFontRole::Info, a + 1600, t + 1010);
  if (general.PrintViewSize) {
    std::string size;
    if (cat.Root && cat.Root->Entries && cat.Root->Entries->Count() > 0)
      size = cat.Root->Entries->At(0)->GetSizeText(general.SizeFormat);
    text("Size : " + size, CoverFontRole::Info, a + 1600,
         general.PrintViewDate ? t + 970 : t + 1010);
  }
  text("Created by folidex!", CoverFontRole::Credit, a + 1600, t + 1140);

  // The back: the flat list in columns, cut with "..." where the last column is full.
  if (!cat.Root) return L;
  const int columns = general.PrintColumns < 1 ? 1 : general.PrintColumns > 8 ? 8 : general.PrintColumns;
  const int space = general.PrintSpace < 0 ? 0 : general.PrintSpace;
  const int w = kListWidth / columns;
  int y = t + kListTop;
  int column = 0;
  std::string scratch;
  WalkFlatList(*cat.Root, [&](const TEObj& e, bool isDir) {
    const CoverFontRole role = isDir ? CoverFontRole::Headlines : CoverFontRole::Text;
    const int fh = L.Fonts[static_cast<int>(role)].Height;
    const int lh = fh + static_cast<int>(std::trunc(fh * static_cast<int64_t>(space) / 100.0));
    if (y + lh > t + kListBottom && column < columns - 1) {
      y = t + kListTop;
      ++column;
    }
    const int x = a + w * column + (isDir ? kDirIndent : kFileIndent);
    if (column == columns - 1 && y + 2 * lh > t + kListBottom) {
      text("...", role, x, y);
      L.ListCut = true;
      return false;
    }
    CoverText& item = text(std::string(e.NameView(scratch)), role, x, y);
    item.Clipped = true;
    item.Clip = {x, y, x + w - (isDir ? kDirRightGap : kFileRightGap), y + lh};
    ++L.ListedEntries;
    y += lh;
    return true;
  });
  return L;
}

}  // namespace folidex
