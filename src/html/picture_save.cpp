// Thumbnail encoders: JPEG through libjpeg, PNG through libpng, GIF through giflib,
// with a median-cut colour reducer for palette files.
#include "html/picture_save.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <jpeglib.h>

namespace folidex {

namespace {

// One distinct colour and the number of pixels that carry it; the median cut weights boxes and
// palette averages by count.
struct TColourCount {
  uint32_t rgb;  // r | g << 8 | b << 16
  uint32_t count;
};

// Takes byte c of a packed colour (0 the lowest), so the three channels are read the same way for
// every axis.
inline int Channel(uint32_t rgb, int c) { return int((rgb >> (8 * c)) & 0xff); }

// Median cut over distinct colours; returns at most maxColours palette entries.
std::vector<TColor> MedianCut(std::vector<TColourCount> colours, int maxColours) {
  // A box is a half-open index range into colours; splitting re-sorts only that range, so boxes
  // stay disjoint and together cover the whole vector.
  struct Box {
    size_t begin, end;
  };
  std::vector<Box> boxes{{0, colours.size()}};
  // Returns the width (hi minus lo) of the box's widest channel and sets axis to it; ties keep the
  // lower channel.
  auto range = [&](const Box& b, int& axis) {
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (size_t i = b.begin; i < b.end; ++i)
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], Channel(colours[i].rgb, c));
        hi[c] = std::max(hi[c], Channel(colours[i].rgb, c));
      }
    axis = 0;
    for (int c = 1; c < 3; ++c)
      if (hi[c] - lo[c] > hi[axis] - lo[axis]) axis = c;
    return hi[axis] - lo[axis];
  };
  // Each pass turns one box into two, so the loop ends with maxColours boxes or earlier when no
  // box can be split.
  while (int(boxes.size()) < maxColours) {
    // Split the box whose widest channel, weighted by its pixel count, is largest.
    int best = -1, bestAxis = 0;
    double bestScore = 0;
    for (size_t k = 0; k < boxes.size(); ++k) {
      // A box of one colour cannot be split, and a box whose range is zero (r > 0 fails) is never
      // chosen either.
      if (boxes[k].end - boxes[k].begin < 2) continue;
      int axis;
      const int r = range(boxes[k], axis);
      uint64_t pixels = 0;
      for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) pixels += colours[i].count;
      // Score is widest range times pixels, so a wide but rare box can lose to a narrower common
      // one: range 40 with 10 pixels scores 400, range 10 with 100 pixels scores 1000.
      const double score = double(r) * double(pixels);
      if (r > 0 && score > bestScore) {
        bestScore = score;
        best = int(k);
        bestAxis = axis;
      }
    }
    // Every box is a single colour or flat, so further splits would give duplicate entries.
    if (best < 0) break;
    Box b = boxes[size_t(best)];
    // Ties on the axis are broken by the packed value, so equal input gives the same order and the
    // same palette on every run.
    std::sort(colours.begin() + long(b.begin), colours.begin() + long(b.end),
              [&](const TColourCount& x, const TColourCount& y) {
                const int cx = Channel(x.rgb, bestAxis), cy = Channel(y.rgb, bestAxis);
                return cx != cy ? cx < cy : x.rgb < y.rgb;
              });
    uint64_t total = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += colours[i].count;
    uint64_t acc = 0;
    // The cut is the first index where the running count reaches half the box's pixels, kept
    // between begin + 1 and end - 1 so both halves are non-empty. Counts 1, 1, 6 (total 8) give
    // cut at begin + 2; counts 6, 1, 1 give cut at begin + 1.
    size_t cut = b.begin + 1;
    for (size_t i = b.begin; i < b.end - 1; ++i) {
      acc += colours[i].count;
      cut = i + 1;
      if (acc * 2 >= total) break;
    }
    boxes[size_t(best)] = {b.begin, cut};
    boxes.push_back({cut, b.end});
  }
  std::vector<TColor> palette;
  for (const Box& b : boxes) {
    // Each entry is the pixel-weighted mean of its box, rounded to nearest by adding n / 2 before
    // dividing.
    uint64_t sum[3] = {0, 0, 0}, n = 0;
    for (size_t i = b.begin; i < b.end; ++i) {
      for (int c = 0; c < 3; ++c) sum[c] += uint64_t(Channel(colours[i].rgb, c)) * colours[i].count;
      n += colours[i].count;
    }
    if (n == 0) continue;
    palette.push_back(RgbColor(uint8_t((sum[0] + n / 2) / n), uint8_t((sum[1] + n / 2) / n),
                               uint8_t((sum[2] + n / 2) / n)));
  }
  return palette;
}

