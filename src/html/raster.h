// The thumbnail painter's raster layer: 8-bit palette and 24-bit bitmaps, filling,
// frame lines, drawing a bitmap at a point and fast nearest-neighbour stretching.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace folidex {

/// A colour value as the settings store it: red in the lowest byte, then green, then blue.
using TColor = uint32_t;

constexpr TColor RgbColor(uint8_t r, uint8_t g, uint8_t b) {
  return TColor(r) | (TColor(g) << 8) | (TColor(b) << 16);
}
constexpr uint8_t RedOf(TColor c) { return uint8_t(c & 0xff); }
constexpr uint8_t GreenOf(TColor c) { return uint8_t((c >> 8) & 0xff); }
constexpr uint8_t BlueOf(TColor c) { return uint8_t((c >> 16) & 0xff); }

/// Left, Top, Right, Bottom in pixels; Right and Bottom lie one past the last pixel.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

enum class TPixelFormat : uint8_t {
  kIndexed8,  ///< one palette index a pixel
  kRgb24,     ///< three bytes a pixel: red, green, blue
};

/// Largest bitmap the thumbnail code allocates, in pixels (about 200 MB at 24 bits).
/// Pictures whose decoded size would be larger are refused as corrupt.
inline constexpr uint64_t kMaxBitmapPixels = uint64_t(64) << 20;

/// A bitmap whose rows lie one after the other without padding. Empty (0 x 0) after
/// construction; a failed Allocate leaves it empty.
class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(TBitmap&&) noexcept = default;
  TBitmap& operator=(TBitmap&&) noexcept = default;
  TBitmap(const TBitmap&) = default;
  TBitmap& operator=(const TBitmap&) = default;

  /// Makes a w x h bitmap of format f, every byte zero (black, or palette index 0).
  /// Returns false and leaves the bitmap empty when a side is not positive or the
  /// pixel count exceeds kMaxBitmapPixels.
  bool Allocate(int w, int h, TPixelFormat f);
  void Clear();

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  TPixelFormat Format() const { return format_; }
  int BytesPerPixel() const { return format_ == TPixelFormat::kRgb24 ? 3 : 1; }
  size_t Stride() const { return size_t(width_) * size_t(BytesPerPixel()); }
  uint8_t* Row(int y) { return data_.data() + size_t(y) * Stride(); }
  const uint8_t* Row(int y) const { return data_.data() + size_t(y) * Stride(); }
  uint8_t* Data() { return data_.data(); }
  const uint8_t* Data() const { return data_.data(); }

  /// The colour of pixel (x, y); x and y must lie inside.
  TColor Pixel(int x, int y) const;
  /// Palette of an indexed bitmap (entries past PaletteSize are black).
  std::array<TColor, 256> Palette{};
  int PaletteSize = 0;

  /// A 24-bit copy (itself when already 24-bit).
  TBitmap ToRgb24() const;
  /// Keeps the top-left w x h pixels (clipped to the bitmap).
  void Crop(int w, int h);

 private:
  int width_ = 0, height_ = 0;
  TPixelFormat format_ = TPixelFormat::kRgb24;
  std::vector<uint8_t> data_;
};

/// Fills r (clipped to the bitmap) with colour c. A 24-bit target is expected; on an
/// indexed bitmap the nearest palette entry is used.
void FillRect(TBitmap& bmp, TRect r, TColor c);

/// A single-pixel line from (x0, y0) to just before (x1, y1), clipped to the bitmap.
void DrawLine(TBitmap& bmp, int x0, int y0, int x1, int y1, TColor c);

/// Copies src unscaled with its top-left corner at (x, y) of dst, clipped to dst.
/// dst must be 24-bit or of src's format with the same palette.
void DrawBitmap(TBitmap& dst, int x, int y, const TBitmap& src);

/// Stretches src into r of dst by nearest neighbour, clipped to dst.
void StretchDraw(TBitmap& dst, TRect r, const TBitmap& src);

}  // namespace folidex
