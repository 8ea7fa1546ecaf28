// The picture file-type table.
#include "core/file_types.h"

#include <algorithm>
#include <array>

namespace folidex {

namespace {

using F = TPictureFormat;

// Sorted by extension. Icons and metafiles are pictures by name (the search gives
// metafiles the type "Bitmap") but nothing measures them.
constexpr std::array<TPictureType, 41> kSorted = {{
    {"bmp", F::kBmp, true}, {"bw", F::kSgi, true}, {"cel", F::kCel, true},
    {"cut", F::kCut, true}, {"dib", F::kBmp, true}, {"emf", F::kMetafile, false},
    {"eps", F::kEps, true}, {"fax", F::kTiff, true}, {"gif", F::kGif, true},
    {"icb", F::kTarga, true}, {"ico", F::kIcon, false}, {"jfif", F::kJpeg, true},
    {"jpe", F::kJpeg, true}, {"jpeg", F::kJpeg, true}, {"jpg", F::kJpeg, true},
    {"pbm", F::kPnm, true}, {"pcc", F::kPcx, true}, {"pcd", F::kPhotoCd, true},
    {"pcx", F::kPcx, true}, {"pdd", F::kPsd, true}, {"pgm", F::kPnm, true},
    {"pic", F::kCel, true}, {"png", F::kPng, true}, {"pnm", F::kPnm, true},
    {"ppm", F::kPnm, true}, {"psd", F::kPsd, true}, {"psp", F::kPsp, true},
    {"rgb", F::kSgi, true}, {"rgba", F::kSgi, true}, {"rla", F::kRla, true},
    {"rle", F::kBmp, true}, {"rpf", F::kRla, true}, {"scr", F::kPcx, true},
    {"sgi", F::kSgi, true}, {"tga", F::kTarga, true}, {"tif", F::kTiff, true},
    {"tiff", F::kTiff, true}, {"vda", F::kTarga, true}, {"vst", F::kTarga, true},
    {"win", F::kTarga, true}, {"wmf", F::kMetafile, false},
}};

// Checks at compile time that each extension compares strictly below the next one, so a row out of
// order or a duplicate row makes the check fail.
constexpr bool IsSorted() {
  for (size_t i = 1; i < kSorted.size(); ++i)
    if (!(std::string_view(kSorted[i - 1].Extension) < std::string_view(kSorted[i].Extension)))
      return false;
  return true;
}
// The lower_bound in FindPictureType relies on this order, so breaking it stops the build instead
// of making lookups silently miss.
static_assert(IsSorted(), "the picture table must stay sorted for binary search");

}  // namespace

std::span<const TPictureType> PictureTypes() { return kSorted; }

const TPictureType* FindPictureType(std::string_view ext) {
  // Empty extensions find nothing, and anything longer than 8 characters is refused before it
  // could overrun buf, since no table row is that long.
  if (ext.empty() || ext.size() > 8) return nullptr;
  char buf[8];
  for (size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    // Only ASCII A to Z is lowered, by adding 32 ('J' 74 becomes 'j' 106), so "JPG" finds "jpg";
    // other bytes stay as they are.
    buf[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  std::string_view low(buf, ext.size());
  // The comparator is true while a row sorts before low, so lower_bound stops at the first row not
  // less than it; "jpf" lands on "jpg".
  auto it = std::lower_bound(kSorted.begin(), kSorted.end(), low,
                             [](const TPictureType& t, std::string_view x) { return x > t.Extension; });
  // The equality test turns such a near miss into nullptr.
  if (it != kSorted.end() && low == it->Extension) return &*it;
  return nullptr;
}

}  // namespace folidex
