// The thumbnail painter's raster layer.
#include "html/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace folidex {

namespace {

// Returns the palette entry with the smallest squared RGB distance to c. Ties go to the lowest
// index, and an exact match stops the search. With PaletteSize 0, entry 0 is still tried, so an
// empty palette gives index 0. Example: with palette {black, white} and c = (200,200,200), black
// gives 120000 and white gives 9075, so the result is 1.
int NearestPaletteIndex(const TBitmap& bmp, TColor c) {
  int best = 0;
  // -1 means no candidate yet, so the first entry tried always becomes the best.
  long bestDist = -1;
  const int n = std::max(bmp.PaletteSize, 1);
  for (int i = 0; i < n; ++i) {
    const TColor p = bmp.Palette[size_t(i)];
    const long dr = long(RedOf(p)) - RedOf(c), dg = long(GreenOf(p)) - GreenOf(c),
               db = long(BlueOf(p)) - BlueOf(c);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = i;
      if (d == 0) break;
    }
  }
  return best;
}

// Clips the span [a, b) to [0, limit).
void ClipSpan(int& a, int& b, int limit) {
  // After clipping, a may be at or past b; callers test for that and treat it as an empty span.
  a = std::max(a, 0);
  b = std::min(b, limit);
}

}  // namespace

bool TBitmap::Allocate(int w, int h, TPixelFormat f) {
  // Clearing first means a refused size leaves the bitmap empty, not holding its old dimensions;
  // Palette and PaletteSize are left as they were.
  Clear();
  // The product is taken in 64 bits, so a large w and h cannot overflow before the limit is
  // checked.
  if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) > kMaxBitmapPixels) return false;
  format_ = f;
  width_ = w;
  height_ = h;
  // Stride() reads the new width and format, so both must be set before this line.
  data_.assign(Stride() * size_t(h), 0);
  return true;
}

void TBitmap::Clear() {
  width_ = height_ = 0;
  data_.clear();
  // Releases the buffer itself; the format and the palette are kept.
  data_.shrink_to_fit();
}

TColor TBitmap::Pixel(int x, int y) const {
  // There is no bounds check; an indexed pixel is one byte, looked up in Palette.
  const uint8_t* p = Row(y) + size_t(x) * size_t(BytesPerPixel());
  if (format_ == TPixelFormat::kRgb24) return RgbColor(p[0], p[1], p[2]);
  return Palette[p[0]];
}

TBitmap TBitmap::ToRgb24() const {
  if (format_ == TPixelFormat::kRgb24) return *this;
  TBitmap out;
  if (!out.Allocate(width_, height_, TPixelFormat::kRgb24)) return out;
  const uint8_t* s = data_.data();
  uint8_t* d = out.data_.data();
  // An indexed bitmap has one byte a pixel and no row padding, so its pixels are walked as one
  // flat run of width x height indices.
  for (size_t i = 0, n = size_t(width_) * size_t(height_); i < n; ++i, d += 3) {
    const TColor c = Palette[s[i]];
    d[0] = RedOf(c);
    d[1] = GreenOf(c);
    d[2] = BlueOf(c);
  }
  return out;
}

void TBitmap::Crop(int w, int h) {
  w = std::clamp(w, 0, width_);
  h = std::clamp(h, 0, height_);
  // An unchanged size returns early and leaves the data untouched.
  if (w == width_ && h == height_) return;
  if (w == 0 || h == 0) {
    Clear();
    return;
  }
  const size_t bpp = size_t(BytesPerPixel());
  const size_t newStride = size_t(w) * bpp;
  // Each row moves down to its packed place, top row first. A target never starts after its
  // source, so rows not yet moved are never overwritten. A row's target and source can overlap, so
  // memmove is needed.
  for (int y = 0; y < h; ++y)
    std::memmove(data_.data() + size_t(y) * newStride, Row(y), newStride);
  // The width is updated only after the loop, because Row(y) inside the loop must still use the
  // old stride.
  width_ = w;
  height_ = h;
  data_.resize(newStride * size_t(h));
}

void FillRect(TBitmap& bmp, TRect r, TColor c) {
  // Clipping comes first. Example: r = {-5, 0, 10, 4} on an 8-wide bitmap fills columns 0 to 7,
  // and a rectangle wholly outside writes nothing.
  ClipSpan(r.Left, r.Right, bmp.Width());
  ClipSpan(r.Top, r.Bottom, bmp.Height());
  if (r.Left >= r.Right || r.Top >= r.Bottom) return;
  if (bmp.Format() == TPixelFormat::kIndexed8) {
    // One nearest-palette lookup serves the whole rectangle, and each row is then a single memset.
    const uint8_t idx = uint8_t(NearestPaletteIndex(bmp, c));
    for (int y = r.Top; y < r.Bottom; ++y)
      std::memset(bmp.Row(y) + r.Left, idx, size_t(r.Right - r.Left));
    return;
  }
  const uint8_t rgb[3] = {RedOf(c), GreenOf(c), BlueOf(c)};
  // Only the first row is filled pixel by pixel; each later row copies it as one block.
  uint8_t* first = bmp.Row(r.Top) + size_t(r.Left) * 3;
  for (int x = 0; x < r.Right - r.Left; ++x) std::memcpy(first + size_t(x) * 3, rgb, 3);
  const size_t bytes = size_t(r.Right - r.Left) * 3;
  for (int y = r.Top + 1; y < r.Bottom; ++y)
    std::memcpy(bmp.Row(y) + size_t(r.Left) * 3, first, bytes);
}

