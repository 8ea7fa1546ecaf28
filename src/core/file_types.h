// The one table of picture file types: which extensions are pictures, their format,
// and whether the program's own header readers measure them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace folidex {

/// Picture formats the program knows by extension.
enum class TPictureFormat : uint8_t {
  kNone,
  kBmp,
  kJpeg,
  kTarga,
  kTiff,
  kEps,
  kPcx,
  kRla,
  kSgi,
  kPsd,
  kPnm,
  kCel,
  kPhotoCd,
  kGif,
  kCut,
  kPsp,
  kPng,
  kIcon,
  kMetafile,
};

/// One row of the table: extension (lower case, no dot), its format, and whether the
/// header readers measure width, height and colour depth of files of that format.
struct TPictureType {
  const char* Extension;
  TPictureFormat Format;
  bool Measured;
};

/// Every picture extension, sorted by extension.
std::span<const TPictureType> PictureTypes();
/// The row of ext (without the dot, any letter case), or nullptr.
const TPictureType* FindPictureType(std::string_view ext);

}  // namespace folidex
