// Picture decoders for thumbnails. Library error paths that use longjmp keep each
// setjmp frame in a small function without locals that have destructors.
#include "html/picture_decode.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "html/resample.h"

namespace folidex {

namespace {

// Deleter for FilePtr, so every early return from the decoders below closes the stream; a null
// pointer is skipped.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Returns an owning FILE* for a regular file, or null when the open, the fstat or fdopen fails, or
// when the path names anything other than a regular file such as a directory, FIFO or device.
FilePtr OpenForReading(const std::string& path) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  // S_ISREG is checked on the descriptor already opened, so the check and the later reads are of
  // the same file.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // Blocking mode is restored only after the file is known to be regular; if F_GETFL fails, the
  // flags are left as they are.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = ::fdopen(fd, "rb");
  // fdopen did not take the descriptor, so it is closed here; FilePtr(nullptr) then reports the
  // failure.
  if (!f) ::close(fd);
  return FilePtr(f);
}

// Shared size gate for every decoder: both sides are nonzero and fit an int (the bitmap is
// allocated with int sizes), and the area is within kMaxBitmapPixels. Each side is at most 2^31-1,
// so the 64-bit product cannot wrap.
bool FitsLimit(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= 0x7fffffff && h <= 0x7fffffff && w * h <= kMaxBitmapPixels;
}

// Writes one RGB pixel at d, mixing colour (r,g,b) with the matte by alpha a (0 to 255), rounded
// to nearest; e.g. r=200, a=128 on a black matte gives (200*128+127)/255 = 100.
inline void Blend(uint8_t* d, unsigned r, unsigned g, unsigned b, unsigned a, TColor matte) {
  // The opaque case skips the arithmetic; (r*255+127)/255 would give r anyway.
  if (a == 255) {
    d[0] = uint8_t(r);
    d[1] = uint8_t(g);
    d[2] = uint8_t(b);
    return;
  }
  const unsigned ia = 255 - a;
  d[0] = uint8_t((r * a + RedOf(matte) * ia + 127) / 255);
  d[1] = uint8_t((g * a + GreenOf(matte) * ia + 127) / 255);
  d[2] = uint8_t((b * a + BlueOf(matte) * ia + 127) / 255);
}

// Where a decoder puts the rows of a picture it reads row by row: straight into the
// bitmap, or, for a picture of more than kBoxReduceAbove pixels with a size to fit, into
// sums of fx x fy boxes (rows in any order, each once; a row never given counts as
// black), so that the full picture is never held. Finish turns the sums into the bitmap.
class TRowSink {
 public:
  // Keeps references only: the options and the bitmap must outlive the sink, and Begin must be
  // called before Row, Put or Finish.
  TRowSink(const TDecodeOptions& o, TBitmap& out) : o_(o), out_(out) {}

  // Returns false when the size fails FitsLimit or no bitmap can be allocated; on success, out_
  // has the size of the final picture, reduced or not.
  bool Begin(uint64_t w, uint64_t h) {
    if (!FitsLimit(w, h)) return false;
    w_ = w;
    // Box sizes aim at about four times the fit size on each axis. For example, 8000 x 6000 fitted
    // to 200 x 150 gives fx = 8000/800 = 10 and fy = 6000/600 = 10, so sums for 800 x 600 boxes
    // are kept, provided 48,000,000 exceeds kBoxReduceAbove.
    if (o_.fitWidth > 0 && o_.fitHeight > 0 && w * h > kBoxReduceAbove) {
      fx_ = std::max<uint64_t>(1, w / (4 * uint64_t(o_.fitWidth)));
      fy_ = std::max<uint64_t>(1, h / (4 * uint64_t(o_.fitHeight)));
      // Reduced sizes round up, so a partial box at the right or bottom edge still gets a pixel;
      // e.g. w = 8005 with fx = 10 gives rw = 801.
      const uint64_t rw = (w + fx_ - 1) / fx_, rh = (h + fy_ - 1) / fy_;
      // A box too big to keep sums of cheaply: the picture is held whole (within the cap).
      if (rw * rh <= kMaxReducedPixels && out_.Allocate(int(rw), int(rh), TPixelFormat::kRgb24)) {
        // h_ is kept only in reduce mode; Finish uses it to measure the last row of boxes, which
        // may be shorter.
        h_ = h;
        // Three 32-bit sums per reduced pixel, all zero, so rows that are never Put count as
        // black.
        sums_.assign(size_t(rw * rh * 3), 0);
        row_.resize(size_t(w) * 3);
        return true;
      }
      // Falling back to direct mode: with fx_ = fy_ = 1, the sums stay empty and Reducing() is
      // false.
      fx_ = fy_ = 1;
    }
    return out_.Allocate(int(w), int(h), TPixelFormat::kRgb24);
  }
  // The empty sums vector is the mode flag; Finish clears it, so after Finish, Row and Put act in
  // direct mode.
  bool Reducing() const { return !sums_.empty(); }
  /// Row y's three bytes a pixel, all zero, to fill and then Put.
  uint8_t* Row(uint64_t y) {
    // In direct mode the caller writes straight into the bitmap row and Put does nothing.
    if (!Reducing()) return out_.Row(int(y));
    // The single scratch row is cleared for each use, so any pixel the decoder leaves unwritten
    // adds zero to the sums.
    std::fill(row_.begin(), row_.end(), 0);
    return row_.data();
  }
  // Adds scratch row y to the sums of box row y/fy_; Row(y) must have been filled just before,
  // since all rows share one scratch buffer.
  void Put(uint64_t y) {
    if (!Reducing()) return;
    // out_.Width() equals rw here, so this points at the first box of box row y/fy_.
    uint32_t* a = sums_.data() + size_t(y / fy_) * size_t(out_.Width()) * 3;
    const uint8_t* s = row_.data();
    // Each outer step covers one box width of source pixels; the inner loop advances x and s and
    // stops at w_ for the narrower last box.
    for (uint64_t x = 0; x < w_; a += 3) {
      uint32_t r = 0, g = 0, b = 0;
      for (const uint64_t end = std::min(w_, x + fx_); x < end; ++x, s += 3) {
        r += s[0];
        g += s[1];
        b += s[2];
      }
      a[0] += r;
      a[1] += g;
      a[2] += b;
    }
  }
  // Divides each sum by the number of source pixels in its box, rounding to nearest, and writes
  // the averages into the bitmap; then it frees the sums and the scratch row.
  void Finish() {
    if (!Reducing()) return;
    const uint64_t rw = uint64_t(out_.Width()), rh = uint64_t(out_.Height());
    for (uint64_t y = 0; y < rh; ++y) {
      // Height of box row y: fy_ except in the last row, which is cut at h_; e.g. h = 6005 with fy
      // = 10 makes the last row 5 high.
      const uint64_t bh = std::min(h_, (y + 1) * fy_) - y * fy_;
      const uint32_t* a = sums_.data() + size_t(y * rw * 3);
      uint8_t* d = out_.Row(int(y));
      for (uint64_t x = 0; x < rw; ++x) {
        // Pixel count n of this box: its width, cut at w_ on the right, times bh. It is never
        // zero, because every box starts inside the picture.
        const uint64_t n = (std::min(w_, (x + 1) * fx_) - x * fx_) * bh;
        // Adding n/2 rounds to nearest; e.g. a sum of 1535 over 10 pixels gives (1535+5)/10 = 154.
        for (int c = 0; c < 3; ++c, ++a, ++d) *d = uint8_t((*a + n / 2) / n);
      }
    }
    // shrink_to_fit frees the memory now rather than when the sink is destroyed.
    sums_.clear();
    sums_.shrink_to_fit();
    row_.clear();
    row_.shrink_to_fit();
  }

