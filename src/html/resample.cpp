// Separable Lanczos-3 resampling: one horizontal pass into a float buffer, then one
// vertical pass, with every output pixel's taps computed once per axis.
#include "html/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace folidex {

double Lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-9) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

namespace {

// The taps of every output position of one axis: first source index, count, and the
// normalised weights laid out one after the other.
struct TAxisTaps {
  std::vector<int> first, count;
  std::vector<size_t> offset;
  std::vector<float> weight;
};

TAxisTaps ComputeTaps(int in, int out) {
  TAxisTaps t;
  t.first.resize(size_t(out));
  t.count.resize(size_t(out));
  t.offset.resize(size_t(out));
  const double scale = double(in) / double(out);
  const double filterScale = std::max(scale, 1.0);
  const double support = 3.0 * filterScale;
  std::vector<double> w;
  for (int i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale - 0.5;
    int lo = int(std::ceil(centre - support));
    int hi = int(std::floor(centre + support));
    lo = std::max(lo, 0);
    hi = std::min(hi, in - 1);
    w.clear();
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double v = Lanczos3((j - centre) / filterScale);
      w.push_back(v);
      sum += v;
    }
    if (w.empty() || std::fabs(sum) < 1e-12) {  // cannot happen for sane sizes; keep nearest
      lo = std::clamp(int(std::lround(centre)), 0, in - 1);
      w.assign(1, 1.0);
      sum = 1.0;
    }
    // Trim zero taps at both ends (the kernel's zeros at whole numbers).
    size_t a = 0, b = w.size();
    while (b - a > 1 && w[a] == 0.0) ++a;
    while (b - a > 1 && w[b - 1] == 0.0) --b;
    t.first[size_t(i)] = lo + int(a);
    t.count[size_t(i)] = int(b - a);
    t.offset[size_t(i)] = t.weight.size();
    for (size_t k = a; k < b; ++k) t.weight.push_back(float(w[k] / sum));
  }
  return t;
}

inline uint8_t ClampByte(float v) {
  const float r = std::nearbyint(v);
  return uint8_t(r <= 0.f ? 0.f : r >= 255.f ? 255.f : r);
}

}  // namespace

bool ResampleLanczos3(const TBitmap& srcAny, int w, int h, TBitmap& out) {
  out.Clear();
  if (srcAny.Empty() || w <= 0 || h <= 0) return false;
  const TBitmap converted =
      srcAny.Format() == TPixelFormat::kRgb24 ? TBitmap() : srcAny.ToRgb24();
  const TBitmap& src = srcAny.Format() == TPixelFormat::kRgb24 ? srcAny : converted;
  if (src.Empty()) return false;
  if (!out.Allocate(w, h, TPixelFormat::kRgb24)) return false;
  const int sw = src.Width(), sh = src.Height();
  const TAxisTaps tx = ComputeTaps(sw, w);
  const TAxisTaps ty = ComputeTaps(sh, h);

  // Only the source rows some output row reads are filtered horizontally.
  const int rowLo = ty.first.front();
  int rowHi = 0;
  for (int i = 0; i < h; ++i) rowHi = std::max(rowHi, ty.first[size_t(i)] + ty.count[size_t(i)]);
  std::vector<float> mid(size_t(rowHi - rowLo) * size_t(w) * 3);
  for (int y = rowLo; y < rowHi; ++y) {
    const uint8_t* s = src.Row(y);
    float* m = mid.data() + size_t(y - rowLo) * size_t(w) * 3;
    for (int x = 0; x < w; ++x) {
      const float* wt = tx.weight.data() + tx.offset[size_t(x)];
      const uint8_t* p = s + size_t(tx.first[size_t(x)]) * 3;
      float r = 0, g = 0, b = 0;
      for (int k = 0, n = tx.count[size_t(x)]; k < n; ++k, p += 3) {
        r += wt[k] * p[0];
        g += wt[k] * p[1];
        b += wt[k] * p[2];
      }
      m[3 * x] = r;
      m[3 * x + 1] = g;
      m[3 * x + 2] = b;
    }
  }
  std::vector<float> acc(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    std::fill(acc.begin(), acc.end(), 0.f);
    const float* wt = ty.weight.data() + ty.offset[size_t(y)];
    for (int k = 0, n = ty.count[size_t(y)]; k < n; ++k) {
      const float* m = mid.data() + size_t(ty.first[size_t(y)] + k - rowLo) * size_t(w) * 3;
      const float f = wt[k];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += f * m[i];
    }
    uint8_t* d = out.Row(y);
    for (size_t i = 0; i < acc.size(); ++i) d[i] = ClampByte(acc[i]);
  }
  return true;
}

}  // namespace folidex
