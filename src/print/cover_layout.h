// The printed cover of a catalogue: a jewel-case inlay (two spine strips, the back face
// with the listing in columns) and the front cover, laid out as rectangles and texts in
// units of 0.1 mm. No drawing here: the window's painter turns the layout into a preview,
// a printed page, an SVG or a PDF.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace folidex {

struct Catalogue;
struct GeneralSettings;

/// The fonts of a cover, in the order of GeneralSettings::PrintFonts, and the credit
/// line's own font.
enum class CoverFontRole : uint8_t { Headlines, Text, Title, Info, Label1, Label2, Credit };
inline constexpr int kCoverFontCount = 7;

/// A font as the cover uses it: its height (the character height) in 0.1 mm units.
struct CoverFontStyle {
  std::string Name;
  int Height = 1;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  uint32_t Color = 0;  ///< 0xRRGGBB
};

/// A rectangle in 0.1 mm units: left, top, right, bottom.
struct CoverRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const CoverRect&) const = default;
};

/// One text of the cover. (X, Y) is the top left corner of the text's first character
/// cell; a rotated text runs downwards (turned 90 degrees clockwise), so its cell lies to
/// the left of X. A clipped text is cut at the edges of Clip.
struct CoverText {
  std::string Text;
  CoverFontRole Font = CoverFontRole::Text;
  int X = 0, Y = 0;
  bool Rotated = false;
  bool Clipped = false;
  CoverRect Clip;
};

/// The whole cover on one page.
struct CoverLayout {
  int PageWidth = 0, PageHeight = 0;  ///< the page in units (millimetres x 10)
  int A = 0, T = 0;                   ///< offsets of the cover on the page
  /// The page cannot hold the whole cover; the offsets were kept at 0 instead of going
  /// negative, so the cover starts at the page's top left and runs over its edges.
  bool PageTooSmall = false;
  CoverFontStyle Fonts[kCoverFontCount];
  CoverRect Areas[4];  ///< left spine, back face, right spine, front cover
  std::vector<CoverText> Texts;
  std::string Headline;
  size_t ListedEntries = 0;  ///< entries of the back listing that were written
  bool ListCut = false;      ///< the listing ended with "..." before its last entry

  const CoverFontStyle& FontOf(const CoverText& t) const { return Fonts[static_cast<int>(t.Font)]; }
};

/// Where the preview shows the page inside a window's client area.
struct CoverPagePlace {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible() const { return Width > 0 && Height > 0; }
};

/// Fits a page of the proportions widthOverHeight into a client area of clientWidth x
/// clientHeight with room for the tool bar above it: the whole height when the area is
/// wider than the page, else the whole width, centred; every value rounded half to
/// even. A client area too small for any page gives an empty place.
CoverPagePlace FitPageInto(int clientWidth, int clientHeight, double widthOverHeight);

/// Whether path ends in an extension the cover is written in: ".pdf" or ".svg", any case.
bool IsCoverFileName(const std::string& path);

/// The outer edge of the cover relative to (A, T): the front cover's right and bottom.
inline constexpr int kCoverWidth = 2710;
inline constexpr int kCoverHeight = 1200;

/// A font's height in units for a size in points: trunc(points x 3.7606), at least 1.
int CoverFontHeight(int points);
/// Rounds to the nearest integer, halves to the even neighbour.
int RoundHalfEven(double v);

/// Lays out the cover of cat with the headline and the cover settings of general
/// (columns, space, the three information lines, the six fonts, the size format) on a
/// page of pageWidthMm x pageHeightMm; now gives the date and time lines (the user's
/// short date and long time). The back listing walks the catalogue only as far as it
/// fits, so a catalogue of any size is laid out in the same short time.
CoverLayout LayoutCover(const Catalogue& cat, const std::string& headline,
                        const GeneralSettings& general, int pageWidthMm, int pageHeightMm,
                        std::time_t now);

}  // namespace folidex