 private:
  // Largest reduced picture kept as sums (12 bytes a pixel).
  static constexpr uint64_t kMaxReducedPixels = uint64_t(2) << 20;
  const TDecodeOptions& o_;
  TBitmap& out_;
  // fx_ and fy_ are the box width and height in source pixels; both stay 1 in direct mode.
  uint64_t w_ = 0, h_ = 0, fx_ = 1, fy_ = 1;
  std::vector<uint32_t> sums_;
  // Holds one source row, three bytes a pixel, only in reduce mode.
  std::vector<uint8_t> row_;
};

// ---------------------------------------------------------------- JPEG

struct JpegError {
  // pub must stay the first member: the library hands back only &pub (as c->err), and
  // JpegErrorExit casts that pointer to JpegError.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// Replaces the library's error exit, which would end the process; it jumps back to the setjmp in
// the frame function that is running, which then destroys the decompressor.
extern "C" void JpegErrorExit(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1);
}
// Drops the library's messages instead of printing them.
extern "C" void JpegSilence(j_common_ptr) {}

// Hostile progressive files can hold hundreds of scans, each a full pass over the
// coefficients of the whole picture, however small the output. A photograph has about
// ten scans; the decoder stops at 500 scans (as the library's own tools do) or after
// kJpegWorkBudget blocks of 8 x 8 coefficients taken in, counted scan by scan, whichever
// comes first: a 12-megapixel photograph takes in under 3 million.
constexpr uint64_t kJpegMaxScans = 500;
// 48 << 20 is 50,331,648 blocks. A 4000 x 3000 picture with 4:2:0 chroma has about 187,500 + 2 x
// 47,000 = 281,500 blocks, so it stays within budget up to scan 178 and is stopped once scan 179
// begins.
constexpr uint64_t kJpegWorkBudget = uint64_t(48) << 20;
// Coefficients of a progressive picture (two bytes each) and the decoder's other buffers
// live in the library's memory pool, which is held to this.
constexpr long kJpegMaxMemory = long(160) << 20;

// Wrapper that gives the progress manager a type of its own; the monitor reads the decompressor's
// fields, not this struct.
struct JpegProgress {
  jpeg_progress_mgr pub;
};
// Called periodically by the library during decoding; it stops the work by taking the same error
// exit as a corrupt file, so the caller sees failure.
extern "C" void JpegProgressMonitor(j_common_ptr c) {
  // The cast below is valid only for a decompressor.
  if (!c->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(c);
  if (uint64_t(d->input_scan_number) > kJpegMaxScans) JpegErrorExit(c);
  // comp_info is null until the header has been read, so there are no blocks to count yet.
  if (!d->comp_info) return;
  uint64_t blocks = 0;
  for (int i = 0; i < d->num_components; ++i)
    blocks += uint64_t(d->comp_info[i].width_in_blocks) * d->comp_info[i].height_in_blocks;
  // The scan number is taken as at least 1, so a picture's first scan is already checked against
  // the budget.
  if (uint64_t(std::max(d->input_scan_number, 1)) * blocks > kJpegWorkBudget) JpegErrorExit(c);
}

void SetUpJpeg(jpeg_decompress_struct& cinfo, JpegError& err, JpegProgress& progress) {
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JpegErrorExit;
  err.pub.output_message = JpegSilence;
  progress.pub.progress_monitor = JpegProgressMonitor;
}

// The setjmp frame: no locals with destructors here.
bool DecodeJpegFrame(std::FILE* f, const std::vector<uint8_t>* bytes, const TDecodeOptions& o,
                     TBitmap& out, jpeg_decompress_struct& cinfo, JpegError& err,
                     JpegProgress& progress, std::vector<uint8_t>& row) {
  // setjmp returns nonzero when JpegErrorExit (a library error or the progress limit) jumps here;
  // the half-built decompressor is destroyed and the bitmap cleared.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    out.Clear();
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // The monitor is attached before the header is read, so the limits apply from the first scan.
  cinfo.progress = &progress.pub;
  // Caps the library's memory use at kJpegMaxMemory.
  cinfo.mem->max_memory_to_use = kJpegMaxMemory;
  // With bytes given, the source is the buffer the caller read in whole; otherwise the library
  // reads from f as it goes.
  if (bytes)
    jpeg_mem_src(&cinfo, bytes->data(), static_cast<unsigned long>(bytes->size()));
  else
    jpeg_stdio_src(&cinfo, f);
  // TRUE makes a file without an image an error, which longjmps like any other.
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  // The caller has already narrowed jpegScaleDenom to 1, 2, 4 or 8, so the library decodes
  // straight to 1/1 to 1/8 of the size, and the size limit below applies to the scaled output.
  cinfo.scale_denom = unsigned(o.jpegScaleDenom);
  cinfo.dct_method = o.jpegFast ? JDCT_IFAST : JDCT_ISLOW;
  cinfo.do_fancy_upsampling = o.jpegFast ? FALSE : TRUE;
  // Four-channel files are asked for as CMYK so the library does no colour conversion; they are
  // turned into RGB by the loop below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (o.jpegGrey)
    cinfo.out_color_space = JCS_GRAYSCALE;
  else if (cmyk)
    cinfo.out_color_space = JCS_CMYK;
  else
    cinfo.out_color_space = JCS_RGB;
  // Computes output_width, output_height and output_components from the scale and colour space
  // chosen above, so they can be checked before any decoding.
  jpeg_calc_output_dimensions(&cinfo);
  // This return skips jpeg_start_decompress, so the frame does its own cleanup.
  if (!FitsLimit(cinfo.output_width, cinfo.output_height) ||
      !out.Allocate(int(cinfo.output_width), int(cinfo.output_height), TPixelFormat::kRgb24)) {
    jpeg_destroy_decompress(&cinfo);
    out.Clear();
    return false;
  }
  jpeg_start_decompress(&cinfo);
  const int comps = cinfo.output_components;
  // Scratch row for the grey and CMYK cases; three-component rows are decoded straight into the
  // bitmap instead.
  row.resize(size_t(cinfo.output_width) * size_t(comps));
  // CMYK from files with an Adobe marker is taken as stored inverted (255 means no ink); other
  // files have their values flipped so that this holds too.
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = int(cinfo.output_scanline);
    // RGB output has the bitmap's layout (three bytes a pixel), so the library writes straight
    // into the bitmap row.
    if (comps == 3) {
      JSAMPROW p = out.Row(y);
      jpeg_read_scanlines(&cinfo, &p, 1);
      continue;
    }
    JSAMPROW p = row.data();
    jpeg_read_scanlines(&cinfo, &p, 1);
    uint8_t* d = out.Row(y);
    // Grey output is copied into all three channels.
    if (comps == 1) {
      for (size_t x = 0; x < cinfo.output_width; ++x, d += 3) d[0] = d[1] = d[2] = row[x];
    } else {  // CMYK as Adobe writes it (inverted) or plain
      for (size_t x = 0; x < cinfo.output_width; ++x, d += 3) {
        unsigned c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
        if (!inverted) {
          c = 255 - c;
          m = 255 - m;
          yy = 255 - yy;
          k = 255 - k;
        }
        // With 255 meaning no ink: c = 255 and k = 255 give 255 (white), and k = 0 gives black
        // whatever c is.
        d[0] = uint8_t(c * k / 255);
        d[1] = uint8_t(m * k / 255);
        d[2] = uint8_t(yy * k / 255);
      }
    }
  }
  // finish can still longjmp on a bad file; the setjmp branch then destroys cinfo and clears the
  // bitmap.
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Files up to this size are read in one call and decoded from memory (photographs are
// decoded faster so than through many small reads); larger ones are streamed.
constexpr uint64_t kJpegReadWhole = uint64_t(64) << 20;

// Reads the whole file into memory when its size is known and at most kJpegReadWhole; otherwise it
// streams from f. Either way, the setjmp-guarded decoding is done in DecodeJpegFrame.
bool DecodeJpeg(std::FILE* f, const TDecodeOptions& o, TBitmap& out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegProgress progress{};
  std::vector<uint8_t> row;
  // One buffer per thread, kept between pictures.
  thread_local std::vector<uint8_t> bytes;
  // fstat failure, an empty file or a larger file all leave bytes unused, and the library then
  // reads f directly.
  struct stat st;
  const bool whole = ::fstat(::fileno(f), &st) == 0 && st.st_size > 0 &&
                     uint64_t(st.st_size) <= kJpegReadWhole;
  if (whole) {
    bytes.resize(size_t(st.st_size));
    // A short read shrinks the buffer to what was actually read; nothing read at all is a failure.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    if (bytes.empty()) return false;
  }
  // err and progress live in this frame, which outlives DecodeJpegFrame, so the jmp_buf stays
  // valid for every jump.
  SetUpJpeg(cinfo, err, progress);
  const bool ok = DecodeJpegFrame(f, whole ? &bytes : nullptr, o, out, cinfo, err, progress, row);
  if (bytes.capacity() > (size_t(16) << 20)) {  // keep photographs' sizes, not giants'
    bytes.clear();
    bytes.shrink_to_fit();
  }
  return ok;
}

// Reads only the header and reports the stored size, before any scaling; any library error returns
// false through the setjmp below.
bool ReadJpegSizeFrame(std::FILE* f, jpeg_decompress_struct& cinfo, JpegError& err, int& w,
                       int& h) {
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The process ends here without jpeg_start_decompress, so destroying the decompressor right
  // after the header is enough.
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  w = int(cinfo.image_width);
  h = int(cinfo.image_height);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---------------------------------------------------------------- PNG

extern "C" void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Warnings from libpng are ignored; errors go through PngError to png_longjmp.
extern "C" void PngWarning(png_structp, png_const_charp) {}

// An interlaced picture with transparency keeps four bytes a pixel of its own beside the
// bitmap until the last pass: such pictures are taken up to a quarter of the pixel cap.
constexpr uint64_t kMaxInterlacedAlphaPixels = kMaxBitmapPixels / 4;

// On a png_longjmp the bitmap is cleared and false is returned, and the caller destroys the libpng
// structs. rgba and sink belong to the caller, so the jump leaves no destructor unrun.
bool DecodePngFrame(std::FILE* f, const TDecodeOptions& o, TBitmap& out, png_structp png,
                    png_infop info, std::vector<uint8_t>& rgba, TRowSink& sink) {
  if (setjmp(png_jmpbuf(png))) {
    out.Clear();
    return false;
  }
  png_init_io(png, f);
  // The library's own checks on width and height are set to the largest value an int side can take
  // here; FitsLimit below checks the real limit.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Text, profiles and other ancillary chunks (inflated ones too) stay small.
  png_set_chunk_malloc_max(png, png_alloc_size_t(8) << 20);
  // Limits how many ancillary chunks libpng keeps while reading.
  png_set_chunk_cache_max(png, 1000);
  // Reads every chunk up to the image data; a malformed header longjmps here.
  png_read_info(png, info);
  png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!FitsLimit(w, h)) return false;
  // The transforms requested give every pixel 8-bit RGB or RGBA: palette, low-bit grey and
  // transparency are expanded, 16-bit samples are scaled to 8 bits, and grey becomes RGB.
  png_set_expand(png);
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  // Returns 7 for an Adam7 interlaced file and 1 otherwise; with interlace handling on, each pass
  // reads every row of the picture once.
  const int passes = png_set_interlace_handling(png);
  // Applies the transforms above, so the channel count below describes the output rows.
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  // Three or four channels are expected after the transforms; anything else is rejected.
  if (channels != 3 && channels != 4) return false;
  // The limit from kMaxInterlacedAlphaPixels is checked before any allocation.
  if (channels == 4 && passes > 1 && uint64_t(w) * h > kMaxInterlacedAlphaPixels) return false;
  if (passes == 1) {  // row by row, reduced as they come when the picture is big
    if (!sink.Begin(w, h)) return false;
    // Four-channel rows go through this buffer so that Blend can write three-byte pixels into the
    // sink.
    if (channels == 4) rgba.resize(size_t(w) * 4);
    for (png_uint_32 y = 0; y < h; ++y) {
      uint8_t* d = sink.Row(y);
      if (channels == 3) {
        png_read_row(png, d, nullptr);
      } else {
        // Each RGBA row is blended onto the matte and then given to the sink like any other row.
        png_read_row(png, rgba.data(), nullptr);
        const uint8_t* r = rgba.data();
        for (png_uint_32 x = 0; x < w; ++x, d += 3, r += 4) Blend(d, r[0], r[1], r[2], r[3], o.matte);
      }
      // Every row is given exactly once, as the reducing sink requires.
      sink.Put(y);
    }
    // Finish turns the sums into the bitmap (reduce mode) before png_read_end reads the rest of
    // the file.
    sink.Finish();
    png_read_end(png, nullptr);
    return true;
  }
  // Interlaced: the passes revisit every row, so the picture is held whole.
  if (!out.Allocate(int(w), int(h), TPixelFormat::kRgb24)) return false;
  // For RGB, the bitmap rows are the buffers libpng fills in on each pass.
  if (channels == 3) {
    for (int p = 0; p < passes; ++p)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, out.Row(int(y)), nullptr);
  } else {
    // The RGBA buffer has to hold the whole picture, since libpng combines each pass with the
    // values already in the row buffer.
    const size_t stride = size_t(w) * 4;
    // assign also zeroes the buffer, so the first pass starts from zeroed rows.
    rgba.assign(stride * h, 0);
    for (int p = 0; p < passes; ++p)
      for (png_uint_32 y = 0; y < h; ++y) {
        uint8_t* r = rgba.data() + stride * y;
        png_read_row(png, r, nullptr);
        // Rows are blended only after the last pass, when every pixel of the row is final.
        if (p + 1 == passes) {
          uint8_t* d = out.Row(int(y));
          for (png_uint_32 x = 0; x < w; ++x, d += 3, r += 4) Blend(d, r[0], r[1], r[2], r[3], o.matte);
        }
      }
  }
  // Reads the chunks after the image data; a fault there also longjmps and clears the bitmap.
  png_read_end(png, nullptr);
  return true;
}

// Creates the libpng read and info structs, decodes through the setjmp frame, then destroys both
// structs on every path.
bool DecodePng(std::FILE* f, const TDecodeOptions& o, TBitmap& out) {
  // Passing PngError as the error function makes libpng errors longjmp to the frame's setjmp.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  // Declared here, outside the setjmp frame, so their destructors run normally whichever way the
  // frame returns.
  std::vector<uint8_t> rgba;
  TRowSink sink(o, out);
  bool ok = DecodePngFrame(f, o, out, png, info, rgba, sink);
  // Destroys both structs whether decoding succeeded or not.
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) out.Clear();
  return ok;
}

// ---------------------------------------------------------------- GIF

struct GifCloser {
  // Closes the GIF handle and, with it, the file descriptor it was opened on; the error code is
  // ignored.
  void operator()(GifFileType* g) const {
    int err;
    if (g) DGifCloseFile(g, &err);
  }
};

// Decodes the first image of the file onto its logical screen. Graphics control extensions read
// before that image set the transparent index, and later records are never read. It takes
// ownership of fd.
bool DecodeGif(int fd, const TDecodeOptions& o, TBitmap& out) {
  int err = 0;
  // Once the handle is open, GifCloser owns it and the descriptor.
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(fd, &err));
  // The open failed, so fd is closed here.
  if (!gif) {
    ::close(fd);
    return false;
  }
  // -1 means no transparent index. Because it is compared with pixel indices from 0 to 255, -1
  // never matches.
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    // Records are read until the first image descriptor; reaching the end of the file first counts
    // as failure.
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;  // no image at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return false;
      // The block must be at least 4 bytes long before being parsed as a graphics control block;
      // ext[0] is its length.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // The rest of every extension's sub-blocks must be read before the next record type can be
      // read.
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return false;
      }
      continue;
    }
    // Any other record type is skipped.
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return false;
    const GifImageDesc& d = gif->Image;
    // Widened to 64 bits so that fl + fw and ft + fh below cannot overflow.
    const int64_t fl = d.Left, ft = d.Top, fw = d.Width, fh = d.Height;
    if (fw <= 0 || fh <= 0 || !FitsLimit(uint64_t(fw), uint64_t(fh))) return false;
    int64_t sw = gif->SWidth, sh = gif->SHeight;
    // A screen that cannot hold the frame is ignored: the frame alone is the picture.
    int64_t ox = fl, oy = ft;
    // For example, a 100 x 80 frame at (10, 10) on a 100 x 100 screen overruns horizontally (110 >
    // 100), so the output becomes the frame alone at 100 x 80.
    if (sw <= 0 || sh <= 0 || fl + fw > sw || ft + fh > sh) {
      sw = fw;
      sh = fh;
      ox = oy = 0;
    }
    // The screen is checked too, since the bitmap is allocated at screen size.
    if (!FitsLimit(uint64_t(sw), uint64_t(sh))) return false;
    // The frame's local colour map comes first, then the global one.
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    TColor colours[256];
    // Indices with no map entry default to a grey ramp, so a pixel index never reads past the
    // table.
    for (int i = 0; i < 256; ++i) colours[i] = RgbColor(uint8_t(i), uint8_t(i), uint8_t(i));
    if (map)
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
        colours[i] = RgbColor(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    // A transparent GIF shows the matte around the frame; otherwise, the screen's background
    // colour is used when it is a valid index.
    TColor bg = o.matte;
    if (transparent < 0 && map && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < 256)
      bg = colours[gif->SBackGroundColor];
    if (!out.Allocate(int(sw), int(sh), TPixelFormat::kRgb24)) return false;
    // A frame that covers the whole screen paints every pixel, so the fill is needed only when
    // part of the screen lies outside the frame.
    if (ox != 0 || oy != 0 || fw != sw || fh != sh) FillRect(out, {0, 0, int(sw), int(sh)}, bg);
    std::vector<GifPixelType> line(static_cast<size_t>(fw));
    // Copies one decoded line of palette indices into frame row y, which lies oy + y down the
    // screen and starts at column ox.
    auto putRow = [&](int64_t y) {
      uint8_t* p = out.Row(int(oy + y)) + size_t(ox) * 3;
      for (int64_t x = 0; x < fw; ++x, p += 3) {
        const int idx = line[size_t(x)];
        // Transparent pixels take the matte colour.
        const TColor c = idx == transparent ? o.matte : colours[idx];
        p[0] = RedOf(c);
        p[1] = GreenOf(c);
        p[2] = BlueOf(c);
      }
    };
    bool ok = true;
    if (d.Interlace) {
      // GIF interlacing: rows 0, 8, 16, ... first, then 4, 12, ..., then 2, 6, 10, ..., then the
      // odd rows. For example, fh = 10 comes in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4 && ok; ++pass)
        for (int64_t y = kStart[pass]; y < fh && ok; y += kStep[pass]) {
          ok = DGifGetLine(gif.get(), line.data(), int(fw)) == GIF_OK;
          if (ok) putRow(y);
        }
    } else {
      // Loops end on the first line that fails, and the partly drawn bitmap is then cleared.
      for (int64_t y = 0; y < fh && ok; ++y) {
        ok = DGifGetLine(gif.get(), line.data(), int(fw)) == GIF_OK;
        if (ok) putRow(y);
      }
    }
    // Success depends only on the pixel lines having been read; later records are not read, and
    // the GifCloser closes the file.
    if (!ok) out.Clear();
    return ok;
  }
}

