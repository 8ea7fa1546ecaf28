// High-quality picture reduction for thumbnails: a separable Lanczos filter of three lobes.
#pragma once

#include "html/raster.h"

namespace folidex {

/// The Lanczos-3 kernel: sinc(x) * sinc(x / 3) for |x| < 3, else 0.
double Lanczos3(double x);

/// Resamples src (any format) to w x h with a Lanczos-3 filter (radius 3, widened by
/// the reduction factor when reducing), into a new 24-bit bitmap. Output pixel i of an
/// axis is centred on source position (i + 0.5) * in / out - 0.5; taps that fall outside
/// the picture are dropped and the rest renormalised. Returns false (out empty) when
/// src is empty or w x h cannot be allocated.
bool ResampleLanczos3(const TBitmap& src, int w, int h, TBitmap& out);

}  // namespace folidex
