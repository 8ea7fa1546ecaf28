// Icon images drawn from a few shapes: a folder, or a sheet of paper with a dog-ear and
// a mark in the colour of its file type.
#include "html/icon_images.h"

#include "core/icons.h"

namespace folidex {

namespace {

// The palette indices the drawing uses. kCount is the palette size, and the order fixes the index
// each painted pixel holds.
enum : uint8_t {
  kBack = 0, kOutline, kPaper, kFold, kFolderBody, kFolderDark, kMark, kMarkDark, kLine, kCount
};

struct TMarkColours {
  TColor mark, dark;
};

// The pair of colours for a file type's mark: the main colour and its companion. Types not listed,
// the folder included, get greys.
TMarkColours MarkOf(int32_t icon) {
  switch (icon) {
    case kIconText: return {RgbColor(150, 150, 150), RgbColor(90, 90, 90)};
    case kIconPicture: return {RgbColor(90, 170, 80), RgbColor(60, 120, 200)};
    case kIconAudio: return {RgbColor(200, 80, 160), RgbColor(120, 40, 100)};
    case kIconVideo: return {RgbColor(70, 70, 80), RgbColor(230, 230, 230)};
    case kIconArchive: return {RgbColor(190, 140, 60), RgbColor(110, 80, 30)};
    case kIconWebPage: return {RgbColor(60, 130, 210), RgbColor(30, 80, 150)};
    case kIconProgram: return {RgbColor(70, 90, 160), RgbColor(220, 220, 240)};
    case kIconDocument: return {RgbColor(50, 100, 190), RgbColor(160, 180, 220)};
    default: return {RgbColor(200, 200, 200), RgbColor(140, 140, 140)};
  }
}

// Fills the half-open rectangle x in [l, r), y in [t, bottom). Each pixel is clipped on its own,
// so a shape that reaches past an edge is cut off rather than wrapped.
void Box(TBitmap& b, int l, int t, int r, int bottom, uint8_t colour) {
  for (int y = t; y < bottom; ++y)
    for (int x = l; x < r; ++x)
      if (x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) b.Row(y)[x] = colour;
}

// Draws the four one-pixel edges inside the same half-open bounds as Box, so the outline covers
// the outermost rows and columns of a Box with equal bounds.
void Frame(TBitmap& b, int l, int t, int r, int bottom, uint8_t colour) {
  Box(b, l, t, r, t + 1, colour);
  Box(b, l, bottom - 1, r, bottom, colour);
  Box(b, l, t, l + 1, bottom, colour);
  Box(b, r - 1, t, r, bottom, colour);
}

}  // namespace

TBitmap MakeIconImage(int32_t iconIndex, int size, TColor background) {
  // Any size other than 16 is drawn at 32. All coordinates below are in units of u, so both sizes
  // share one drawing.
  const int s = size == 16 ? 16 : 32;
  const int u = s / 16;  // one unit: 1 pixel at 16, 2 at 32
  TBitmap b;
  b.Allocate(s, s, TPixelFormat::kIndexed8);
  const TMarkColours mark = MarkOf(iconIndex);
  b.PaletteSize = kCount;
  // The cut corner and the margins around the shapes are painted with index 0, so they show the
  // caller's background colour.
  b.Palette[kBack] = background;
  b.Palette[kOutline] = RgbColor(64, 64, 64);
  b.Palette[kPaper] = RgbColor(255, 255, 255);
  b.Palette[kFold] = RgbColor(210, 210, 210);
  b.Palette[kFolderBody] = RgbColor(240, 200, 90);
  b.Palette[kFolderDark] = RgbColor(190, 140, 40);
  b.Palette[kMark] = mark.mark;
  b.Palette[kMarkDark] = mark.dark;
  b.Palette[kLine] = RgbColor(170, 170, 170);

  // A folder returns early and gets no type mark.
  if (iconIndex == kIconFolder) {
    Box(b, 1 * u, 3 * u, 7 * u, 5 * u, kFolderDark);     // tab
    Box(b, 1 * u, 5 * u, 15 * u, 14 * u, kFolderBody);   // body
    Frame(b, 1 * u, 5 * u, 15 * u, 14 * u, kFolderDark);
    Box(b, 2 * u, 6 * u, 14 * u, 6 * u + u, kPaper);     // a sheet showing at the top
    return b;
  }
  // A sheet with a dog-ear at the top right.
  const int l = 3 * u, t = 1 * u, r = 13 * u, bottom = 15 * u, ear = 3 * u;
  Box(b, l, t, r, bottom, kPaper);
  Frame(b, l, t, r, bottom, kOutline);
  // At size 16 (l=3, t=1, r=13, ear=3), row 1 is cleared from x=10, row 2 from x=11 and row 3 from
  // x=12. The diagonal pixels (10,1), (11,2) and (12,3) are then drawn, giving a stepped corner.
  for (int i = 0; i < ear; ++i) {
    Box(b, r - ear + i, t, r, t + i + 1, kBack);          // cut the corner
    b.Row(t + i)[r - ear + i] = kOutline;                 // diagonal edge
  }
  // The fold's left edge and bottom edge, meeting the diagonal at the ear's lower right.
  Box(b, r - ear, t, r - ear + 1, t + ear, kOutline);
  Box(b, r - ear, t + ear - 1, r, t + ear, kOutline);
  // Fills each inner row of the ear between its left edge and the diagonal. At size 32 (ear=6,
  // from x=21) the rows get 0, 1, 2 and 3 pixels.
  for (int i = 1; i < ear - 1; ++i) Box(b, r - ear + 1, t + i, r - ear + i, t + i + 1, kFold);

  switch (iconIndex) {
    case kIconText:
    case kIconDocument:
      // Text lines every two units. At size 16 these are rows 5, 7, 9 and 11.
      for (int y = 5 * u; y < 13 * u; y += 2 * u) Box(b, l + 2 * u, y, r - 2 * u, y + u, kLine);
      if (iconIndex == kIconDocument) Box(b, l + 2 * u, 5 * u, l + 5 * u, 8 * u, kMark);
      break;
    case kIconPicture:
      Box(b, l + 2 * u, 6 * u, r - 2 * u, 12 * u, kMarkDark);  // sky
      // Each step up shrinks the row by one pixel on both sides. At 16 the rows run from 11 (x 5
      // to 9) up to 9 (x 7 to 8).
      for (int i = 0; i < 3 * u; ++i)                          // hill
        Box(b, l + 2 * u + i, 12 * u - i - 1, r - 2 * u - i, 12 * u - i, kMark);
      break;
    case kIconAudio:
      Box(b, 8 * u, 5 * u, 9 * u, 11 * u, kMarkDark);   // stem
      Box(b, 9 * u, 5 * u, 11 * u, 6 * u, kMarkDark);   // flag
      Box(b, 6 * u, 10 * u, 9 * u, 12 * u, kMark);      // head
      break;
    case kIconVideo:
      Box(b, l + 2 * u, 6 * u, r - 2 * u, 12 * u, kMark);
      // Film perforations: one-unit squares every two units along the top and bottom rows of the
      // frame.
      for (int x = l + 2 * u; x < r - 2 * u; x += 2 * u) {
        Box(b, x, 6 * u, x + u, 7 * u, kMarkDark);
        Box(b, x, 11 * u, x + u, 12 * u, kMarkDark);
      }
      break;
    case kIconArchive:
      Box(b, 7 * u, t + u, 9 * u, 13 * u, kMark);
      // Zipper teeth: the left half of the strip is darkened on every other unit row.
      for (int y = t + u; y < 13 * u; y += 2 * u) Box(b, 7 * u, y, 8 * u, y + u, kMarkDark);
      break;
    case kIconWebPage:
      Box(b, l + 2 * u, 5 * u, r - 2 * u, 13 * u, kMark);
      Box(b, 8 * u, 5 * u, 8 * u + u, 13 * u, kMarkDark);
      Box(b, l + 2 * u, 9 * u, r - 2 * u, 9 * u + u, kMarkDark);
      break;
    case kIconProgram:
      Box(b, l + 2 * u, 5 * u, r - 2 * u, 12 * u, kMark);
      Box(b, l + 3 * u, 7 * u, r - 3 * u, 11 * u, kMarkDark);
      break;
    default:
      Box(b, l + 3 * u, 7 * u, r - 3 * u, 11 * u, kMark);
  }
  return b;
}

}  // namespace folidex