// ---------------------------------------------------------------- TIFF

extern "C" int TiffQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Decodes the first directory of a TIFF through libtiff's RGBA interface, in bands of whole strips
// or tiles, through a TRowSink, so a large picture is reduced as it arrives.
bool DecodeTiff(const std::string& path, const TDecodeOptions& o, TBitmap& out) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return false;
  // Error and warning handlers that do nothing, installed on the open options so the library
  // prints nothing.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffQuiet, nullptr);
  // Hostile files claim strips or tiles of any size: bound what one read may take.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(256) << 20);
  // The file is opened again by path; DecodePicture has closed its own stream by this point.
  TIFF* tif = TIFFOpenExt(path.c_str(), "r", opts);
  // TIFFOpenExt has taken what it needs from the options, so they are freed right away.
  TIFFOpenOptionsFree(opts);
  if (!tif) return false;
  // TIFFClose runs on every return after this.
  std::unique_ptr<TIFF, void (*)(TIFF*)> guard(tif, TIFFClose);
  uint32_t w = 0, h = 0;
  // Width and length must both be present; their size is checked by FitsLimit below.
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
    return false;
  if (!FitsLimit(w, h)) return false;
  char emsg[1024] = "";
  // Rejects photometric and sample layouts the RGBA interface cannot turn into colour.
  if (!TIFFRGBAImageOK(tif, emsg)) return false;
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 0, emsg)) return false;
  // Declared after guard, so TIFFRGBAImageEnd runs before TIFFClose.
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> imgGuard(&img, TIFFRGBAImageEnd);
  // Asks the library for top-left orientation; the flipped test below uses the orientation the
  // file declares.
  img.req_orientation = ORIENTATION_TOPLEFT;
  // The picture is read in bands of whole strips (or tiles), about 16 MB of colour
  // values each, into the row sink: never whole at four bytes a pixel. A strip of more
  // than 64 MB of colour values is read in parts of 64 MB (the library decodes it from
  // its start for each part).
  uint32_t unit = 0;
  // A strip or tile height the file does not give counts as 1 row.
  if (TIFFIsTiled(tif) ? !TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit)
                       : !TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit))
    unit = 1;
  // Keeps the unit between 1 and h, so the band arithmetic below never divides by zero or goes
  // past the picture.
  unit = std::clamp<uint32_t>(unit, 1, h);
  // Rows per 16 MB of four-byte pixels. For example, w = 4000 gives 16777216 / 16000 = 1048 rows.
  const uint64_t bandTarget = std::max<uint64_t>(1, (uint64_t(16) << 20) / (uint64_t(w) * 4));
  uint32_t band = unit;
  // For example, w = 4000 with 16-row strips is 256 KB per strip, so band = (1048/16)*16 = 1040
  // rows. A 4000 x 6000 picture in a single strip is 96 MB, over 64 MB, so band = min(4*1048,
  // 6000) = 4192 rows.
  if (uint64_t(unit) * w * 4 > (uint64_t(64) << 20))
    band = uint32_t(std::min<uint64_t>(4 * bandTarget, h));
  else
    band = uint32_t(std::min<uint64_t>(std::max<uint64_t>(1, bandTarget / unit) * unit, h));
  // Pictures stored bottom-up come out of each band flipped within it.
  const bool flipped = img.orientation == ORIENTATION_BOTLEFT ||
                       img.orientation == ORIENTATION_BOTRIGHT ||
                       img.orientation == ORIENTATION_LEFTBOT ||
                       img.orientation == ORIENTATION_RIGHTBOT;
  // Holds one band of packed ABGR values from the library, w * band * 4 bytes.
  std::vector<uint32_t> raster(size_t(w) * band);
  TRowSink sink(o, out);
  // The sink is started only after all TIFF checks have passed.
  if (!sink.Begin(w, h)) return false;
  // Each band asks the library for n rows starting at row r.
  for (uint32_t r = 0; r < h; r += band) {
    const uint32_t n = std::min(band, h - r);
    img.row_offset = int(r);
    img.col_offset = 0;
    if (!TIFFRGBAImageGet(&img, raster.data(), w, n)) {
      out.Clear();
      return false;
    }
    // A bottom-up picture has its bands placed from the bottom. For example, with h = 100 and
    // bands of 40, the first band goes to rows 60 to 99, and the last band (r = 80, n = 20) goes
    // to rows 0 to 19.
    const uint32_t first = flipped ? h - r - n : r;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t* s = raster.data() + size_t(i) * w;
      // Each output row is given to the sink exactly once, whatever the band order.
      uint8_t* d = sink.Row(first + i);
      for (uint32_t x = 0; x < w; ++x, d += 3)
        Blend(d, TIFFGetR(s[x]), TIFFGetG(s[x]), TIFFGetB(s[x]), TIFFGetA(s[x]), o.matte);
      sink.Put(first + i);
    }
  }
  // Every row has been Put, so the sums are complete.
  sink.Finish();
  return true;
}

// ---------------------------------------------------------------- own decoders

bool ReadWhole(std::FILE* f, std::vector<uint8_t>& data) {
  // A failed fstat, a negative size or a file larger than kMaxPictureFileBytes makes the whole
  // read fail.
  struct stat st;
  // The size is checked before the buffer is resized, so the vector never grows past the cap.
  if (::fstat(::fileno(f), &st) != 0 || st.st_size < 0 ||
      uint64_t(st.st_size) > kMaxPictureFileBytes)
    return false;
  data.resize(size_t(st.st_size));
  // An empty file skips fread; a short read shrinks data to the bytes actually read and still
  // counts as success.
  size_t got = data.empty() ? 0 : std::fread(data.data(), 1, data.size(), f);
  data.resize(got);
  return true;
}