// Returns the palette index closest to c among the first count entries; 0 when count is 0.
int Nearest(const std::vector<TColor>& palette, size_t count, TColor c) {
  int best = 0;
  long bestDist = -1;
  for (size_t i = 0; i < count; ++i) {
    const long dr = long(RedOf(palette[i])) - RedOf(c), dg = long(GreenOf(palette[i])) - GreenOf(c),
               db = long(BlueOf(palette[i])) - BlueOf(c);
    // Squared differences weighted 2, 4 and 3 for red, green and blue, so green differences count
    // most; the strict < keeps the lowest index on ties.
    const long d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = int(i);
    }
  }
  return best;
}

}  // namespace

// Builds an 8-bit indexed copy of src with at most maxColours entries. A reserved colour, when
// given, is left out of the counting and gets its own entry after all others, so no ordinary pixel
// maps to it.
TBitmap QuantizeColours(const TBitmap& src, int maxColours, const TColor* reserved) {
  TBitmap out;
  if (src.Empty()) return out;
  // Clamping keeps every index within a byte and room at least 1 even with a reserved slot.
  maxColours = std::clamp(maxColours, 2, 256);
  const TBitmap rgb = src.ToRgb24();
  if (rgb.Empty() || !out.Allocate(rgb.Width(), rgb.Height(), TPixelFormat::kIndexed8)) return out;
  std::unordered_map<uint32_t, uint32_t> counts;
  const size_t pixels = size_t(rgb.Width()) * size_t(rgb.Height());
  const uint8_t* p = rgb.Data();
  for (size_t i = 0; i < pixels; ++i, p += 3) {
    const uint32_t c = RgbColor(p[0], p[1], p[2]);
    if (reserved && c == *reserved) continue;
    ++counts[c];
  }
  std::vector<TColourCount> colours;
  colours.reserve(counts.size());
  for (const auto& [c, n] : counts) colours.push_back({c, n});
  // The hash map's order is unspecified; sorting by value makes palette order reproducible.
  std::sort(colours.begin(), colours.end(),
            [](const TColourCount& a, const TColourCount& b) { return a.rgb < b.rgb; });
  const int room = reserved ? maxColours - 1 : maxColours;
  std::vector<TColor> palette;
  std::unordered_map<uint32_t, uint8_t> index;
  // When all distinct colours fit, the palette is exact and every pixel keeps its colour.
  if (int(colours.size()) <= room) {
    for (const TColourCount& c : colours) {
      index[c.rgb] = uint8_t(palette.size());
      palette.push_back(c.rgb);
    }
  } else {
    // Otherwise each distinct colour is mapped once to its nearest median-cut entry, so the
    // per-pixel pass below is a map lookup.
    palette = MedianCut(colours, room);
    for (const TColourCount& c : colours) index[c.rgb] = uint8_t(Nearest(palette, palette.size(), c.rgb));
  }
  // The reserved colour's index is the count of ordinary entries, at most 255 since room is
  // maxColours - 1.
  const size_t ordinary = palette.size();
  if (reserved) palette.push_back(*reserved);
  if (palette.empty()) palette.push_back(0);
  out.PaletteSize = int(palette.size());
  for (size_t i = 0; i < palette.size(); ++i) out.Palette[i] = palette[i];
  p = rgb.Data();
  uint8_t* d = out.Data();
  for (size_t i = 0; i < pixels; ++i, p += 3) {
    const uint32_t c = RgbColor(p[0], p[1], p[2]);
    d[i] = reserved && c == *reserved ? uint8_t(ordinary) : index[c];
  }
  return out;
}

// Searches from the last entry, so the reserved colour appended by QuantizeColours is found even
// when an averaged entry happens to equal it; -1 when c is absent.
int PaletteIndexOf(const TBitmap& indexed, TColor c) {
  for (int i = indexed.PaletteSize - 1; i >= 0; --i)
    if (indexed.Palette[size_t(i)] == c) return i;
  return -1;
}

// ---------------------------------------------------------------- JPEG

