// High-quality picture reduction for thumbnails: a separable Lanczos filter of three lobes.
#pragma once

#include <cstdint>

#include "html/raster.h"

namespace folidex {

/// The Lanczos-3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
double Lanczos3(double x);

/// Longest side the filter takes as it is; a longer one is first averaged down by a whole
/// factor (a box filter), which bounds the filter's memory.
inline constexpr int kMaxResampleSide = 1 << 16;
/// A longer side is first averaged down to about four times the target, when it is
/// reduced more than that.
inline constexpr int kMaxFilterSide = 16384;
/// Pictures of more pixels are first averaged down by whole factors to about four times
/// the target size on each axis, which bounds the filter's work.
inline constexpr uint64_t kBoxReduceAbove = uint64_t(16) << 20;

/// Resamples src (any format) to w x h with a Lanczos-3 filter (radius 3, widened by
/// the reduction factor when reducing), into a new 24-bit bitmap. Output pixel i of an
/// axis is centred on source position (i + 0.5) * in / out - 0.5; taps that fall outside
/// the picture are dropped and the rest renormalised. Very large or very long sources are
/// first averaged down (see kMaxResampleSide, kMaxFilterSide and kBoxReduceAbove). Returns false (out empty) when
/// src is empty or w x h cannot be allocated.
bool ResampleLanczos3(const TBitmap& src, int w, int h, TBitmap& out);

}  // namespace folidex