// Little-endian readers; the caller must have checked that 2 or 4 bytes are available at p.
inline uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
inline uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Extracts a colour channel from a bit field and scales it to 8 bits.
struct TBitField {
  // mask keeps the channel's bits in place; shift and bits describe the lowest run of set bits.
  uint32_t mask = 0;
  int shift = 0, bits = 0;
  // For example, 0x7c00 gives shift 10 and bits 5; a zero mask leaves bits at 0, and such a field
  // reads as 0.
  explicit TBitField(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!(m & 1)) {
      m >>= 1;
      ++shift;
    }
    while (m & 1) {
      m >>= 1;
      ++bits;
    }
  }
  // Scales the field to 0..255, rounded to nearest. For a 5-bit field, 31 gives 255 and 16 gives
  // (16*255+15)/31 = 132.
  unsigned Get(uint32_t v) const {
    if (!bits) return 0;
    const uint32_t x = (v & mask) >> shift;
    // A 32-bit field takes the full maximum, since 1u << 32 would be undefined.
    const uint32_t max = bits >= 32 ? 0xffffffffu : ((1u << bits) - 1);
    return unsigned((uint64_t(x) * 255 + max / 2) / max);
  }
};

// o asks for a reduced picture (TDecodeOptions::fitWidth); icons ask for none.
bool DecodeBmp(const std::vector<uint8_t>& f, const TDecodeOptions& o, TBitmap& out) {
  // Handles a BMP in memory with a core (12-byte) or an info header of 40 to 124 bytes. Its RLE
  // data goes straight into the bitmap; plain rows go through a TRowSink.
  const size_t n = f.size();
  // 26 bytes is the end of the core header's fields; info headers are checked against 54 below.
  if (n < 26) return false;
  // offBits is where the pixel data starts, counted from the start of the file.
  const uint32_t offBits = Le32(&f[10]);
  const uint32_t hdr = Le32(&f[14]);
  int64_t w, h;
  unsigned bpp, compression = 0, colorsUsed = 0;
  size_t palEntry = 4;
  // The core header has 16-bit sizes, and its palette entries are 3 bytes (BGR) rather than 4.
  if (hdr == 12) {
    w = Le16(&f[18]);
    h = int16_t(Le16(&f[20]));
    bpp = Le16(&f[24]);
    palEntry = 3;
  } else if (hdr >= 40 && hdr <= 124) {
    // The fields read below reach offset 50, within the 54 bytes checked here.
    if (n < 14 + 40) return false;
    // A negative height marks top-down rows.
    w = int32_t(Le32(&f[18]));
    h = int32_t(Le32(&f[22]));
    bpp = Le16(&f[28]);
    compression = Le32(&f[30]);
    colorsUsed = Le32(&f[46]);
    if (hdr == 64 && (compression == 3 || compression == 4)) return false;  // OS/2 Huffman, RLE24
  } else {
    return false;
  }
  // Once topDown is known, the height is made positive.
  const bool topDown = h < 0;
  if (topDown) h = -h;
  if (w <= 0 || h <= 0 || !FitsLimit(uint64_t(w), uint64_t(h))) return false;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return false;
  // Compression 1 and 2 are RLE8 and RLE4; 3 and 6 use bit-field masks (6 with four masks).
  const bool rle8 = compression == 1, rle4 = compression == 2;
  const bool fields = compression == 3 || compression == 6;
  // Any other compression type is rejected.
  if (compression > 3 && compression != 6) return false;  // embedded JPEG or PNG, unknown
  if ((rle8 && bpp != 8) || (rle4 && bpp != 4) || (fields && bpp != 16 && bpp != 32)) return false;

  // Bit fields: in the header from version 2 on, else right after a 40-byte header.
  uint32_t masks[4] = {0, 0, 0, 0};
  // Masks are read from offset 54, right after a 40-byte header or inside a longer one, where they
  // sit at the same offset.
  if (fields) {
    const size_t at = 14 + 40;
    const size_t count = compression == 6 ? 4 : 3;
    if (n < at + 4 * count) return false;
    for (size_t i = 0; i < count; ++i) masks[i] = Le32(&f[at + 4 * i]);
  } else if (bpp == 16) {
    masks[0] = 0x7c00;
    masks[1] = 0x03e0;
    masks[2] = 0x001f;
  } else if (bpp == 32) {
    masks[0] = 0xff0000;
    masks[1] = 0x00ff00;
    masks[2] = 0x0000ff;
  }
  const TBitField fr(masks[0]), fg(masks[1]), fb(masks[2]);

  // Zeroed, so an index past the colours the file holds reads as black.
  TColor palette[256] = {};
  if (bpp <= 8) {
    // colorsUsed = 0 means the full 2^bpp entries, but never more than 256.
    size_t count = colorsUsed ? colorsUsed : (size_t(1) << bpp);
    count = std::min<size_t>(count, 256);
    // Twelve bytes are skipped when the bit-field masks follow a 40-byte header.
    size_t at = 14 + hdr + (compression == 3 && hdr == 40 ? 12 : 0);
    for (size_t i = 0; i < count && at + 3 <= n; ++i, at += palEntry)
      palette[i] = RgbColor(f[at + 2], f[at + 1], f[at]);
  }
  // Pixel data must start inside the file.
  if (offBits >= n) return false;
  // RLE draws through put into the bitmap directly; plain pictures are allocated by the sink
  // instead.
  if ((rle8 || rle4) && !out.Allocate(int(w), int(h), TPixelFormat::kRgb24)) return false;
  // Maps a picture row to a bitmap row: bottom-up files put picture row 0 at the bottom.
  auto rowOf = [&](int64_t y) { return out.Row(int(topDown ? y : h - 1 - y)); };
  // Pixels outside the picture are dropped, so runs and deltas that overshoot the width or height
  // do no harm.
  auto put = [&](int64_t x, int64_t y, TColor c) {
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    uint8_t* p = rowOf(y) + size_t(x) * 3;
    p[0] = RedOf(c);
    p[1] = GreenOf(c);
    p[2] = BlueOf(c);
  };

  if (rle8 || rle4) {
    // Pixels the stream skips keep palette colour 0.
    FillRect(out, {0, 0, int(w), int(h)}, palette[0]);
    // Each step reads a pair: a count and a value, or an escape when the count is 0.
    size_t i = offBits;
    int64_t x = 0, y = 0;
    // Decoding ends at the end of the data, at the last row, or at an end-of-bitmap escape.
    while (i + 1 < n && y < h) {
      const unsigned count = f[i], value = f[i + 1];
      i += 2;
      if (count > 0) {
        // For RLE4 the value holds two colours, used in turn from the high nibble; e.g. count 3
        // with value 0x12 gives indices 1, 2, 1.
        for (unsigned k = 0; k < count; ++k, ++x)
          put(x, y, palette[rle8 ? value : (k & 1 ? value & 15 : value >> 4)]);
        continue;
      }
      // End of line: the next pixels start at column 0 of the next row.
      if (value == 0) {  // end of line
        x = 0;
        ++y;
      } else if (value == 1) {  // end of bitmap
        break;
      } else if (value == 2) {  // delta
        // A delta moves right by the first byte and on by the second byte's number of rows.
        if (i + 1 >= n) break;
        x += f[i];
        y += f[i + 1];
        i += 2;
      } else {  // absolute run of `value` pixels, padded to a whole word
        // Absolute runs take one byte per pixel in RLE8 and one per two pixels in RLE4; e.g. value
        // = 5 in RLE4 takes 3 bytes, padded to 4.
        const size_t bytes = rle8 ? value : (value + 1) / 2;
        for (unsigned k = 0; k < value; ++k, ++x) {
          const size_t at = i + (rle8 ? k : k / 2);
          if (at >= n) break;
          const unsigned v = rle8 ? f[at] : (k & 1 ? f[at] & 15 : f[at] >> 4);
          put(x, y, palette[v]);
        }
        // Skips the run's bytes rounded up to an even count, which keeps the next pair aligned.
        i += (bytes + 1) & ~size_t(1);
      }
    }
    return true;
  }

  // Plain rows come one by one: a big picture is averaged down as they come.
  TRowSink sink(o, out);
  // From here on the bitmap belongs to the sink, which averages down large pictures when options
  // ask for a fit.
  if (!sink.Begin(uint64_t(w), uint64_t(h))) return false;
  // Rows are padded to 4 bytes; e.g. w = 3 at 24 bpp gives ((72+31)/32)*4 = 12 bytes.
  const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  for (int64_t y = 0; y < h; ++y) {
    const size_t start = offBits + size_t(y) * stride;
    // Rows past the end of the file are never Put, so in reduce mode they count as black.
    if (start >= n) break;  // a short file: the rest stays black
    const size_t avail = std::min(stride, n - start);
    const uint8_t* s = f.data() + start;
    // at is the output row: bottom-up files fill the bitmap from the bottom.
    const uint64_t at = uint64_t(topDown ? y : h - 1 - y);
    uint8_t* d = sink.Row(at);
    for (int64_t x = 0; x < w; ++x, d += 3) {
      TColor c;
      const size_t bit = size_t(x) * bpp;
      // A pixel whose bytes lie beyond this row's data in the file stops the row, leaving the rest
      // of it black in the sink.
      if (bit / 8 + (bpp >= 8 ? bpp / 8 : 1) > avail) break;
      switch (bpp) {
        case 1: case 2: case 4: {
          // Pixels below 8 bits are packed from the high bits; e.g. bpp = 4, x = 1 gives bit 4 and
          // shift 0, the low nibble.
          const unsigned shift = 8 - bpp - unsigned(bit % 8);
          c = palette[(s[bit / 8] >> shift) & ((1u << bpp) - 1)];
          break;
        }
        // An 8-bit index reads the palette directly; any index beyond the file's colours is black.
        case 8: c = palette[s[x]]; break;
        case 16: {
          // 16-bit pixels go through the bit-field scales, so five- or six-bit channels are
          // widened to 0..255.
          const uint32_t v = Le16(s + 2 * x);
          c = RgbColor(uint8_t(fr.Get(v)), uint8_t(fg.Get(v)), uint8_t(fb.Get(v)));
          break;
        }
        // 24-bit pixels are stored as BGR.
        case 24: c = RgbColor(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
        default: {
          const uint32_t v = Le32(s + 4 * x);
          c = RgbColor(uint8_t(fr.Get(v)), uint8_t(fg.Get(v)), uint8_t(fb.Get(v)));
        }
      }
      d[0] = RedOf(c);
      d[1] = GreenOf(c);
      d[2] = BlueOf(c);
    }
    sink.Put(at);
  }
  sink.Finish();
  return true;
}

// Portable any-maps: P1 to P6, plain (text) and raw, maxval up to 65535.
bool DecodePnm(const std::vector<uint8_t>& f, TBitmap& out) {
  // Decodes any of P1 to P6; f[1] gives the kind. The header and raster are parsed from the bytes,
  // and truncated raster data ends decoding early and still returns true, leaving the unread rest
  // of the bitmap as allocated.
  const size_t n = f.size();
  // The two magic bytes are skipped; SniffPictureFormat has checked them already.
  size_t i = 2;
  const char kind = char(f[1]);
  // Skips whitespace and # comments, which run to the end of the line; several may follow one
  // another.
  auto skipSpace = [&]() {
    for (;;) {
      while (i < n && (f[i] == ' ' || f[i] == '\t' || f[i] == '\r' || f[i] == '\n')) ++i;
      if (i < n && f[i] == '#') {
        while (i < n && f[i] != '\n' && f[i] != '\r') ++i;
        continue;
      }
      return;
    }
  };
  // Reads a decimal number, failing if it goes above 0xffffffff; the digits are read on from the
  // current position, not from a token boundary.
  auto number = [&](uint64_t& v) {
    skipSpace();
    if (i >= n || f[i] < '0' || f[i] > '9') return false;
    v = 0;
    while (i < n && f[i] >= '0' && f[i] <= '9') {
      v = v * 10 + (f[i] - '0');
      if (v > 0xffffffffu) return false;
      ++i;
    }
    return true;
  };
  // Bitmaps (P1, P4) have no maxval; 1 makes the scale below the identity.
  uint64_t w, h, maxval = 1;
  if (!number(w) || !number(h)) return false;
  const bool bitmap = kind == '1' || kind == '4';
  // maxval 0 would divide by zero in scale, so it is rejected.
  if (!bitmap && (!number(maxval) || maxval == 0 || maxval > 65535)) return false;
  if (!FitsLimit(w, h)) return false;
  // P1 to P3 are plain text; P4 to P6 are raw bytes.
  const bool plain = kind <= '3';
  const int channels = (kind == '3' || kind == '6') ? 3 : 1;
  // Skips the one whitespace byte after the header of a raw file; a following byte is raster data
  // even if it looks like a space.
  if (!plain) ++i;  // the single whitespace byte before the raster
  if (!out.Allocate(int(w), int(h), TPixelFormat::kRgb24)) return false;
  // Above 255, each sample takes two bytes, most significant first.
  const int sampleBytes = maxval > 255 ? 2 : 1;
  // Scales a sample to 0..255, first clamping it to maxval; e.g. 32768 with maxval 65535 gives
  // 127.
  auto scale = [&](uint64_t v) { return uint8_t(std::min<uint64_t>(v, maxval) * 255 / maxval); };
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* d = out.Row(int(y));
    // Start of the row's bytes; raw bitmaps index bits from it.
    const size_t rawRowStart = i;
    for (uint64_t x = 0; x < w; ++x, d += 3) {
      uint8_t v[3] = {0, 0, 0};
      if (bitmap && plain) {
        skipSpace();
        if (i >= n) return true;
        // In P1, '1' is black and any other character counts as white, so digits need no
        // separators.
        v[0] = f[i++] == '1' ? 0 : 255;
        v[1] = v[2] = v[0];
      } else if (bitmap) {
        // Raw bitmap rows hold 8 pixels per byte, high bit first, a set bit being black.
        const size_t at = rawRowStart + x / 8;
        if (at >= n) return true;
        v[0] = (f[at] >> (7 - x % 8)) & 1 ? 0 : 255;
        v[1] = v[2] = v[0];
      } else {
        for (int c = 0; c < channels; ++c) {
          uint64_t s;
          if (plain) {
            // Plain text samples read as numbers; a missing one ends decoding.
            if (!number(s)) return true;
          } else {
            if (i + size_t(sampleBytes) > n) return true;
            // Two-byte samples are big-endian.
            s = sampleBytes == 2 ? (uint64_t(f[i]) << 8) | f[i + 1] : f[i];
            i += size_t(sampleBytes);
          }
          v[c] = scale(s);
        }
        if (channels == 1) v[1] = v[2] = v[0];
      }
      d[0] = v[0];
      d[1] = v[1];
      d[2] = v[2];
    }
    // Raw bitmap rows are padded to whole bytes; e.g. w = 10 takes 2 bytes per row.
    if (bitmap && !plain) i = rawRowStart + (w + 7) / 8;
  }
  return true;
}