namespace {

// pub must stay the first member: the error handler casts the library's err pointer back to this
// struct.
struct JpegEncodeError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};
// libjpeg's default error_exit ends the process; jumping back lets EncodeJpegFrame report failure.
extern "C" void JpegEncodeErrorExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegEncodeError*>(c->err)->jump, 1);
}
// Replaces output_message so warnings and errors are not printed to standard error.
extern "C" void JpegEncodeSilence(j_common_ptr) {}

// The setjmp frame: no locals with destructors.
bool EncodeJpegFrame(const TBitmap& rgb, const TJpegSaveOptions& o, jpeg_compress_struct& cinfo,
                     JpegEncodeError& err, unsigned char*& buf, unsigned long& size) {
  // longjmp skips destructors, so this function holds only plain data; on error the compressor is
  // destroyed here and buf is left for the caller to free.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buf, &size);
  cinfo.image_width = JDIMENSION(rgb.Width());
  cinfo.image_height = JDIMENSION(rgb.Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // jpeg_set_defaults reads in_color_space and input_components, so both must be set before it.
  jpeg_set_defaults(&cinfo);
  if (o.grey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  // The TRUE argument limits quantisation tables to baseline values.
  jpeg_set_quality(&cinfo, std::clamp(o.quality, 0, 100), TRUE);
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers may only be written after jpeg_start_compress and before the first scanline; 65533 is
  // the largest payload a 16-bit marker length allows once its own two bytes are counted.
  if (!o.comment.empty())
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(o.comment.data()),
                      unsigned(std::min<size_t>(o.comment.size(), 65533)));
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.Row(int(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

// Returns false with bytes empty when the bitmap is empty, cannot become RGB or the library fails.
bool EncodeJpeg(const TBitmap& bmp, const TJpegSaveOptions& options, std::string& bytes) {
  bytes.clear();
  if (bmp.Empty()) return false;
  const TBitmap rgb = bmp.ToRgb24();
  if (rgb.Empty()) return false;
  jpeg_compress_struct cinfo;
  JpegEncodeError err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegEncodeErrorExit;
  err.pub.output_message = JpegEncodeSilence;
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  const bool ok = EncodeJpegFrame(rgb, options, cinfo, err, buf, size);
  if (ok && buf) bytes.assign(reinterpret_cast<const char*>(buf), size);
  // jpeg_mem_dest may have allocated buf even when compression failed, so it is freed on both
  // paths.
  std::free(buf);
  return ok && !bytes.empty();
}

// ---------------------------------------------------------------- PNG

namespace {

// libpng needs its error handler not to return; png_longjmp goes back to the setjmp in
// EncodePngFrame.
extern "C" void PngWriteError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
extern "C" void PngWriteWarning(png_structp, png_const_charp) {}
// Appends each encoded chunk to the std::string registered as io pointer by png_set_write_fn.
extern "C" void PngAppend(png_structp png, png_bytep data, png_size_t n) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), n);
}
extern "C" void PngFlush(png_structp) {}

bool EncodePngFrame(const TBitmap& img, png_structp png, png_infop info, std::string& bytes,
                    png_color* plte, png_text* text) {
  // Same setjmp rule as the JPEG frame; the caller destroys the write structs on both outcomes.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &bytes, PngAppend, PngFlush);
  const bool indexed = img.Format() == TPixelFormat::kIndexed8;
  png_set_IHDR(png, info, png_uint_32(img.Width()), png_uint_32(img.Height()), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // plte is the caller's 256-entry array, which holds any palette QuantizeColours can produce.
  if (indexed) {
    for (int i = 0; i < img.PaletteSize; ++i) {
      plte[i].red = RedOf(img.Palette[size_t(i)]);
      plte[i].green = GreenOf(img.Palette[size_t(i)]);
      plte[i].blue = BlueOf(img.Palette[size_t(i)]);
    }
    png_set_PLTE(png, info, plte, img.PaletteSize);
  }
  if (text) png_set_text(png, info, text, 1);
  png_write_info(png, info);
  for (int y = 0; y < img.Height(); ++y) png_write_row(png, const_cast<uint8_t*>(img.Row(y)));
  png_write_end(png, info);
  return true;
}

}  // namespace

// With palette8 the picture is reduced to at most 256 colours and written indexed, one byte per
// pixel; otherwise as 8-bit RGB.
bool EncodePng(const TBitmap& bmp, bool palette8, std::string& bytes, std::string_view comment) {
  bytes.clear();
  if (bmp.Empty()) return false;
  const TBitmap img = palette8 ? QuantizeColours(bmp, 256) : bmp.ToRgb24();
  if (img.Empty()) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngWriteError,
                                            PngWriteWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  std::vector<png_color> plte(256);
  // png_text takes non-const char pointers, so key and text are copied into strings that outlive
  // the encode.
  std::string key = "Software", value(comment);
  png_text text{};
  text.compression = PNG_TEXT_COMPRESSION_NONE;
  text.key = key.data();
  text.text = value.data();
  text.text_length = value.size();
  const bool ok =
      EncodePngFrame(img, png, info, bytes, plte.data(), comment.empty() ? nullptr : &text);
  png_destroy_write_struct(&png, &info);
  // A failed encode may already have appended data, which is dropped here.
  if (!ok) bytes.clear();
  return ok;
}

// ---------------------------------------------------------------- GIF

namespace {

// Returning n tells giflib that every byte was written.
extern "C" int GifAppend(GifFileType* gif, const GifByteType* data, int n) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), size_t(n));
  return n;
}

}  // namespace

