// Separable Lanczos-3 resampling: for each output row a vertical pass into one row of
// floats, then a horizontal pass out of it, with every output pixel's taps computed once
// per axis.
#include "html/resample.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// acc[i] (+)= the weighted sum of n source rows, over one whole row at a time: the inner
// loops run over contiguous bytes and floats, which the compiler turns into vector code.
// Up to four rows go into one pass over acc to keep its loads and stores few.
void SumRows(const TBitmap& src, int first, int n, const float* wt, size_t len, float* acc) {
  int k = 0;
  for (bool initial = true; k < n; initial = false) {
    const int take = std::min(4, n - k);
    const uint8_t* s0 = src.Row(first + k);
    const uint8_t* s1 = take > 1 ? src.Row(first + k + 1) : s0;
    const uint8_t* s2 = take > 2 ? src.Row(first + k + 2) : s0;
    const uint8_t* s3 = take > 3 ? src.Row(first + k + 3) : s0;
    const float f0 = wt[k], f1 = take > 1 ? wt[k + 1] : 0.f, f2 = take > 2 ? wt[k + 2] : 0.f,
                f3 = take > 3 ? wt[k + 3] : 0.f;
    if (initial)
      for (size_t i = 0; i < len; ++i)
        acc[i] = f0 * float(s0[i]) + f1 * float(s1[i]) + f2 * float(s2[i]) + f3 * float(s3[i]);
    else
      for (size_t i = 0; i < len; ++i)
        acc[i] += f0 * float(s0[i]) + f1 * float(s1[i]) + f2 * float(s2[i]) + f3 * float(s3[i]);
    k += take;
  }
}

// Averages boxes of fx x fy pixels of a 24-bit bitmap (the last box of a row or column
// may be narrower).
TBitmap BoxReduce(const TBitmap& src, int fx, int fy) {
  TBitmap out;
  const int sw = src.Width(), sh = src.Height();
  const int w = (sw + fx - 1) / fx, h = (sh + fy - 1) / fy;
  if (!out.Allocate(w, h, TPixelFormat::kRgb24)) return out;
  std::vector<uint32_t> sum(size_t(w) * 3);
  for (int y = 0; y < h; ++y) {
    std::fill(sum.begin(), sum.end(), 0);
    const int y0 = y * fy, y1 = std::min(sh, y0 + fy);
    for (int sy = y0; sy < y1; ++sy) {
      const uint8_t* s = src.Row(sy);
      for (int sx = 0; sx < sw; ++sx, s += 3) {
        uint32_t* a = &sum[size_t(sx / fx) * 3];
        a[0] += s[0];
        a[1] += s[1];
        a[2] += s[2];
      }
    }
    uint8_t* d = out.Row(y);
    for (int x = 0; x < w; ++x, d += 3) {
      const uint32_t n = uint32_t(std::min(sw, (x + 1) * fx) - x * fx) * uint32_t(y1 - y0);
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((sum[size_t(x) * 3 + size_t(c)] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace

bool ResampleLanczos3(const TBitmap& srcAny, int w, int h, TBitmap& out) {
  out.Clear();
  if (srcAny.Empty() || w <= 0 || h <= 0) return false;
  TBitmap converted = srcAny.Format() == TPixelFormat::kRgb24 ? TBitmap() : srcAny.ToRgb24();
  const TBitmap* srcp = srcAny.Format() == TPixelFormat::kRgb24 ? &srcAny : &converted;
  if (srcp->Empty()) return false;
  // The filter's work is about 18 x source width x (source height + target height)
  // multiply-adds, and it keeps about six taps per source pixel of each axis. A big
  // picture reduced far (a hostile 1 x 67,108,864 one, or one of 60 megapixels for a
  // thumbnail) is first averaged down by whole factors to about four times the target
  // on each axis: every axis of a picture of more than kBoxReduceAbove pixels, and any
  // axis longer than kMaxFilterSide; in any case to no more than kMaxResampleSide a
  // side. Photographs, and JPEGs decoded at a reduced scale, go to the filter as they are.
  const int sw0 = srcp->Width(), sh0 = srcp->Height();
  const bool big = uint64_t(sw0) * uint64_t(sh0) > kBoxReduceAbove;
  auto factor = [big](int in, int target) {
    const int f = big || in > kMaxFilterSide ? std::max(1, in / (4 * target)) : 1;
    return std::max(f, (in + kMaxResampleSide - 1) / kMaxResampleSide);
  };
  const int fx = factor(sw0, w), fy = factor(sh0, h);
  if (fx > 1 || fy > 1) {
    TBitmap reduced = BoxReduce(*srcp, fx, fy);
    if (reduced.Empty()) return false;
    converted = std::move(reduced);
    srcp = &converted;
  }
  const TBitmap& src = *srcp;
  if (!out.Allocate(w, h, TPixelFormat::kRgb24)) return false;
  const int sw = src.Width(), sh = src.Height();
  const TAxisTaps tx = ComputeTaps(sw, w);
  const TAxisTaps ty = ComputeTaps(sh, h);

  // Vertical pass first, one output row at a time, into a single row of floats the width
  // of the source; then the horizontal pass reads that row. When reducing, the vertical
  // pass carries nearly all the work, over contiguous memory; the horizontal one only
  // sees the few output rows.
  const size_t len = size_t(sw) * 3;
  std::vector<float> row(len);
  for (int y = 0; y < h; ++y) {
    SumRows(src, ty.first[size_t(y)], ty.count[size_t(y)], ty.weight.data() + ty.offset[size_t(y)],
            len, row.data());
    uint8_t* d = out.Row(y);
    for (int x = 0; x < w; ++x, d += 3) {
      const float* wt = tx.weight.data() + tx.offset[size_t(x)];
      const float* p = row.data() + size_t(tx.first[size_t(x)]) * 3;
      float r = 0, g = 0, b = 0;
      for (int k = 0, n = tx.count[size_t(x)]; k < n; ++k, p += 3) {
        r += wt[k] * p[0];
        g += wt[k] * p[1];
        b += wt[k] * p[2];
      }
      d[0] = ClampByte(r);
      d[1] = ClampByte(g);
      d[2] = ClampByte(b);
    }
  }
  return true;
}

}  // namespace folidex