// Tests whether an 18-byte header is a plausible TGA. With no magic number, this test is the whole
// format check, used both when sniffing and when decoding.
bool PlausibleTga(const uint8_t* h, size_t n) {
  if (n < 18) return false;
  const unsigned cmType = h[1], type = h[2], cmSize = h[7], bpp = h[16];
  // The colour map type is 0 or 1.
  if (cmType > 1) return false;
  // Only image types 1, 2 and 3 and their RLE forms (9, 10, 11) are accepted.
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return false;
  // Colour-mapped pictures need a map of 15 to 32 bits per entry and indices of 8 or 16 bits.
  const bool mapped = type == 1 || type == 9;
  if (mapped && (cmType != 1 || (bpp != 8 && bpp != 16))) return false;
  if (mapped && cmSize != 15 && cmSize != 16 && cmSize != 24 && cmSize != 32) return false;
  // Truecolour and grey pixels are 8, 15, 16, 24 or 32 bits wide.
  if (!mapped && bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  if ((type == 3 || type == 11) && bpp != 8 && bpp != 16) return false;
  // Truecolour pixels take two bytes (15 or 16 bits) or more: an 8-bit one would be
  // read as three bytes where the file holds one.
  if ((type == 2 || type == 10) && bpp == 8) return false;
  // Width and height must be nonzero.
  if (Le16(h + 12) == 0 || Le16(h + 14) == 0) return false;
  return (h[17] & 0xc0) == 0;  // interleave bits are never set by real writers
}

// Decodes a TGA into the bitmap directly, blending alpha onto the matte. Pixels are stored into
// the output in file order, whatever their orientation; truncated data ends decoding early but
// still returns true.
bool DecodeTga(const std::vector<uint8_t>& f, const TDecodeOptions& o, TBitmap& out) {
  const size_t n = f.size();
  if (!PlausibleTga(f.data(), n)) return false;
  const unsigned idLen = f[0], type = f[2], bpp = f[16], desc = f[17];
  const unsigned cmFirst = Le16(&f[3]), cmLen = Le16(&f[5]), cmSize = f[7];
  const uint64_t w = Le16(&f[12]), h = Le16(&f[14]);
  if (!FitsLimit(w, h)) return false;
  const bool grey = type == 3 || type == 11, rle = type >= 9;
  // Alpha is used only when the descriptor's low four bits say there are attribute bits and the
  // pixel has room for them.
  const bool alpha = (desc & 15) != 0 && (bpp == 32 || (grey && bpp == 16));
  // The image ID field, idLen bytes long, is skipped.
  size_t at = 18 + idLen;
  // Colour map entries, as colours with alpha.
  std::vector<uint32_t> map;
  // Unpacks one pixel or map entry into R | G<<8 | B<<16 | A<<24; 15- and 16-bit values are 5-5-5,
  // e.g. a channel of 16 gives 16*255/31 = 131.
  auto readColour = [&](const uint8_t* p, unsigned bits, bool useAlpha) -> uint32_t {
    unsigned r, g, b, a = 255;
    if (bits == 15 || bits == 16) {
      const unsigned v = Le16(p);
      r = ((v >> 10) & 31) * 255 / 31;
      g = ((v >> 5) & 31) * 255 / 31;
      b = (v & 31) * 255 / 31;
    } else {
      b = p[0];
      g = p[1];
      r = p[2];
      if (bits == 32 && useAlpha) a = p[3];
    }
    // This packing is what store unpacks for Blend.
    return r | (g << 8) | (b << 16) | (a << 24);
  };
  // A map present in a non-mapped picture is skipped; its size still has to lie inside the file.
  if (f[1] == 1) {
    // Entry bytes are rounded up; e.g. 15-bit entries take 2 bytes.
    const size_t entryBytes = (cmSize + 7) / 8;
    if (at + size_t(cmLen) * entryBytes > n) return false;
    // Only colour-mapped pictures use the map (and only they are sure to have entries
    // of 15 to 32 bits); the others merely skip it.
    if (type == 1 || type == 9)
      for (unsigned k = 0; k < cmLen; ++k) map.push_back(readColour(&f[at + k * entryBytes], cmSize, alpha));
    // Leaves at at the first pixel byte.
    at += size_t(cmLen) * entryBytes;
  }
  if (!out.Allocate(int(w), int(h), TPixelFormat::kRgb24)) return false;
  // Bytes per pixel, rounded up; e.g. 15 bits take 2.
  const size_t pixelBytes = (bpp + 7) / 8;
  // Descriptor bit 0x20 marks top-down rows and 0x10 right-to-left columns.
  const bool topDown = desc & 0x20, rightToLeft = desc & 0x10;
  // Returns a pixel's colour as packed by readColour.
  auto pixelColour = [&](const uint8_t* p) -> uint32_t {
    if (type == 1 || type == 9) {
      const unsigned idx = pixelBytes == 2 ? Le16(p) : p[0];
      // The index is taken relative to the map's first entry index; one outside the map gives
      // opaque black.
      return idx >= cmFirst && idx - cmFirst < map.size() ? map[idx - cmFirst] : 0xff000000u;
    }
    if (grey) {
      // 16-bit grey has its alpha in the second byte.
      const unsigned a = bpp == 16 && alpha ? p[1] : 255;
      return p[0] | (p[0] << 8) | (p[0] << 16) | (a << 24);
    }
    return readColour(p, bpp, alpha);
  };
  // Pixels are counted over the whole picture, so RLE packets may run across row ends.
  const uint64_t total = w * h;
  uint64_t done = 0;
  // Places the next pixel in file order: done / w is the row and done % w the column, mirrored as
  // the descriptor asks.
  auto store = [&](uint32_t c) {
    const uint64_t y = done / w, x = done % w;
    // By default rows are bottom-up, so the first stored row goes to h - 1.
    const uint64_t ty = topDown ? y : h - 1 - y, tx = rightToLeft ? w - 1 - x : x;
    Blend(out.Row(int(ty)) + tx * 3, c & 255, (c >> 8) & 255, (c >> 16) & 255, c >> 24, o.matte);
    ++done;
  };
  // Decoding stops when every pixel is stored or the data runs out.
  while (done < total) {
    if (!rle) {
      if (at + pixelBytes > n) break;
      store(pixelColour(&f[at]));
      at += pixelBytes;
      continue;
    }
    if (at >= n) break;
    // A packet head: the high bit makes a run of one colour, and the low seven bits give the count
    // minus one; e.g. 0x83 repeats the next pixel 4 times.
    const unsigned head = f[at++];
    // count is therefore 1 to 128, never 0.
    const unsigned count = (head & 127) + 1;
    if (head & 128) {
      if (at + pixelBytes > n) break;
      const uint32_t c = pixelColour(&f[at]);
      at += pixelBytes;
      for (unsigned k = 0; k < count && done < total; ++k) store(c);
    } else {
      // A raw packet of count literal pixels; the done < total test keeps a long packet from
      // writing past the last pixel.
      for (unsigned k = 0; k < count && done < total; ++k) {
        if (at + pixelBytes > n) return true;
        store(pixelColour(&f[at]));
        at += pixelBytes;
      }
    }
  }
  return true;
}


// Big-endian readers for SGI and PSD; the caller must have checked that the bytes are available.
inline uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
inline uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// Tests whether a 128-byte header is a plausible PCX: the manufacturer byte 0x0a, version,
// encoding, bits per pixel, 1 to 4 planes, a maximum corner not before the minimum, and nonzero
// bytes per line.
bool PlausiblePcx(const uint8_t* h, size_t n) {
  // The version byte must be 0 to 5 but not 1, and the encoding byte must be 0 or 1.
  if (n < 128 || h[0] != 0x0a || h[1] > 5 || h[1] == 1 || h[2] > 1) return false;
  if (h[3] != 1 && h[3] != 2 && h[3] != 4 && h[3] != 8) return false;
  if (h[65] < 1 || h[65] > 4) return false;
  // Window corners are inclusive, so xmax >= xmin means the width is at least 1.
  return Le16(h + 8) >= Le16(h + 4) && Le16(h + 10) >= Le16(h + 6) && Le16(h + 66) > 0;
}

// PCX: run-length coded scan lines of one to four planes.
bool DecodePcx(const std::vector<uint8_t>& f, const TDecodeOptions& o, TBitmap& out) {
  const size_t n = f.size();
  if (!PlausiblePcx(f.data(), n)) return false;
  // bpl is bytes per line per plane; each decoded line holds planes * bpl bytes.
  const unsigned bpp = f[3], planes = f[65], bpl = Le16(&f[66]);
  // Corners are inclusive: xmin = 0 and xmax = 639 give a width of 640.
  const uint64_t w = uint64_t(Le16(&f[8])) - Le16(&f[4]) + 1;
  const uint64_t h = uint64_t(Le16(&f[10])) - Le16(&f[6]) + 1;
  // Each plane's line must hold w * bpp bits.
  if (!FitsLimit(w, h) || uint64_t(bpl) * 8 < w * bpp) return false;
  // Three or four planes of 8 bits are read as R, G, B; a fourth plane is ignored.
  const bool truecolour = bpp == 8 && planes >= 3;
  if (bpp == 8 && planes == 2) return false;
  if (bpp > 1 && bpp < 8 && planes != 1) return false;
  TColor palette[256];
  // The header's 16-colour palette, at offset 16; indices above 15 default to a grey ramp.
  for (int i = 0; i < 16; ++i) palette[i] = RgbColor(f[16 + 3 * i], f[17 + 3 * i], f[18 + 3 * i]);
  for (int i = 16; i < 256; ++i) palette[i] = RgbColor(uint8_t(i), uint8_t(i), uint8_t(i));
  if (bpp == 8 && planes == 1) {
    // An 8-bit single-plane file may end with a marker byte and a 768-byte palette; without it,
    // the picture is read as grey.
    if (n >= 128 + 769 && f[n - 769] == 0x0c)
      for (int i = 0; i < 256; ++i)
        palette[i] = RgbColor(f[n - 768 + 3 * i], f[n - 767 + 3 * i], f[n - 766 + 3 * i]);
    else
      for (int i = 0; i < 256; ++i) palette[i] = RgbColor(uint8_t(i), uint8_t(i), uint8_t(i));
  }
  // A single-plane 1-bit picture is drawn black and white, whatever the header palette holds.
  if (bpp == 1 && planes == 1) {
    palette[0] = RgbColor(0, 0, 0);
    palette[1] = RgbColor(255, 255, 255);
  }
  TRowSink sink(o, out);
  if (!sink.Begin(w, h)) return false;
  // The line holds the planes in turn, each bpl bytes long.
  const size_t lineBytes = size_t(planes) * bpl;
  std::vector<uint8_t> line(lineBytes);
  size_t at = 128;
  // The decoder keeps its run state from one line to the next, so a run can cross a line end.
  unsigned runLeft = 0;
  uint8_t runValue = 0;
  // The encoding byte is 1 for run-length coding; 0 means the bytes are stored as they are.
  const bool rle = f[2] == 1;
  for (uint64_t y = 0; y < h; ++y) {
    for (size_t k = 0; k < lineBytes; ++k) {
      // A new run starts when the last one is used up.
      if (runLeft == 0) {
        if (at >= n) {  // a short file: the rest stays black
          sink.Finish();
          return true;
        }
        const uint8_t b = f[at++];
        // A byte with its top two bits set holds a count in its low six bits, and the next byte is
        // repeated; e.g. 0xC3 0x7F gives three 0x7F.
        if (rle && (b & 0xc0) == 0xc0) {
          runLeft = b & 0x3f;
          if (at >= n) {
            sink.Finish();
            return true;
          }
          runValue = f[at++];
        } else {
          runLeft = 1;
          runValue = b;
        }
        // 0xC0 is a run of zero: the byte is consumed and k is stepped back, so the loop's ++k
        // leaves it where it was.
        if (runLeft == 0) {
          --k;
          continue;
        }
      }
      line[k] = runValue;
      --runLeft;
    }
    // The sink is given each line as soon as it is decoded.
    uint8_t* d = sink.Row(y);
    for (uint64_t x = 0; x < w; ++x, d += 3) {
      TColor c;
      // 24-bit colour: R, G and B planes follow one another.
      if (truecolour) {
        c = RgbColor(line[x], line[bpl + x], line[2 * size_t(bpl) + x]);
      } else if (bpp == 8) {
        c = palette[line[x]];
      } else if (bpp == 1) {
        unsigned idx = 0;
        // Planar 1-bit: plane p gives bit p of the index, so 4 planes reach all 16 header colours.
        for (unsigned p = 0; p < planes; ++p)
          idx |= unsigned((line[p * size_t(bpl) + x / 8] >> (7 - x % 8)) & 1) << p;
        c = palette[idx];
      } else {
        // Packed 2- or 4-bit pixels, high bits first, as in BMP.
        const size_t bit = x * bpp;
        c = palette[(line[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1)];
      }
      d[0] = RedOf(c);
      d[1] = GreenOf(c);
      d[2] = BlueOf(c);
    }
    sink.Put(y);
  }
  sink.Finish();
  return true;
}

// SGI: planar channels of one or two bytes a sample, verbatim or run-length coded,
// rows from the bottom up.
bool DecodeSgi(const std::vector<uint8_t>& f, const TDecodeOptions& o, TBitmap& out) {
  // Needs the whole 512-byte header before any field is read.
  const size_t n = f.size();
  if (n < 512) return false;
  // storage is 0 for verbatim data and 1 for RLE; bpc is bytes per sample; dim is 1 to 3
  // dimensions.
  const unsigned storage = f[2], bpc = f[3], dim = Be16(&f[4]);
  // xs, ys and zs are width, height and channel count; fewer dimensions force ys or zs to 1 below.
  uint64_t xs = Be16(&f[6]), ys = Be16(&f[8]), zs = Be16(&f[10]);
  if (storage > 1 || (bpc != 1 && bpc != 2) || dim < 1 || dim > 3) return false;
  if (dim == 1) ys = 1;
  if (dim < 3) zs = 1;
  if (zs == 0 || !FitsLimit(xs, ys)) return false;
  // At most four channels are used: grey, grey with alpha, RGB or RGBA; others are ignored.
  const unsigned channels = unsigned(std::min<uint64_t>(zs, 4));
  TRowSink sink(o, out);
  if (!sink.Begin(xs, ys)) return false;
  // Holds one row of each used channel, planar, xs bytes apart.
  std::vector<uint8_t> planes(size_t(channels) * xs, 0);
  const size_t tableEntries = size_t(ys) * size_t(zs);
  // RLE files start with a table of row starts and then a table of row lengths, 4 bytes per entry
  // for each of ys * zs rows, all within the file.
  if (storage == 1 && 512 + 8 * tableEntries > n) return false;
  // Fills dst with row y of channel c, leaving missing bytes at zero.
  auto readRow = [&](uint64_t y, unsigned c, uint8_t* dst) {
    std::fill(dst, dst + xs, 0);
    if (storage == 0) {
      // Verbatim channels are whole planes of ys rows, one after another.
      const size_t start = 512 + (size_t(c) * ys + y) * xs * bpc;
      for (uint64_t x = 0; x < xs; ++x) {
        const size_t at = start + x * bpc;
        if (at + bpc > n) return;
        dst[x] = f[at];  // the high byte of a two-byte sample
      }
      return;
    }
    // Row starts are listed channel by channel; the length table is not used.
    const size_t idx = size_t(c) * ys + y;
    size_t at = Be32(&f[512 + 4 * idx]);
    uint64_t x = 0;
    while (at + bpc <= n && x < xs) {
      // RLE units are bpc bytes wide; a unit's low seven bits give a count, and 0 ends the row.
      const unsigned head = bpc == 2 ? Be16(&f[at]) : f[at];
      at += bpc;
      const unsigned count = head & 0x7f;
      if (count == 0) break;
      // With the high bit set, count samples follow as they are; otherwise, the next sample is
      // repeated count times. Only the first byte of each unit is kept.
      if (head & 0x80) {
        for (unsigned k = 0; k < count && x < xs && at + bpc <= n; ++k, at += bpc) dst[x++] = f[at];
      } else {
        if (at + bpc > n) break;
        const uint8_t v = f[at];
        at += bpc;
        for (unsigned k = 0; k < count && x < xs; ++k) dst[x++] = v;
      }
    }
  };
  // Rows are stored bottom-up, so file row 0 is the last output row.
  for (uint64_t y = 0; y < ys; ++y) {
    for (unsigned c = 0; c < channels; ++c) readRow(y, c, planes.data() + c * xs);
    // Every output row is given to the sink exactly once.
    uint8_t* d = sink.Row(ys - 1 - y);
    for (uint64_t x = 0; x < xs; ++x, d += 3) {
      const uint8_t* p = planes.data() + x;
      // Two channels are grey with alpha; four are RGB with alpha; blending puts any alpha onto
      // the matte.
      if (channels >= 3)
        Blend(d, p[0], p[xs], p[2 * xs], channels == 4 ? p[3 * xs] : 255, o.matte);
      else
        Blend(d, p[0], p[0], p[0], channels == 2 ? p[xs] : 255, o.matte);
    }
    sink.Put(ys - 1 - y);
  }
  sink.Finish();
  return true;
}

// PSD and PSB: the merged picture stored after the layers, raw or PackBits coded.
bool DecodePsd(const std::vector<uint8_t>& f, const TDecodeOptions& o, TBitmap& out) {
  // The 26-byte header plus the color-mode-data length.
  const size_t n = f.size();
  if (n < 26 + 4) return false;
  // The header fields are big-endian: height at 14, width at 18, then depth and colour mode.
  const unsigned version = Be16(&f[4]), channels = Be16(&f[12]), depth = Be16(&f[22]),
                 mode = Be16(&f[24]);
  // Height comes before width in the header.
  const uint64_t h = Be32(&f[14]), w = Be32(&f[18]);
  // Version 1 is PSD and version 2 is PSB; 1 to 56 channels are accepted.
  if ((version != 1 && version != 2) || channels < 1 || channels > 56) return false;
  if (depth != 1 && depth != 8 && depth != 16) return false;
  if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 4 && mode != 7 && mode != 8)
    return false;
  // The format's own bounds: 30,000 pixels a side, 300,000 in the large variant.
  const uint64_t maxSide = version == 1 ? 30000 : 300000;
  // The sides are checked against the format's bounds and against FitsLimit.
  if (w > maxSide || h > maxSide || !FitsLimit(w, h)) return false;
  // Three length-prefixed sections follow the header.
  size_t at = 26;
  // Skips one section, reading its 4- or 8-byte length and checking it against the remaining
  // bytes, which holds even for an 8-byte length that would overflow size_t.
  auto skipBlock = [&](bool wide) {
    const size_t lenBytes = wide ? 8 : 4;
    if (at + lenBytes > n) return false;
    // An 8-byte length is read as two big-endian 32-bit halves.
    uint64_t len = wide ? (uint64_t(Be32(&f[at])) << 32) | Be32(&f[at + 4]) : Be32(&f[at]);
    at += lenBytes;
    if (len > n - at) return false;
    at += size_t(len);
    return true;
  };
  // In indexed mode, the first section holds the palette: 256 reds, then 256 greens, then 256
  // blues.
  const size_t paletteAt = at + 4;
  // The palette is used only when its 768 bytes lie in the file and the section length says they
  // are there.
  const bool havePalette = mode == 2 && at + 4 + 768 <= n && Be32(&f[at]) >= 768;
  // The layer section has an 8-byte length in PSB, and 4 bytes in PSD.
  if (!skipBlock(false) || !skipBlock(false) || !skipBlock(version == 2)) return false;
  if (at + 2 > n) return false;
  // The merged picture data starts with a two-byte compression code.
  const unsigned compression = Be16(&f[at]);
  at += 2;
  if (compression > 1) return false;  // zip-coded merged data is left undecoded
  // RGB and CMYK use up to four channels; all other modes use the first one or two (grey and
  // alpha).
  const unsigned need = mode == 3 ? std::min(channels, 4u) : mode == 4 ? std::min(channels, 4u)
                                                                      : std::min(channels, 2u);
  // Bytes per channel row: 1-bit rows are packed 8 pixels a byte, and deeper rows hold one byte
  // per byte of depth.
  const size_t rowBytes = depth == 1 ? size_t((w + 7) / 8) : size_t(w) * (depth / 8);
  // RLE row lengths are 2 bytes in PSD and 4 in PSB.
  const size_t countBytes = version == 2 ? 4 : 2;
  const size_t countsAt = at;
  // With RLE, the data starts after the length table of every channel, including unused ones.
  const size_t data = compression == 1 ? at + size_t(channels) * size_t(h) * countBytes : at;
  if (data > n) return false;
  // Where the row of each channel we use starts: raw rows follow one another, coded rows
  // have their lengths listed first (so that list lies in the file, and so does this one's
  // worth of offsets). The picture is then put together a row at a time.
  std::vector<size_t> rleStart;
  // Row starts are summed from the lengths, channel by channel; e.g. lengths 10, 12, 8 from data
  // give starts data, data+10 and data+22.
  if (compression == 1) {
    // One extra entry marks the end of the last row used, so each row is bounded by its successor.
    rleStart.resize(size_t(need) * size_t(h) + 1);
    size_t sum = data;
    // Only need * h lengths are read; they lie inside the file because data <= n was checked.
    for (size_t i = 0; i + 1 < rleStart.size(); ++i) {
      rleStart[i] = sum;
      const size_t ci = countsAt + i * countBytes;
      sum += countBytes == 4 ? Be32(&f[ci]) : Be16(&f[ci]);
    }
    rleStart.back() = sum;
  }
  TRowSink sink(o, out);
  if (!sink.Begin(w, h)) return false;
  // Holds one channel row of raw bytes before it is reduced to one byte a pixel.
  std::vector<uint8_t> row(rowBytes);
  // Holds one row of each channel used, one byte a pixel, channel after channel.
  std::vector<uint8_t> samples(size_t(need) * size_t(w));
  // Each row assembles its channels, then turns them into RGB.
  for (uint64_t y = 0; y < h; ++y) {
    unsigned absent = 0;  // channels whose row lies past the end of the file
    for (unsigned c = 0; c < need; ++c) {
      uint8_t* p = samples.data() + size_t(c) * size_t(w);
      // Index of this channel row in the file's channel-major order.
      const size_t plane = size_t(c) * size_t(h) + size_t(y);
      if (compression == 0) {
        // Past the end of the file a row reads as zero bytes.
        const uint64_t start = uint64_t(data) + uint64_t(plane) * rowBytes;
        // A raw row wholly past the file is white for bitmap mode and black otherwise.
        if (start >= n) {
          std::fill(p, p + w, depth == 1 ? 255 : 0);
          ++absent;
          continue;
        }
        // A row cut short by the end of the file keeps only the bytes present.
        const size_t take = std::min<uint64_t>(rowBytes, n - start);
        // 8-bit rows go straight into the samples, so the packing loop below is skipped.
        if (depth == 8) {
          std::copy(f.begin() + long(start), f.begin() + long(start + take), p);
          std::fill(p + take, p + w, 0);
          continue;
        }
        std::fill(row.begin(), row.end(), 0);
        std::copy(f.begin() + long(start), f.begin() + long(start + take), row.begin());
      } else {
        std::fill(row.begin(), row.end(), 0);
        // A PackBits row is read between its own start and the next row's start, cut at the file's
        // end.
        size_t i = rleStart[plane], k = 0;
        const size_t end = std::min(n, rleStart[plane + 1]);
        while (i < end && k < rowBytes) {
          // PackBits: a head from 0 to 127 copies head + 1 bytes; -1 to -127 repeat the next byte
          // 1 - head times, e.g. -3 gives 4 copies; -128 does nothing.
          const int head = int8_t(f[i++]);
          if (head >= 0) {
            for (int j = 0; j <= head && i < end && k < rowBytes; ++j) row[k++] = f[i++];
          } else if (head != -128) {
            if (i >= end) break;
            const uint8_t v = f[i++];
            for (int j = 0; j < 1 - head && k < rowBytes; ++j) row[k++] = v;
          }
        }
      }
      // Every channel, raw or RLE, comes here except 8-bit raw rows.
      for (uint64_t x = 0; x < w; ++x) {
        if (depth == 1)
          p[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // set bits are black
        else
          p[x] = row[x * (depth / 8)];  // the high byte of a 16-bit sample
      }
    }
    // The row comes from the sink, so a large picture is reduced as it arrives.
    uint8_t* const line = sink.Row(y);
    uint8_t* d = line;
    // A row past the end of the file is one colour: work out its first pixel only.
    const uint64_t worked = absent == need ? 1 : w;
    // worked is 1 when all channels of the row were past the file, and w otherwise.
    for (uint64_t x = 0; x < worked; ++x, d += 3) {
      auto ch = [&](unsigned c) { return unsigned(samples[size_t(c) * size_t(w) + x]); };
      if (mode == 3 && need >= 3) {
        Blend(d, ch(0), ch(1), ch(2), need == 4 ? ch(3) : 255, o.matte);
      } else if (mode == 4 && need == 4) {  // stored inverted: 255 is no ink
        // In CMYK mode each value is scaled by K, with 255 meaning no ink: C = 255 and K = 255
        // give 255.
        const unsigned k = ch(3);
        d[0] = uint8_t(ch(0) * k / 255);
        d[1] = uint8_t(ch(1) * k / 255);
        d[2] = uint8_t(ch(2) * k / 255);
      } else if (mode == 2 && havePalette) {
        // Indexed mode looks the sample up in the palette's three 256-byte planes.
        const unsigned v = ch(0);
        d[0] = f[paletteAt + v];
        d[1] = f[paletteAt + 256 + v];
        d[2] = f[paletteAt + 512 + v];
      } else {
        // Grey, bitmap and other modes use the first channel as grey, and a second as alpha except
        // in CMYK mode.
        Blend(d, ch(0), ch(0), ch(0), need == 2 && mode != 4 ? ch(1) : 255, o.matte);
      }
    }
    // Copies the first pixel across the rest of a row that lay wholly past the file.
    for (uint64_t x = worked; x < w; ++x, d += 3) std::memcpy(d, line, 3);
    sink.Put(y);
  }
  sink.Finish();
  return true;
}

// Tests whether a header is a plausible icon or cursor file. Its only magic number is the leading
// zero word, so the check also tests type, count and the first entry's fields.
bool PlausibleIco(const uint8_t* h, size_t n) {
  // The header has a zero reserved word, type 1 or 2, and a nonzero image count.
  if (n < 22 || Le16(h) != 0 || (Le16(h + 2) != 1 && Le16(h + 2) != 2) || Le16(h + 4) == 0) return false;
  const unsigned bpp = Le16(h + 12);
  // The first entry's reserved byte must be 0 and its bit count a standard one; 0 is allowed since
  // some files leave it unset.
  return h[9] == 0 && (bpp == 0 || bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 ||
                       bpp == 32);
}

// Icons and cursors: the largest image of the file, stored as PNG or as a bitmap whose
// transparency mask follows the colours.
bool DecodeIco(const std::vector<uint8_t>& f, const TDecodeOptions& o, TBitmap& out) {
  // Decodes one image from an icon or cursor file: the one with the largest area and, for equal
  // areas, the higher bit count, given that its offset lies inside the file.
  const size_t n = f.size();
  if (!PlausibleIco(f.data(), n)) return false;
  // Count is the number of 16-byte directory entries following the 6-byte header.
  const unsigned count = Le16(&f[4]);
  size_t best = 0;
  uint64_t bestScore = 0;
  // Entries past the end of the file are not read.
  for (unsigned i = 0; i < count && 6 + 16 * size_t(i) + 16 <= n; ++i) {
    const uint8_t* e = &f[6 + 16 * size_t(i)];
    // A size byte of 0 stands for 256.
    const uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    // Area comes first in the score and bit count breaks ties; e.g. 32 x 32 at 32 bits scores
    // (1024 << 8) | 32 = 262176.
    const uint64_t score = (w * h << 8) | Le16(e + 6);
    // Only a higher score replaces the best, so among equal scores the first entry wins.
    if (score > bestScore && Le32(e + 12) < n) {
      bestScore = score;
      best = 6 + 16 * size_t(i);
    }
  }
  // No usable entry leaves bestScore at 0.
  if (!bestScore) return false;
  // at is the image's offset, already known to lie within the file.
  const size_t at = Le32(&f[best + 12]);
  // The image size is cut at the end of the file.
  const size_t size = std::min<size_t>(Le32(&f[best + 8]), n - at);
  // An image that starts with the PNG signature is decoded as PNG from memory.
  if (size >= 8 && std::memcmp(&f[at], "\x89PNG\r\n\x1a\n", 8) == 0) {
    // fmemopen reads the bytes in place; the guard closes the stream before this function returns.
    std::FILE* m = ::fmemopen(const_cast<uint8_t*>(&f[at]), size, "rb");
    if (!m) return false;
    // The guard is declared before DecodePng runs, so the stream is closed even when decoding
    // fails.
    FilePtr guard(m);
    return DecodePng(m, o, out);
  }
  // A bitmap without its file header, twice as high (colours, then the mask).
  if (size < 40 || Le32(&f[at]) < 40 || Le32(&f[at]) > 124) return false;
  // The header size was checked above to be 40 to 124 bytes.
  const uint32_t hdr = Le32(&f[at]);
  // The header stores twice the picture height: colour rows first, then the mask rows.
  const int64_t w = int32_t(Le32(&f[at + 4])), h2 = int32_t(Le32(&f[at + 8]));
  const unsigned bpp = Le16(&f[at + 14]);
  // A height field of 1 or less would leave no colour rows.
  if (w <= 0 || h2 <= 1 || !FitsLimit(uint64_t(w), uint64_t(h2))) return false;
  // The colour part is half the stored height; e.g. a field of 64 gives 32 rows.
  const int64_t h = h2 / 2;
  // A BMP file is built from the header with 14 extra bytes in front.
  std::vector<uint8_t> bmp(14 + size);
  std::memcpy(&bmp[14], &f[at], size);
  bmp[0] = 'B';
  bmp[1] = 'M';
  // Palette entries: the header's count, or 2^bpp when that count is 0; pictures above 8 bits have
  // none.
  const uint32_t colours = bpp <= 8 ? (Le32(&f[at + 32]) ? Le32(&f[at + 32]) : 1u << bpp) : 0;
  // Pixel data follows the header and palette, 4 bytes per palette entry; e.g. 8 bits with no
  // count gives 14 + 40 + 1024 = 1078.
  const uint32_t offBits = 14 + hdr + 4 * std::min<uint32_t>(colours, 256);
  auto put32 = [&](size_t i, uint32_t v) {
    for (int k = 0; k < 4; ++k) bmp[i + size_t(k)] = uint8_t(v >> (8 * k));
  };
  // Writes the pixel-data offset into the new file header.
  put32(10, offBits);
  // The height field is replaced with the colour part's height, so DecodeBmp reads only the colour
  // rows as a bottom-up picture.
  put32(14 + 8, uint32_t(h));
  // Default options decode at full size, so that output rows match the mask rows used below.
  if (!DecodeBmp(bmp, TDecodeOptions{}, out)) return false;
  // The mask: one bit a pixel, rows bottom-up, set bits transparent.
  const size_t colourStride = ((size_t(w) * bpp + 31) / 32) * 4;
  // Mask rows are 1 bit a pixel, padded to 4 bytes; e.g. w = 32 takes 4 bytes.
  const size_t maskStride = ((size_t(w) + 31) / 32) * 4;
  // The mask begins after all colour rows.
  const size_t maskAt = offBits + colourStride * size_t(h);
  for (int64_t y = 0; y < h; ++y) {
    const size_t row = maskAt + size_t(y) * maskStride;
    // Mask rows not wholly in the data are skipped, leaving those pixels as decoded.
    if (row + maskStride > bmp.size()) break;
    // The mask is bottom-up, so mask row 0 is the last output row.
    uint8_t* d = out.Row(int(h - 1 - y));
    for (int64_t x = 0; x < w; ++x, d += 3)
      if ((bmp[row + size_t(x) / 8] >> (7 - x % 8)) & 1) {
        d[0] = RedOf(o.matte);
        d[1] = GreenOf(o.matte);
        d[2] = BlueOf(o.matte);
      }
  }
  return true;
}

// Autodesk Animator cels: a 32-byte header, a palette of 6-bit values, then the pixels.
bool DecodeCel(const std::vector<uint8_t>& f, TBitmap& out) {
  const size_t n = f.size();
  // The header and 768-byte palette must be present, along with the two checked header fields.
  if (n < 32 + 768 || Le16(&f[0]) != 0x9119 || f[10] != 8) return false;
  // Width and height are 16-bit fields at offsets 2 and 4.
  const uint64_t w = Le16(&f[2]), h = Le16(&f[4]);
  if (!FitsLimit(w, h) || !out.Allocate(int(w), int(h), TPixelFormat::kRgb24)) return false;
  // Widens a 6-bit palette value to 8 bits; values above 63 count as 63. E.g. 32 gives 32*255/63 =
  // 129.
  auto six = [](uint8_t v) { return uint8_t(std::min(63, int(v)) * 255 / 63); };
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* d = out.Row(int(y));
    for (uint64_t x = 0; x < w; ++x, d += 3) {
      // Pixels start at 800, after the header and palette, one byte each; a short file ends
      // decoding with success.
      const size_t at = 800 + size_t(y * w + x);
      if (at >= n) return true;
      // A pixel byte indexes the 256 RGB triples, so p stays below 800.
      const size_t p = 32 + 3 * size_t(f[at]);
      d[0] = six(f[p]);
      d[1] = six(f[p + 1]);
      d[2] = six(f[p + 2]);
    }
  }
  return true;
}
}  // namespace