bool EncodeGif(const TBitmap& bmp, const TGifSaveOptions& options, std::string& bytes) {
  bytes.clear();
  // GIF stores width and height in 16 bits.
  if (bmp.Empty() || bmp.Width() > 65535 || bmp.Height() > 65535) return false;
  const TColor t = options.transparentColor & 0xffffff;
  TBitmap img = QuantizeColours(bmp, 256, options.transparent ? &t : nullptr);
  if (img.Empty()) return false;
  // GIF colour tables hold a power of two entries, at least 2; 5 colours give a table of 8 with
  // the rest black.
  int mapSize = 2;
  while (mapSize < img.PaletteSize) mapSize *= 2;
  std::vector<GifColorType> colours(size_t(mapSize), GifColorType{0, 0, 0});
  for (int i = 0; i < img.PaletteSize; ++i)
    colours[size_t(i)] = {RedOf(img.Palette[size_t(i)]), GreenOf(img.Palette[size_t(i)]),
                          BlueOf(img.Palette[size_t(i)])};
  int err = 0;
  GifFileType* gif = EGifOpen(&bytes, GifAppend, &err);
  if (!gif) return false;
  ColorMapObject* map = GifMakeMapObject(mapSize, colours.data());
  bool ok = map != nullptr;
  // true selects the GIF89 version, which the comment and graphic control extensions belong to.
  EGifSetGifVersion(gif, true);
  ok = ok && EGifPutScreenDesc(gif, img.Width(), img.Height(), 8, 0, map) == GIF_OK;
  if (ok && !options.comment.empty()) {
    const std::string comment(options.comment.substr(0, 255));
    ok = EGifPutComment(gif, comment.c_str()) == GIF_OK;
  }
  if (ok && options.transparent) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb.UserInputFlag = false;
    gcb.DelayTime = 0;
    // QuantizeColours always appended the reserved colour here, so this finds its slot.
    gcb.TransparentColor = PaletteIndexOf(img, t);
    GifByteType ext[4];
    const size_t len = EGifGCBToExtension(&gcb, ext);
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(len), ext) == GIF_OK;
  }
  ok = ok && EGifPutImageDesc(gif, 0, 0, img.Width(), img.Height(), options.interlaced, nullptr) ==
                 GIF_OK;
  // giflib writes lines in the order given: an interlaced image takes its rows in the
  // order of the four passes.
  if (ok && options.interlaced) {
    // Pass starts and steps: 0 every 8, 4 every 8, 2 every 4, 1 every 2; a 5-row image is sent as
    // rows 0, 4, 2, 1, 3.
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4 && ok; ++pass)
      for (int y = kStart[pass]; y < img.Height() && ok; y += kStep[pass])
        ok = EGifPutLine(gif, img.Row(y), img.Width()) == GIF_OK;
  } else {
    for (int y = 0; y < img.Height() && ok; ++y)
      ok = EGifPutLine(gif, img.Row(y), img.Width()) == GIF_OK;
  }
  if (map) GifFreeMapObject(map);
  // Closing is attempted even after failure so the handle is released; a close error also fails
  // the encode.
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace folidex
