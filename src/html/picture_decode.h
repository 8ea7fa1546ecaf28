// Decoding pictures for thumbnails. The format is told by the file's content, never by
// its name: JPEG, BMP (also RLE and DIB files), PNG, GIF and TIFF through their
// libraries; portable any-maps (PBM, PGM, PPM), Targa, PCX, SGI, the merged picture of
// PSD and PSB files, Windows icons and cursors and Autodesk Animator cels by small
// decoders of our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "html/raster.h"

namespace folidex {

enum class TPictureFormat { kUnknown, kJpeg, kBmp, kPng, kGif, kTiff, kPnm, kTga, kPcx, kSgi, kPsd,
                            kIco, kCel };

/// The format whose signature head (the file's first bytes, n of them) carries.
/// Targa has no signature and PCX a weak one: they are recognised by a plausible header.
TPictureFormat SniffPictureFormat(const uint8_t* head, size_t n);

struct TDecodeOptions {
  int jpegScaleDenom = 1;  ///< JPEG only: 1, 2, 4 or 8
  bool jpegFast = false;   ///< JPEG only: fast integer DCT and plain upsampling
  bool jpegGrey = false;   ///< JPEG only: decode the luminance alone
  TColor matte = 0;        ///< transparent pixels are laid over this colour
  /// The size the picture will be reduced to (0: none). PNG (not interlaced), PSD, TIFF,
  /// BMP (not run-length coded), PCX and SGI pictures of more than
  /// kBoxReduceAbove pixels are then averaged down by whole factors while they are read,
  /// to about four times that size on each axis, and never held at full size.
  int fitWidth = 0, fitHeight = 0;
};

/// Largest picture file an own decoder reads whole (libraries read as they go).
inline constexpr uint64_t kMaxPictureFileBytes = uint64_t(512) << 20;

/// Decodes the first image of the picture file at path into a 24-bit bitmap (reduced as
/// TDecodeOptions::fitWidth says). Returns
/// false (out empty) when the file cannot be opened, its format is unknown, its data
/// is broken beyond use, or the decoded size would exceed kMaxBitmapPixels. A file that
/// ends early keeps what was decoded (the rest stays black), as the libraries do.
/// Never writes to standard error.
bool DecodePicture(const std::string& path, const TDecodeOptions& options, TBitmap& out);

/// The size the JPEG at path has at full scale, read from its frame header by the
/// JPEG library; false when the file is no readable JPEG.
bool ReadJpegSize(const std::string& path, int& width, int& height);

}  // namespace folidex