// Tells the picture format from at most the first n bytes of a file. Formats with fixed leading
// bytes are tested first, and the header heuristics for ICO, PCX and TGA come last, since they
// would also accept other files.
TPictureFormat SniffPictureFormat(const uint8_t* h, size_t n) {
  // JPEG's start-of-image marker followed by the first byte of a second marker.
  if (n >= 3 && h[0] == 0xff && h[1] == 0xd8 && h[2] == 0xff) return TPictureFormat::kJpeg;
  if (n >= 8 && std::memcmp(h, "\x89PNG\r\n\x1a\n", 8) == 0) return TPictureFormat::kPng;
  if (n >= 6 && (std::memcmp(h, "GIF87a", 6) == 0 || std::memcmp(h, "GIF89a", 6) == 0))
    return TPictureFormat::kGif;
  // 18 bytes: enough to reach the header size field.
  if (n >= 18 && h[0] == 'B' && h[1] == 'M') return TPictureFormat::kBmp;
  // Classic TIFF has 42 and BigTIFF has 43, in little-endian (II) or big-endian (MM) byte order.
  if (n >= 4 && ((h[0] == 'I' && h[1] == 'I' && (h[2] == 42 || h[2] == 43) && h[3] == 0) ||
                 (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43))))
    return TPictureFormat::kTiff;
  // P1 to P6 followed by whitespace or a comment, as DecodePnm requires.
  if (n >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '6' &&
      (h[2] == ' ' || h[2] == '\t' || h[2] == '\r' || h[2] == '\n' || h[2] == '#'))
    return TPictureFormat::kPnm;
  // PSD is version 1 and PSB version 2, as DecodePsd accepts.
  if (n >= 6 && std::memcmp(h, "8BPS", 4) == 0 && (h[5] == 1 || h[5] == 2) && h[4] == 0)
    return TPictureFormat::kPsd;
  // The same header checks as DecodeSgi makes for storage type and bytes per sample.
  if (n >= 4 && h[0] == 0x01 && h[1] == 0xda && h[2] <= 1 && (h[3] == 1 || h[3] == 2))
    return TPictureFormat::kSgi;
  // Matches the little-endian word DecodeCel checks, with the same byte at offset 10.
  if (n >= 11 && h[0] == 0x19 && h[1] == 0x91 && h[10] == 8) return TPictureFormat::kCel;
  // The order matters: an icon header would also meet weaker tests, so it is tried before PCX and
  // TGA.
  if (PlausibleIco(h, n)) return TPictureFormat::kIco;
  if (PlausiblePcx(h, n)) return TPictureFormat::kPcx;
  if (PlausibleTga(h, n)) return TPictureFormat::kTga;
  return TPictureFormat::kUnknown;
}