void DrawLine(TBitmap& bmp, int x0, int y0, int x1, int y1, TColor c) {
  if (bmp.Empty()) return;
  const bool indexed = bmp.Format() == TPixelFormat::kIndexed8;
  // The colour is resolved once, not once per pixel.
  const uint8_t idx = indexed ? uint8_t(NearestPaletteIndex(bmp, c)) : 0;
  auto plot = [&](int x, int y) {
    // Each point is clipped on its own, so a line that lies partly outside still draws its inside
    // part.
    if (x < 0 || y < 0 || x >= bmp.Width() || y >= bmp.Height()) return;
    uint8_t* p = bmp.Row(y) + size_t(x) * size_t(bmp.BytesPerPixel());
    if (indexed) {
      *p = idx;
    } else {
      p[0] = RedOf(c);
      p[1] = GreenOf(c);
      p[2] = BlueOf(c);
    }
  };
  // Bresenham; the end point itself is left out.
  const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  // err holds dx plus dy, where dy is negative; comparing 2*err with each of them decides whether
  // x, y or both step. Example: (0,0) to (3,1) plots (0,0), (1,0) and (2,1).
  int err = dx + dy;
  int x = x0, y = y0;
  // Equal start and end points plot nothing.
  while (x != x1 || y != y1) {
    plot(x, y);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void DrawBitmap(TBitmap& dst, int x, int y, const TBitmap& src) {
  if (dst.Empty() || src.Empty()) return;
  // x0 - x is the source column of the first visible pixel. Example: x = -3, src 10 wide, dst 8
  // wide gives target columns 0 to 6 from source columns 3 to 9.
  int x0 = x, x1 = x + src.Width(), y0 = y, y1 = y + src.Height();
  ClipSpan(x0, x1, dst.Width());
  ClipSpan(y0, y1, dst.Height());
  if (x0 >= x1 || y0 >= y1) return;
  const int n = x1 - x0;
  for (int ty = y0; ty < y1; ++ty) {
    const uint8_t* s = src.Row(ty - y) + size_t(x0 - x) * size_t(src.BytesPerPixel());
    uint8_t* d = dst.Row(ty) + size_t(x0) * size_t(dst.BytesPerPixel());
    if (dst.Format() == src.Format()) {
      std::memcpy(d, s, size_t(n) * size_t(src.BytesPerPixel()));
    } else if (dst.Format() == TPixelFormat::kRgb24) {
      for (int i = 0; i < n; ++i, d += 3) {
        const TColor c = src.Palette[s[i]];
        d[0] = RedOf(c);
        d[1] = GreenOf(c);
        d[2] = BlueOf(c);
      }
    } else {
      // A 24-bit source drawn on an indexed target needs one nearest-palette lookup per pixel.
      for (int i = 0; i < n; ++i, s += 3)
        d[i] = uint8_t(NearestPaletteIndex(dst, RgbColor(s[0], s[1], s[2])));
    }
  }
}

void StretchDraw(TBitmap& dst, TRect r, const TBitmap& src) {
  const int w = r.Width(), h = r.Height();
  if (dst.Empty() || src.Empty() || w <= 0 || h <= 0) return;
  int x0 = r.Left, x1 = r.Right, y0 = r.Top, y1 = r.Bottom;
  ClipSpan(x0, x1, dst.Width());
  ClipSpan(y0, y1, dst.Height());
  if (x0 >= x1 || y0 >= y1) return;
  // Source column of every target column, taken once.
  std::vector<int> col(size_t(x1 - x0));
  for (int x = x0; x < x1; ++x)
    col[size_t(x - x0)] = int((int64_t(x - r.Left) * src.Width()) / w);
  // Which of the four copy cases applies is decided once, outside the row loop.
  const bool same = dst.Format() == src.Format();
  const bool expand = !same && dst.Format() == TPixelFormat::kRgb24;
  for (int y = y0; y < y1; ++y) {
    // Rows are mapped the same way as the columns.
    const int sy = int((int64_t(y - r.Top) * src.Height()) / h);
    const uint8_t* s = src.Row(sy);
    uint8_t* d = dst.Row(y) + size_t(x0) * size_t(dst.BytesPerPixel());
    if (same && src.Format() == TPixelFormat::kRgb24) {
      for (int c : col) {
        std::memcpy(d, s + size_t(c) * 3, 3);
        d += 3;
      }
    } else if (same) {
      for (int c : col) *d++ = s[c];
    } else if (expand) {
      for (int c : col) {
        const TColor v = src.Palette[s[c]];
        d[0] = RedOf(v);
        d[1] = GreenOf(v);
        d[2] = BlueOf(v);
        d += 3;
      }
    } else {
      for (int c : col) {
        const uint8_t* p = s + size_t(c) * 3;
        *d++ = uint8_t(NearestPaletteIndex(dst, RgbColor(p[0], p[1], p[2])));
      }
    }
  }
}

}  // namespace folidex
