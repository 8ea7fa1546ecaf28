// Encoding thumbnails as JPEG, PNG (8-bit palette or 24-bit) and GIF, into memory, so
// that a thumbnail file is written whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "html/raster.h"

namespace folidex {

struct TJpegSaveOptions {
  int quality = 80;          ///< 0 to 100
  bool progressive = false;
  bool grey = false;         ///< one luminance channel
  std::string_view comment;  ///< written as a comment segment when not empty
};

struct TGifSaveOptions {
  bool interlaced = false;
  bool transparent = false;
  TColor transparentColor = 0;  ///< the colour that becomes transparent
  std::string_view comment;     ///< written as a comment extension when not empty
};

/// Reduces bmp to at most maxColours colours (2 to 256) by median cut over its
/// distinct colours weighted by their pixel counts; a picture with no more colours
/// keeps them exactly. When reserved is given, that colour gets a palette entry of its
/// own which exactly the pixels of that colour use, and the other pixels are reduced to
/// maxColours - 1 colours. The result is an indexed bitmap whose palette is in a fixed
/// order (the same picture always gives the same file). Empty when bmp is empty.
TBitmap QuantizeColours(const TBitmap& bmp, int maxColours, const TColor* reserved = nullptr);
/// The palette index of colour c in an indexed bitmap made by QuantizeColours, or -1.
int PaletteIndexOf(const TBitmap& indexed, TColor c);

/// Encodes bmp as a baseline or progressive JPEG. False on an encoder failure.
bool EncodeJpeg(const TBitmap& bmp, const TJpegSaveOptions& options, std::string& bytes);
/// Encodes bmp as a PNG: 8 bits per pixel with a palette (the colours reduced to 256
/// as QuantizeColours does) when palette8, else 24 bits per pixel; a comment that is
/// not empty becomes a "Software" text chunk ahead of the pixels. False on failure.
bool EncodePng(const TBitmap& bmp, bool palette8, std::string& bytes,
               std::string_view comment = {});
/// Encodes bmp as a GIF89a of at most 256 colours, interlaced and with a transparent
/// colour as the options say. False on failure.
bool EncodeGif(const TBitmap& bmp, const TGifSaveOptions& options, std::string& bytes);

}  // namespace folidex