// Opens the file, sniffs its format from the first 128 bytes, and sends it to the matching
// decoder. On failure, out is left empty.
bool DecodePicture(const std::string& path, const TDecodeOptions& options, TBitmap& out) {
  // The bitmap is cleared first, so every early return leaves it empty.
  out.Clear();
  FilePtr f = OpenForReading(path);
  if (!f) return false;
  // 128 bytes is the whole PCX header, the longest any test reads.
  uint8_t head[128];
  const size_t got = std::fread(head, 1, sizeof head, f.get());
  const TPictureFormat format = SniffPictureFormat(head, got);
  if (format == TPictureFormat::kUnknown) return false;
  // Decoders read from the start of the file.
  std::rewind(f.get());
  bool ok = false;
  switch (format) {
    case TPictureFormat::kJpeg: {
      TDecodeOptions o = options;
      // Any scale other than 2, 4 or 8 becomes 1, so the JPEG decoder sees only a valid
      // denominator.
      if (o.jpegScaleDenom != 2 && o.jpegScaleDenom != 4 && o.jpegScaleDenom != 8)
        o.jpegScaleDenom = 1;
      ok = DecodeJpeg(f.get(), o, out);
      break;
    }
    case TPictureFormat::kPng: ok = DecodePng(f.get(), options, out); break;
    case TPictureFormat::kGif: {
      // giflib takes and closes its own descriptor, so a duplicate is handed over and f still
      // closes the original. The duplicate shares the file offset, and the seek puts that offset
      // at the start.
      int fd = ::dup(::fileno(f.get()));
      if (fd < 0) return false;
      ::lseek(fd, 0, SEEK_SET);
      ok = DecodeGif(fd, options, out);
      break;
    }
    case TPictureFormat::kTiff:
      // TIFF is opened again by path through libtiff, so this stream is closed first.
      f.reset();
      ok = DecodeTiff(path, options, out);
      break;
    default: {
      // All other formats are read whole into memory and parsed from there.
      std::vector<uint8_t> data;
      if (!ReadWhole(f.get(), data)) return false;
      if (format == TPictureFormat::kBmp) ok = DecodeBmp(data, options, out);
      if (format == TPictureFormat::kPnm) ok = DecodePnm(data, out);
      if (format == TPictureFormat::kTga) ok = DecodeTga(data, options, out);
      if (format == TPictureFormat::kPcx) ok = DecodePcx(data, options, out);
      if (format == TPictureFormat::kSgi) ok = DecodeSgi(data, options, out);
      if (format == TPictureFormat::kPsd) ok = DecodePsd(data, options, out);
      if (format == TPictureFormat::kIco) ok = DecodeIco(data, options, out);
      if (format == TPictureFormat::kCel) ok = DecodeCel(data, out);
    }
  }
  // A failed decoder may leave a partial bitmap; it is cleared here.
  if (!ok) out.Clear();
  return ok;
}

// Reads a JPEG's stored size without decoding any pixels; false on any failure to open or read the
// header.
bool ReadJpegSize(const std::string& path, int& width, int& height) {
  FilePtr f = OpenForReading(path);
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegProgress progress{};
  SetUpJpeg(cinfo, err, progress);
  // The progress manager is set up but not attached here, so the header read has no scan or work
  // limits.
  return ReadJpegSizeFrame(f.get(), cinfo, err, width, height);
}

}  // namespace folidex
