// Tests of thumbnails: fitting, drawing, naming, the decoders, the Lanczos-3 resampler,
// the encoders read back by the usual image tools, hostile pictures and the pool.
#include "html/thumbnail.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <filesystem>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

#include "config/general_settings.h"
#include "config/option_set.h"
#include "core/icons.h"
#include "html/create_html.h"
#include "html/page_writer.h"
#include "html/picture_decode.h"
#include "html/picture_save.h"
#include "html/resample.h"
#include "html/thumbnail_pool.h"
#include "html_fixture.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::PublishSetup;
using test::ReadFile;
using test::RunProgram;
using test::TempDir;
using test::TreeBuilder;

TBitmap Solid(int w, int h, TColor c) {
  TBitmap b;
  b.Allocate(w, h, TPixelFormat::kRgb24);
  FillRect(b, {0, 0, w, h}, c);
  return b;
}

// A picture with detail everywhere: gradients plus seeded noise.
TBitmap Photo(int w, int h, unsigned seed = 7) {
  TBitmap b;
  b.Allocate(w, h, TPixelFormat::kRgb24);
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = b.Row(y) + 3 * x;
      const double fx = double(x) / w, fy = double(y) / h;
      p[0] = uint8_t(std::clamp(int(255 * fx) + noise(rng), 0, 255));
      p[1] = uint8_t(std::clamp(int(128 + 100 * std::sin(fx * 12 + fy * 5)) + noise(rng), 0, 255));
      p[2] = uint8_t(std::clamp(int(255 * fy) + noise(rng), 0, 255));
    }
  return b;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

std::string Jpeg(const TBitmap& b, int quality = 90) {
  std::string s;
  TJpegSaveOptions o;
  o.quality = quality;
  EXPECT_TRUE(EncodeJpeg(b, o, s));
  return s;
}
std::string Png(const TBitmap& b) {
  std::string s;
  EXPECT_TRUE(EncodePng(b, false, s));
  return s;
}

// identify's view of a file: "format width height depth interlace alpha".
std::string Identify(const std::string& path, const std::string& format =
                                                  "%m %w %h %z %[interlace] %A") {
  std::string out;
  if (RunProgram({"identify", "-format", format, path}, &out) != 0) return "identify failed";
  return out;
}

TThumbnailSettings Plain() {
  TThumbnailSettings s;
  s.border = false;
  s.background = false;
  return s;
}

// ---------------------------------------------------------------- geometry

TEST(FitRect, CentresThePictureShapeInTheBox) {
  struct {
    TRect box;
    int w, h;
    TRect want;
  } cases[] = {
      {{0, 0, 32, 32}, 640, 480, {0, 4, 32, 28}},
      {{0, 0, 32, 32}, 100, 50, {0, 8, 32, 24}},
      {{0, 0, 32, 32}, 480, 640, {4, 0, 28, 32}},
      {{0, 0, 32, 32}, 16, 16, {0, 0, 32, 32}},
      {{5, 5, 28, 28}, 640, 480, {5, 8, 28, 25}},  // inside a border: offsets kept
      {{0, 0, 150, 100}, 3000, 4000, {37, 0, 112, 100}},
      {{0, 0, 32, 32}, 0, 10, {0, 0, 32, 32}},  // no picture size: the box
  };
  for (const auto& c : cases) {
    const TRect r = FitRect(c.box, c.w, c.h);
    EXPECT_EQ(r, c.want) << c.w << "x" << c.h << " got " << r.Left << "," << r.Top << ","
                         << r.Right << "," << r.Bottom;
  }
}

TEST(FitRect, MulDivRoundsHalvesAwayFromZero) {
  EXPECT_EQ(MulDiv(1, 5, 2), 3);
  EXPECT_EQ(MulDiv(-1, 5, 2), -3);
  EXPECT_EQ(MulDiv(1, 4, 3), 1);
  EXPECT_EQ(MulDiv(7, 1, 0), -1);
}

TEST(JpegScale, CoarsestScaleStillCoveringTheSpace) {
  struct {
    uint32_t w, h;
    int a, b, want;
  } cases[] = {
      {2000, 1500, 32, 32, 8},   // min(4688, 6250)
      {4000, 3000, 150, 150, 8},
      {300, 300, 150, 150, 2},   // exactly 200
      {299, 299, 150, 150, 1},   // 199.3
      {5000, 799, 200, 200, 4},  // 399.5 rounds to 400 (even)
      {5000, 797, 200, 200, 2},  // 398.5 rounds to 398 (even)
      {5000, 399, 200, 200, 2},  // 199.5 rounds to 200 (even)
      {640, 480, 23, 23, 8},
      {640, 480, 0, 23, 1},      // no space left: full size
  };
  for (const auto& c : cases)
    EXPECT_EQ(JpegScaleDenom(c.w, c.h, c.a, c.b), c.want) << c.w << "x" << c.h << " in " << c.a;
}

// ---------------------------------------------------------------- drawing

class ThumbnailTest : public ::testing::Test {
 protected:
  std::string Picture(const std::string& name, const std::string& bytes) {
    const std::string path = dir / ("cd/" + name);
    WriteBytes(path, bytes);
    return path;
  }
  TEObj& Entry(const std::string& path, int kind, uint32_t w = 0, uint32_t h = 0,
               bool palette = false) {
    entries.push_back(std::make_unique<TEObj>());
    TEObj& e = *entries.back();
    e.SetPath(path);
    e.Kind = KindOfImageType(kind);
    e.IconIndex = kind >= 1 && kind <= 3 ? kIconPicture : kIconText;
    if (kind >= 1 && kind <= 3) {
      e.ImageInfo = std::make_unique<TImageRec>();
      e.ImageInfo->ImageType = kind;
      e.ImageInfo->Width = w;
      e.ImageInfo->Height = h;
      e.ImageInfo->Palette = palette;
    }
    return e;
  }
  std::string Create(TEObj& e, int& w, int& h, const TThumbnailSettings& s) {
    fs::create_directories(dir / ("out/" + s.thumbnailPath));  // as the tag does
    return CreateThumbnail(e, dir / "out/", dir / "cd", w, h, s, messages, log);
  }

  TempDir dir;
  MessageTable messages;
  RecordingErrorLog log;
  std::vector<std::unique_ptr<TEObj>> entries;
};

TEST_F(ThumbnailTest, BorderLeavesTheInnerSquareAndDrawsTheFrame) {
  TEObj& e = Entry(Picture("sq.png", Png(Solid(100, 100, RgbColor(200, 0, 0)))), 3, 100, 100);
  TBitmap canvas = Solid(32, 32, RgbColor(1, 2, 3));
  TRect r{0, 0, 32, 32};
  TThumbnailSettings s;
  DrawThumbnail(e, r, canvas, 0, RgbColor(0, 0, 255), true, true, true, 4, s, messages, log);
  EXPECT_EQ(r, (TRect{5, 5, 28, 28}));
  EXPECT_EQ(canvas.Pixel(1, 1), RgbColor(255, 255, 255));    // highlight corner
  EXPECT_EQ(canvas.Pixel(30, 1), RgbColor(255, 255, 255));   // top edge ends before x 31
  EXPECT_EQ(canvas.Pixel(31, 1), RgbColor(128, 128, 128));   // shadow, right edge
  EXPECT_EQ(canvas.Pixel(2, 31), RgbColor(128, 128, 128));   // shadow, bottom edge
  EXPECT_EQ(canvas.Pixel(1, 31), RgbColor(0, 0, 255));       // both lines end before it
  EXPECT_EQ(canvas.Pixel(0, 0), RgbColor(0, 0, 255));        // background
  EXPECT_EQ(canvas.Pixel(4, 4), RgbColor(0, 0, 255));
  EXPECT_EQ(canvas.Pixel(5, 5), RgbColor(200, 0, 0));        // the picture
  EXPECT_EQ(canvas.Pixel(27, 27), RgbColor(200, 0, 0));
  EXPECT_EQ(canvas.Pixel(28, 28), RgbColor(0, 0, 255));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ThumbnailTest, SmallPictureIsCentredOnlyWithBackground) {
  TEObj& e = Entry(Picture("small.png", Png(Solid(16, 16, RgbColor(0, 200, 0)))), 3, 16, 16);
  TThumbnailSettings s = Plain();
  {
    TBitmap canvas = Solid(32, 32, RgbColor(9, 9, 9));
    TRect r{0, 0, 32, 32};
    DrawThumbnail(e, r, canvas, 0, RgbColor(255, 0, 0), false, true, false, 4, s, messages, log);
    EXPECT_EQ(r, (TRect{0, 0, 32, 32}));
    EXPECT_EQ(canvas.Pixel(8, 8), RgbColor(0, 200, 0));
    EXPECT_EQ(canvas.Pixel(23, 23), RgbColor(0, 200, 0));
    EXPECT_EQ(canvas.Pixel(7, 7), RgbColor(255, 0, 0));
    EXPECT_EQ(canvas.Pixel(24, 24), RgbColor(255, 0, 0));
  }
  {
    int w = 32, h = 32;
    Create(e, w, h, s);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 32);
    TBitmap back;
    ASSERT_TRUE(DecodePicture(dir / "out/pics/tn_small.jpg", {}, back));
    EXPECT_EQ(back.Width(), 32);
    const TColor c = back.Pixel(4, 4);
    EXPECT_LT(RedOf(c), 40);  // the picture sits at the origin
    EXPECT_GT(GreenOf(c), 160);
  }
  // With ZoomImage the small picture fills the box.
  s.zoomImage = true;
  TBitmap canvas = Solid(32, 32, RgbColor(9, 9, 9));
  TRect r{0, 0, 32, 32};
  DrawThumbnail(e, r, canvas, 1, RgbColor(255, 0, 0), true, true, false, 4, s, messages, log);
  EXPECT_EQ(r, (TRect{0, 0, 32, 32}));
  EXPECT_EQ(canvas.Pixel(0, 0), RgbColor(0, 200, 0));
}

TEST_F(ThumbnailTest, WithoutBorderAndBackgroundTheThumbnailTakesThePictureShape) {
  struct {
    std::string name;
    int w, h, box, wantW, wantH;
  } cases[] = {{"wide.jpg", 100, 50, 32, 32, 16}, {"vga.jpg", 640, 480, 32, 32, 24},
               {"tall.jpg", 480, 640, 32, 24, 32},
               {"line.jpg", 2000, 16, 32, 32, 1}};  // never an empty thumbnail
  for (const auto& c : cases) {
    TEObj& e = Entry(Picture(c.name, Jpeg(Photo(c.w, c.h))), 1, uint32_t(c.w), uint32_t(c.h));
    int w = c.box, h = c.box;
    const std::string address = Create(e, w, h, Plain());
    EXPECT_EQ(w, c.wantW) << c.name;
    EXPECT_EQ(h, c.wantH) << c.name;
    const std::string stem = c.name.substr(0, c.name.find('.'));
    EXPECT_EQ(address, "pics/tn_" + stem + ".jpg");
    EXPECT_EQ(Identify(dir / ("out/" + address)),
              "JPEG " + std::to_string(c.wantW) + " " + std::to_string(c.wantH) + " 8 None False");
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(ThumbnailTest, LargeJpegIsDecodedAtAnEighth) {
  const std::string path = Picture("big.jpg", Jpeg(Photo(2000, 1500), 80));
  TDecodeOptions o;
  o.jpegScaleDenom = JpegScaleDenom(2000, 1500, 32, 32);
  EXPECT_EQ(o.jpegScaleDenom, 8);
  TBitmap b;
  ASSERT_TRUE(DecodePicture(path, o, b));
  EXPECT_EQ(b.Width(), 250);
  EXPECT_EQ(b.Height(), 188);
  // An entry without header information still gets the reduced decode and a thumbnail.
  TEObj& e = Entry(path, 1);
  int w = 32, h = 32;
  Create(e, w, h, Plain());
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 24);
}

TEST_F(ThumbnailTest, IconThumbnailIsNamedAfterTheIconAndShared) {
  TThumbnailSettings s = Plain();
  TEObj& a = Entry(dir / "cd/docs/readme.txt", 0);
  TEObj& b = Entry(dir / "cd/notes.txt", 0);
  a.IconIndex = b.IconIndex = 12;
  int w = 32, h = 32;
  EXPECT_EQ(Create(a, w, h, s), "pics/tn_12.png");
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  w = h = 32;
  EXPECT_EQ(Create(b, w, h, s), "pics/tn_12.png");
  ASSERT_TRUE(a.ImageInfo);
  EXPECT_TRUE(a.ImageInfo->Palette);
  EXPECT_EQ(a.ImageInfo->Width, 32u);
  EXPECT_EQ(a.ImageInfo->BitsPerPixel, 8u);
  EXPECT_EQ(Identify(dir / "out/pics/tn_12.png", "%m %w %h %[png:IHDR.color-type-orig]"),
            "PNG 32 32 3");
  // A small box takes the 16 x 16 icon.
  TEObj& c = Entry(dir / "cd/x.txt", 0);
  c.IconIndex = kIconText;
  w = h = 16;
  Create(c, w, h, s);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(c.ImageInfo->Width, 16u);
}

TEST_F(ThumbnailTest, PaletteFormatFollowsGifAvailability) {
  OptionSet o;
  GeneralSettings g;
  g.SavePaletteImagesAs = 1;
  g.SaveAsGIFAvailable = false;
  EXPECT_FALSE(ThumbnailSettingsOf(o, g).paletteAsGif);
  TEObj& e = Entry(dir / "cd/a.txt", 0);
  int w = 32, h = 32;
  EXPECT_EQ(Create(e, w, h, ThumbnailSettingsOf(o, g)), "pics/tn_2.png");
  g.SaveAsGIFAvailable = true;
  w = h = 32;
  EXPECT_EQ(Create(e, w, h, ThumbnailSettingsOf(o, g)), "pics/tn_2.gif");
  g.SaveHighColorImagesAs = 7;  // unknown: JPEG
  EXPECT_FALSE(ThumbnailSettingsOf(o, g).highColourAsPng);
}

TEST_F(ThumbnailTest, NamesFollowThePathBelowTheStart) {
  TThumbnailSettings s;
  struct {
    int kind;
    std::string below, want;
  } cases[] = {
      {1, "\\Photos\\My Cat.JPG", "pics/tn_photos_my_cat"},
      {3, "/Photos/2001.trip/My Cat.png", "pics/tn_photos_2001.trip_my_cat"},
      {3, "/noext", "pics/tn_noext"},
      {3, "/album.2001/noext", "pics/tn_album.2001_noext"},  // a folder's dot stays
      {1, "/Über/ФОТО Ǆ.JPG", "pics/tn_über_фото_ǆ"},       // every letter in lower case
      {1, "/B\xc4" "D.JPG", "pics/tn_b\xc4" "d"},              // bytes that are no UTF-8 stay
      {0, "/whatever.txt", "pics/tn_2"},
  };
  for (const auto& c : cases) {
    TEObj e;
    e.Kind = KindOfImageType(c.kind);
    e.IconIndex = kIconText;
    EXPECT_EQ(GetThumbnailName(e, c.below, s), c.want) << c.below;
  }
  TEObj e;
  e.Kind = TEntryKind::kJpegPicture;
  // A name too long for a file keeps its first bytes, never cutting a character, and
  // ends in a hash of the whole: names that differ only at their ends stay apart.
  const std::string longName = "/" + std::string(300, 'a') + ".jpg";
  const std::string shortened = GetThumbnailName(e, longName, s);
  EXPECT_EQ(shortened.size(), 5 + kMaxThumbnailOwnBytes);
  EXPECT_EQ(shortened.substr(0, 5 + kMaxThumbnailOwnBytes - 17),
            "pics/tn_" + std::string(kMaxThumbnailOwnBytes - 20, 'a'));
  EXPECT_EQ(shortened[5 + kMaxThumbnailOwnBytes - 17], '~');
  EXPECT_EQ(GetThumbnailName(e, longName, s), shortened);
  EXPECT_NE(GetThumbnailName(e, "/" + std::string(300, 'a') + "b.jpg", s), shortened);
  // The cut falls inside "ф": the name ends before it.
  const std::string wide =
      GetThumbnailName(e, "/" + std::string(kMaxThumbnailOwnBytes - 21, 'x') + "Ф" +
                              std::string(50, 'y') + ".jpg", s);
  EXPECT_EQ(wide.substr(0, wide.size() - 16),
            "pics/tn_" + std::string(kMaxThumbnailOwnBytes - 21, 'x') + "~");
  // Exactly at the limit the name stays as it is.
  const std::string fits = "/" + std::string(kMaxThumbnailOwnBytes - 3, 'c') + ".jpg";
  EXPECT_EQ(GetThumbnailName(e, fits, s), "pics/tn_" + std::string(kMaxThumbnailOwnBytes - 3, 'c'));
  s.thumbnailPath = "thumbs\\small";
  s.thumbnailPrefix = "";
  EXPECT_EQ(GetThumbnailName(e, "/A B.jpg", s), "thumbs/small/a_b");
}

// ---------------------------------------------------------------- saving

TEST_F(ThumbnailTest, EveryFormatAndOptionReadsBackAsWritten) {
  TEObj& jpg = Entry(Picture("p.jpg", Jpeg(Photo(400, 300))), 1, 400, 300);
  TEObj& pal = Entry(Picture("p.gif", Png(Photo(400, 300, 3))), 3, 400, 300, true);
  struct {
    std::string what;
    TEObj* entry;
    std::function<void(TThumbnailSettings&)> set;
    std::string address, format, want;
  } cases[] = {
      {"baseline", &jpg, [](TThumbnailSettings&) {}, "pics/tn_p.jpg", "%m %w %h %[interlace] %Q %[colorspace]",
       "JPEG 64 48 None 80 sRGB"},
      {"progressive grey q35", &jpg,
       [](TThumbnailSettings& s) {
         s.jpegProgressive = true;
         s.jpegGrey = true;
         s.jpegQuality = 35;
       },
       "pics/tn_p.jpg", "%m %w %h %[interlace] %Q %[colorspace]", "JPEG 64 48 JPEG 35 Gray"},
      {"png 24", &jpg, [](TThumbnailSettings& s) { s.highColourAsPng = true; }, "pics/tn_p.png",
       "%m %w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", "PNG 64 48 2 8"},
      {"png palette", &pal, [](TThumbnailSettings&) {}, "pics/tn_p.png",
       "%m %w %h %[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", "PNG 64 48 3 8"},
      {"gif interlaced transparent", &pal,
       [](TThumbnailSettings& s) {
         s.paletteAsGif = true;
         s.gifInterlaced = true;
       },
       "pics/tn_p.gif", "%m %w %h %[interlace] %A", "GIF 64 48 GIF True"},
      {"gif plain opaque", &pal,
       [](TThumbnailSettings& s) {
         s.paletteAsGif = true;
         s.gifTransparent = false;
       },
       "pics/tn_p.gif", "%m %w %h %[interlace] %A", "GIF 64 48 None False"},
  };
  for (const auto& c : cases) {
    TThumbnailSettings s = Plain();
    c.set(s);
    int w = 64, h = 64;
    EXPECT_EQ(Create(*c.entry, w, h, s), c.address) << c.what;
    EXPECT_EQ(Identify(dir / ("out/" + c.address), c.format), c.want) << c.what;
    std::string vips;
    RunProgram({"vipsheader", dir / ("out/" + c.address)}, &vips);
    EXPECT_NE(vips.find("64x48"), std::string::npos) << c.what << ": " << vips;
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST(GifEncoder, TransparentColourHasAnEntryOfItsOwn) {
  // Many colours plus pure magenta in the corner: magenta must stay exact and be the
  // transparent index, no other colour may fall onto it.
  TBitmap b = Photo(60, 40);
  FillRect(b, {0, 0, 10, 10}, RgbColor(255, 0, 255));
  const TColor t = RgbColor(255, 0, 255);
  TBitmap q = QuantizeColours(b, 256, &t);
  ASSERT_EQ(q.PaletteSize, 256);
  const int ti = PaletteIndexOf(q, t);
  ASSERT_GE(ti, 0);
  for (int y = 0; y < q.Height(); ++y)
    for (int x = 0; x < q.Width(); ++x)
      EXPECT_EQ(q.Row(y)[x] == ti, x < 10 && y < 10) << x << "," << y;
  // Few colours stay exact.
  TBitmap few = Solid(8, 8, RgbColor(1, 2, 3));
  FillRect(few, {0, 0, 4, 8}, RgbColor(200, 100, 50));
  TBitmap fq = QuantizeColours(few, 256);
  EXPECT_EQ(fq.PaletteSize, 2);
  EXPECT_EQ(fq.Pixel(0, 0), RgbColor(200, 100, 50));
  EXPECT_EQ(fq.Pixel(7, 7), RgbColor(1, 2, 3));
}

TEST_F(ThumbnailTest, UpperLeftPixelBecomesTransparentInGif) {
  TBitmap b = Solid(64, 48, RgbColor(10, 200, 30));
  FillRect(b, {0, 0, 64, 1}, RgbColor(250, 250, 250));
  TEObj& e = Entry(Picture("corner.png", Png(b)), 3, 64, 48, true);
  TThumbnailSettings s = Plain();
  s.paletteAsGif = true;
  int w = 64, h = 48;
  Create(e, w, h, s);
  // Decoded over a black matte, the transparent top row comes back black.
  TDecodeOptions o;
  o.matte = RgbColor(0, 0, 0);
  TBitmap back;
  ASSERT_TRUE(DecodePicture(dir / "out/pics/tn_corner.gif", o, back));
  EXPECT_EQ(back.Pixel(5, 0), RgbColor(0, 0, 0));
  EXPECT_EQ(back.Pixel(5, 20), RgbColor(10, 200, 30));
}

TEST_F(ThumbnailTest, UnwritableThumbnailIsReportedAndTheTagGoesOn) {
  TEObj& e = Entry(Picture("p.jpg", Jpeg(Photo(64, 48))), 1, 64, 48);
  TThumbnailSettings s = Plain();
  s.thumbnailPath = "missing/folder";
  int w = 32, h = 32;
  EXPECT_EQ(CreateThumbnail(e, dir / "out/", dir / "cd", w, h, s, messages, log),
            "missing/folder/tn_p.jpg");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "File access error (" + dir.path() + "/out/missing/folder/tn_p.jpg)!");
}

TEST_F(ThumbnailTest, ExistingThumbnailIsReplacedWhole) {
  TEObj& e = Entry(Picture("p.jpg", Jpeg(Photo(64, 48))), 1, 64, 48);
  const std::string target = dir / "out/pics/tn_p.jpg";
  WriteBytes(target, "old " + std::string(kThumbnailMark));  // a thumbnail of an earlier run
  fs::create_symlink(target, dir / "out/pics/link.jpg");
  int w = 32, h = 32;
  Create(e, w, h, Plain());
  EXPECT_EQ(Identify(target, "%m %w %h"), "JPEG 32 24");
  size_t files = 0;
  for (const auto& f : fs::directory_iterator(dir / "out/pics")) {
    (void)f;
    ++files;
  }
  EXPECT_EQ(files, 2u);  // no temporary file left beside it
}

// ---------------------------------------------------------------- resampling

// The filter written out plainly: every output pixel sums its whole 2-D window in double
// precision with the same taps and normalisation.
TBitmap ReferenceLanczos(const TBitmap& src, int w, int h) {
  auto taps = [](int in, int out, int i, std::vector<std::pair<int, double>>& t) {
    t.clear();
    const double scale = double(in) / out, fs = std::max(scale, 1.0);
    const double c = (i + 0.5) * scale - 0.5;
    double sum = 0;
    for (int j = int(std::ceil(c - 3 * fs)); j <= int(std::floor(c + 3 * fs)); ++j) {
      if (j < 0 || j >= in) continue;
      const double v = Lanczos3((j - c) / fs);
      t.emplace_back(j, v);
      sum += v;
    }
    for (auto& p : t) p.second /= sum;
  };
  TBitmap out;
  out.Allocate(w, h, TPixelFormat::kRgb24);
  std::vector<std::pair<int, double>> tx, ty;
  for (int y = 0; y < h; ++y) {
    taps(src.Height(), h, y, ty);
    for (int x = 0; x < w; ++x) {
      taps(src.Width(), w, x, tx);
      for (int ch = 0; ch < 3; ++ch) {
        double v = 0;
        for (auto [sy, wy] : ty)
          for (auto [sx, wx] : tx) v += wy * wx * src.Row(sy)[3 * sx + ch];
        out.Row(y)[3 * x + ch] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
      }
    }
  }
  return out;
}

TEST(Lanczos3, AgreesWithThePlainFilterWithinOneLevel) {
  struct {
    int sw, sh, w, h;
  } cases[] = {{97, 61, 23, 17}, {200, 150, 32, 24}, {10, 7, 31, 20}, {50, 50, 50, 50},
               {64, 3, 8, 1},     {1, 40, 1, 7},      {2, 300, 2, 5}};
  for (const auto& c : cases) {
    const TBitmap src = Photo(c.sw, c.sh, unsigned(c.sw));
    TBitmap fast;
    ASSERT_TRUE(ResampleLanczos3(src, c.w, c.h, fast));
    const TBitmap ref = ReferenceLanczos(src, c.w, c.h);
    int worst = 0;
    for (int y = 0; y < c.h; ++y)
      for (int i = 0; i < 3 * c.w; ++i)
        worst = std::max(worst, std::abs(int(fast.Row(y)[i]) - int(ref.Row(y)[i])));
    EXPECT_LE(worst, 1) << c.sw << "x" << c.sh << " to " << c.w << "x" << c.h;
  }
  // Same size is the identity.
  const TBitmap src = Photo(40, 30);
  TBitmap same;
  ASSERT_TRUE(ResampleLanczos3(src, 40, 30, same));
  EXPECT_EQ(0, std::memcmp(src.Data(), same.Data(), 40 * 30 * 3));
}

TEST(Lanczos3, MatchesTheImageLibraryReductionOfAPhoto) {
  FOLIDEX_REQUIRE_CORPUS();
  // A real photograph, cut to a size the reduction divides exactly.
  const std::string photo = test::CorpusDir() + "/jpeg/libjpeg-turbo/testorig.jpg";
  TBitmap full;
  ASSERT_TRUE(DecodePicture(photo, {}, full));
  full.Crop(224, 148);
  TempDir dir;
  const std::string in = dir / "in.png", theirs = dir / "theirs.png";
  WriteBytes(in, Png(full));
  std::string err;
  ASSERT_EQ(RunProgram({"vips", "reduce", in, theirs, "4", "4", "--kernel", "lanczos3"}, nullptr,
                       &err),
            0)
      << err;
  TBitmap ref, ours;
  ASSERT_TRUE(DecodePicture(theirs, {}, ref));
  ASSERT_EQ(ref.Width(), 56);
  ASSERT_EQ(ref.Height(), 37);
  ASSERT_TRUE(ResampleLanczos3(full, 56, 37, ours));
  double se = 0;
  for (int y = 0; y < 37; ++y)
    for (int i = 0; i < 56 * 3; ++i) {
      const double d = double(ours.Row(y)[i]) - ref.Row(y)[i];
      se += d * d;
    }
  const double mse = se / (56 * 37 * 3);
  const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
  EXPECT_GE(psnr, 35.0);
  std::printf("Lanczos-3 against the image library's reduction: PSNR %.1f dB\n", psnr);
}

// ---------------------------------------------------------------- decoders

TEST(Decoders, FormatsAreToldByContent) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string c = test::CorpusDir();
  struct {
    std::string file;
    int w, h;
  } cases[] = {
      {"/jpeg/libjpeg-turbo/testorig.jpg", 227, 149},
      {"/jpeg/jpeg-decoder/mozilla/jpg-cmyk-1.jpg", 0, 0},
      {"/jpeg/jpeg-decoder/progressive3.jpg", 0, 0},
      {"/bmp/bmpsuite/g/pal8rle.bmp", 127, 64},
      {"/bmp/bmpsuite/g/pal4rle.bmp", 127, 64},
      {"/bmp/bmpsuite/g/rgb16-565.bmp", 127, 64},
      {"/bmp/bmpsuite/g/pal1.bmp", 127, 64},
      {"/bmp/bmpsuite/g/rgb32bf.bmp", 127, 64},
      {"/bmp/bmpsuite/g/pal8os2.bmp", 127, 64},
      {"/bmp/bmpsuite/g/pal8topdown.bmp", 127, 64},
      {"/png/pngsuite/png/basi3p02.png", 32, 32},
      {"/png/pngsuite/png/basn6a16.png", 32, 32},
      {"/gif/libextractor/test31x31.gif", 31, 31},
      {"/tiff/libtiff/quad-lzw-compat.tiff", 0, 0},
      {"/pnm/libextractor/test31x31.ppm", 31, 31},
      {"/tga/pillow-common/200x32_rgb_tl_rle.tga", 200, 32},
      {"/tga/pillow-common/200x32_p_bl_raw.tga", 200, 32},
      {"/pcx/pillow/pil184.pcx", 0, 0},
      {"/pcx/pillow/p_4_planes.pcx", 0, 0},
      {"/sgi/pillow/hopper.sgi", 128, 128},
      {"/sgi/pillow/hopper16.rgb", 128, 128},
      {"/sgi/pillow/transparent.sgi", 0, 0},
      {"/psd/pillow/hopper.psd", 128, 128},
      {"/psd/psd-tools/16bit5x5.psd", 5, 5},
      {"/psd/psd-tools/1layer.psb", 0, 0},
      {"/cel/animator/animator1/CRSHAIR.CEL", 0, 0},
  };
  for (const auto& k : cases) {
    TBitmap b;
    if (!fs::exists(c + k.file)) {
      ADD_FAILURE() << "missing corpus file " << k.file;
      continue;
    }
    EXPECT_TRUE(DecodePicture(c + k.file, {}, b)) << k.file;
    if (k.w) {
      EXPECT_EQ(b.Width(), k.w) << k.file;
      EXPECT_EQ(b.Height(), k.h) << k.file;
    } else {
      EXPECT_FALSE(b.Empty()) << k.file;
    }
  }
}

// Decoded pictures against the corpus's reference renderings (mean difference per
// channel, so that small decoder differences pass and wrong orientation or colours fail).
TEST(Decoders, AgreeWithReferenceRenderings) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string c = test::CorpusDir();
  struct {
    std::string picture, reference;
  } cases[] = {
      {"/bmp/bmpsuite/g/pal8rle.bmp", "/bmp/bmpsuite/reference-png/pal8.png"},
      {"/bmp/bmpsuite/g/pal4rle.bmp", "/bmp/bmpsuite/reference-png/pal4.png"},
      {"/bmp/bmpsuite/g/rgb16-565.bmp", "/bmp/bmpsuite/reference-png/rgb16-565.png"},
      {"/bmp/bmpsuite/g/pal8topdown.bmp", "/bmp/bmpsuite/reference-png/pal8.png"},
      {"/bmp/bmpsuite/g/pal1.bmp", "/bmp/bmpsuite/reference-png/pal1.png"},
      {"/tga/image-rs/bottom_left.tga", "/tga/image-rs/reference/bottom_left.tga.png"},
      {"/tga/image-rs/top_right.tga", "/tga/image-rs/reference/top_right.tga.png"},
      {"/tga/image-rs/b5-cmap.tga", "/tga/image-rs/reference/b5-cmap.tga.png"},
      // One picture in several formats.
      {"/pcx/libextractor/test31x31.pcx", "/png/libextractor/test31x31.png"},
      {"/pnm/libextractor/test31x31.ppm", "/png/libextractor/test31x31.png"},
      {"/bmp/libextractor/test31x31.bmp", "/png/libextractor/test31x31.png"},
      {"/gif/pygif-test-suite/four-colors.gif", "/gif/pygif-test-suite/four-colors.png"},
      {"/gif/pygif-test-suite/interlace.gif", "/gif/pygif-test-suite/all-reds.png"},
      {"/sgi/pillow/hopper.sgi", "/psd/pillow/hopper.psd"},
  };
  for (const auto& k : cases) {
    if (!fs::exists(c + k.picture) || !fs::exists(c + k.reference)) {
      ADD_FAILURE() << "missing corpus file " << k.picture << " or its reference";
      continue;
    }
    TBitmap a, b;
    ASSERT_TRUE(DecodePicture(c + k.picture, {}, a)) << k.picture;
    ASSERT_TRUE(DecodePicture(c + k.reference, {}, b)) << k.reference;
    ASSERT_EQ(a.Width(), b.Width()) << k.picture;
    ASSERT_EQ(a.Height(), b.Height()) << k.picture;
    double diff = 0;
    for (int y = 0; y < a.Height(); ++y)
      for (int i = 0; i < a.Width() * 3; ++i) diff += std::abs(int(a.Row(y)[i]) - int(b.Row(y)[i]));
    EXPECT_LT(diff / (a.Width() * a.Height() * 3.0), 2.0) << k.picture;
  }
}

TEST_F(ThumbnailTest, JpegDecoderChoicesAreHonoured) {
  const std::string path = Picture("c.jpg", Jpeg(Photo(320, 240), 92));
  TBitmap accurate, fast, grey;
  TDecodeOptions o;
  ASSERT_TRUE(DecodePicture(path, o, accurate));
  o.jpegFast = true;
  ASSERT_TRUE(DecodePicture(path, o, fast));
  o.jpegFast = false;
  o.jpegGrey = true;
  ASSERT_TRUE(DecodePicture(path, o, grey));
  // The fast decoder differs from the accurate one, but only a little.
  double diff = 0;
  for (int y = 0; y < 240; ++y)
    for (int i = 0; i < 320 * 3; ++i) diff += std::abs(int(accurate.Row(y)[i]) - int(fast.Row(y)[i]));
  diff /= 320 * 240 * 3;
  EXPECT_GT(diff, 0.0);
  EXPECT_LT(diff, 3.0);
  for (int y = 0; y < 240; y += 7)
    for (int x = 0; x < 320; x += 7) {
      const TColor c = grey.Pixel(x, y);
      ASSERT_EQ(RedOf(c), GreenOf(c));
      ASSERT_EQ(GreenOf(c), BlueOf(c));
    }
  // Every scale gives the rounded-up share of the size.
  for (int denom : {1, 2, 4, 8}) {
    TDecodeOptions s;
    s.jpegScaleDenom = denom;
    TBitmap b;
    ASSERT_TRUE(DecodePicture(path, s, b));
    EXPECT_EQ(b.Width(), (320 + denom - 1) / denom);
    EXPECT_EQ(b.Height(), (240 + denom - 1) / denom);
  }
}

TEST_F(ThumbnailTest, IconsAndCursorsShowTheirLargestImage) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  // Bitmap-coded sizes and a PNG-coded 256 x 256 one, transparent outside a disc.
  const std::string ico = dir / "cd/disc.ico", big = dir / "cd/big.ico";
  fs::create_directories(dir / "cd");
  ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "48x48", "xc:none", "-fill", "#c00000", "-draw",
                        "circle 24,24 24,4", "-define", "icon:auto-resize=16,32,48", ico}),
            0);
  ASSERT_EQ(RunProgram({"/usr/bin/convert", "-size", "256x256", "xc:none", "-fill", "#0000c0",
                        "-draw", "circle 128,128 128,40", big}),
            0);
  TDecodeOptions o;
  o.matte = RgbColor(0, 255, 0);
  TBitmap b;
  ASSERT_TRUE(DecodePicture(ico, o, b));
  EXPECT_EQ(b.Width(), 48);
  EXPECT_EQ(b.Pixel(24, 24), RgbColor(0xc0, 0, 0));
  EXPECT_EQ(b.Pixel(1, 1), RgbColor(0, 255, 0));
  ASSERT_TRUE(DecodePicture(big, o, b));
  EXPECT_EQ(b.Width(), 256);
  EXPECT_EQ(b.Pixel(128, 128), RgbColor(0, 0, 0xc0));
  EXPECT_EQ(b.Pixel(2, 2), RgbColor(0, 255, 0));
}

// Headers claiming 100000 x 100000 pixels (and the like), each small file crafted here.
TEST_F(ThumbnailTest, HugeClaimedSizesAreRefusedAsCorrupt) {
  auto le32 = [](uint32_t v) {
    return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
  };
  std::string bmp = "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(100000) + le32(100000) +
                    std::string("\x01\x00\x18\x00", 4) + std::string(24, '\0') + "\xff\x00\x00";
  std::string pnm = "P6\n100000 100000\n255\n" + std::string(64, 'x');
  std::string gif = std::string("GIF89a\xff\xff\xff\xff\x00\x00\x00", 13) +
                    std::string(",\x00\x00\x00\x00\xff\xff\xff\xff\x00\x02\x02\x44\x01\x00;", 16);
  std::string tga = std::string("\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\xff\xff\xff\x18\x00", 18) +
                    std::string(30, 'x');
  std::string png = Png(Solid(4, 4, 0));
  // Width and height of the IHDR chunk set to 100000 (the CRC then fails too: either way
  // nothing of that size may be allocated).
  png.replace(16, 8, std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0", 8));
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"huge.bmp", bmp}, {"huge.ppm", pnm}, {"huge.gif", gif}, {"huge.tga", tga},
           {"huge.png", png}}) {
    TEObj& e = Entry(Picture(name, bytes), 3, 100000, 100000);
    log.lines.clear();
    int w = 32, h = 32;
    Create(e, w, h, Plain());
    ASSERT_EQ(log.lines.size(), 1u) << name;
    EXPECT_EQ(log.lines[0], "Corrupt image data in file " + e.FullPath() + "!");
    EXPECT_EQ(w, 32) << name;  // an empty thumbnail of the box's size
  }
}

// What the decoder makes of a file: "refused", or the size of the picture it gave.
std::string DecodeOutcome(const std::string& path, int jpegScaleDenom = 1) {
  TBitmap b;
  TDecodeOptions o;
  o.jpegScaleDenom = jpegScaleDenom;
  if (!DecodePicture(path, o, b)) return "refused";
  if (b.Empty()) return "empty picture";
  if (uint64_t(b.Width()) * uint64_t(b.Height()) > kMaxBitmapPixels) return "over the pixel cap";
  return std::to_string(b.Width()) + "x" + std::to_string(b.Height());
}

TEST(Decoders, HostilePicturesNeverCrash) {
  FOLIDEX_REQUIRE_CORPUS();
  const std::string c = test::CorpusDir();
  // Damaged and crafted files with a known outcome: refused, or decoded to the size the
  // header states with what could be read (a short or badly coded BMP keeps its size).
  const std::string crash = "/fuzz-images/jpeg-decoder-crashtest/", pillow = "/fuzz-images/pillow/",
                    bmpBad = "/bmp/bmpsuite/b/";
  const std::pair<std::string, const char*> known[] = {
      {crash + "empty.jpg", "refused"},
      {crash + "missing-sof.jpg", "refused"},
      {crash + "missing-sos.jpg", "refused"},
      {crash + "null_height.jpg", "refused"},
      {crash + "invalid-dimensions.jpg", "refused"},
      {crash + "max_size.jpg", "refused"},
      {crash + "derive-huffman-codes-overflow.jpg", "refused"},
      {crash + "dc-predictor-overflow.jpg", "144x144"},
      {crash + "multiple-0xff-before-eoi.jpg", "640x480"},
      {pillow + "decompression_bomb.gif", "refused"},
      {pillow + "decompression_bomb_extents.gif", "100x100"},
      {pillow + "psd-oob-write.psd", "100x100"},
      {pillow + "psd-oob-write-overflow.psd", "10x10"},
      {pillow + "ossfuzz-4836216264589312.pcx", "refused"},
      {pillow + "libtiff_segfault.tif", "refused"},
      {pillow + "crash-6b7f2244da6d0ae297ee0754a424213444e92778.sgi", "refused"},
      {pillow + "crash-465703f71a0f0094873a3e0e82c9f798161171b8.sgi", "640x480"},
      {bmpBad + "badbitcount.bmp", "refused"},
      {bmpBad + "badwidth.bmp", "refused"},
      {bmpBad + "reallybig.bmp", "refused"},
      {bmpBad + "shortfile.bmp", "127x64"},
      {bmpBad + "badrle.bmp", "127x64"},
      {bmpBad + "pal8badindex.bmp", "127x64"},
  };
  for (const auto& [file, expected] : known) EXPECT_EQ(DecodeOutcome(c + file), expected) << file;

  // The PNG suite names its outcomes: x* files are broken, sNN* are NN x NN, cdfn/cdhn/
  // cdsn are 8x32, 32x8 and 8x8, every other one is 32x32.
  size_t pngs = 0;
  std::error_code ec;
  for (fs::directory_iterator it(c + "/png/pngsuite/png", ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (it->path().extension() != ".png") continue;
    ++pngs;
    std::string expected = "32x32";
    if (name[0] == 'x') {
      expected = "refused";
    } else if (name[0] == 's' && std::isdigit(static_cast<unsigned char>(name[1]))) {
      const int n = std::stoi(name.substr(1, 2));
      expected = std::to_string(n) + "x" + std::to_string(n);
    } else if (name.rfind("cdfn", 0) == 0) {
      expected = "8x32";
    } else if (name.rfind("cdhn", 0) == 0) {
      expected = "32x8";
    } else if (name.rfind("cdsn", 0) == 0) {
      expected = "8x8";
    }
    EXPECT_EQ(DecodeOutcome(it->path().string()), expected) << name;
  }
  EXPECT_GT(pngs, 150u);

  // Every other file of the hostile folders: refused or a picture within the pixel cap,
  // some JPEGs reduced while they are decoded.
  size_t files = 0, decoded = 0;
  for (const char* folder : {"/fuzz-images", "/jpeg/pillow", "/bmp/bmpsuite/b", "/bmp/bmpsuite/q",
                             "/gif", "/tiff",
                             "/tga", "/pnm", "/pcx", "/sgi", "/psd", "/misc-formats", "/cel", "/eps"}) {
    for (fs::recursive_directory_iterator it(c + folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      ++files;
      const std::string outcome = DecodeOutcome(it->path().string(), files % 4 == 0 ? 8 : 1);
      if (outcome == "refused") continue;
      ++decoded;
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(outcome[0]))) << it->path() << ": " << outcome;
    }
  }
  EXPECT_GT(files, 500u);
  EXPECT_GT(decoded, 100u);
}

// ---------------------------------------------------------------- cost of hostile pictures

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuringCost = false;  // sanitizers change both time and memory
#else
constexpr bool kMeasuringCost = true;
#endif

struct TCost {
  bool ok = false;         ///< what the work returned, in a child process
  double cpuSeconds = 0;   ///< the child's user and system time
  long growthMb = 0;       ///< the child's peak resident size above the parent's size
};

// Runs work in a forked child (so that the peak memory is its own) and measures it.
TCost CostOf(const std::function<bool()>& work) {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  const long baseKb = resident * (::sysconf(_SC_PAGESIZE) / 1024);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(work() ? 0 : 1);
  TCost c;
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) return c;
  c.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  c.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                 double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  c.growthMb = (ru.ru_maxrss - baseKb) / 1024;
  return c;
}

std::string Be32s(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Be16s(unsigned v) { return {char(v >> 8), char(v)}; }
std::string Le32s(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16s(unsigned v) { return {char(v), char(v >> 8)}; }

uint32_t Crc32(const std::string& s) {
  uint32_t c = 0xffffffffu;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return ~c;
}

std::string PngChunk(const std::string& type, const std::string& data) {
  return Be32s(uint32_t(data.size())) + type + data + Be32s(Crc32(type + data));
}

// A PNG header for w x h pixels, then a little image data (zeros, stored) and the end.
std::string CraftedPng(uint32_t w, uint32_t h, char depth, char colourType, char interlace) {
  const std::string ihdr = Be32s(w) + Be32s(h) + depth + colourType + std::string(2, '\0') + interlace;
  const std::string idat = std::string("\x78\x01\x00\x10\x00\xef\xff", 7) + std::string(16, '\0');
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) +
         PngChunk("IEND", "");
}

// A PSD of w x h pixels, RGB of 8 bits, its merged data raw: `data` bytes of it given.
std::string CraftedPsd(uint32_t w, uint32_t h, const std::string& data = "") {
  return "8BPS" + Be16s(1) + std::string(6, '\0') + Be16s(3) + Be32s(h) + Be32s(w) + Be16s(8) +
         Be16s(3) + Be32s(0) + Be32s(0) + Be32s(0) + Be16s(0) + data;
}

std::string JpegSegment(uint8_t marker, const std::string& body) {
  return std::string{char(0xff), char(marker)} + Be16s(unsigned(body.size() + 2)) + body;
}

// A progressive grey JPEG of side x side pixels: a DC scan and `scans` AC scans, each
// with a few bytes of (empty) data.
std::string ProgressiveJpeg(unsigned side, int scans) {
  std::string j("\xff\xd8", 2);
  j += JpegSegment(0xdb, std::string(1, '\0') + std::string(64, '\x01'));
  j += JpegSegment(0xc2, std::string(1, '\x08') + Be16s(side) + Be16s(side) +
                             std::string("\x01\x01\x11\x00", 4));
  const std::string table = std::string(1, '\x01') + std::string(15, '\0') + std::string(1, '\0');
  j += JpegSegment(0xc4, std::string(1, '\x00') + table + std::string(1, '\x10') + table);
  j += JpegSegment(0xda, std::string("\x01\x01\x00\x00\x00\x00", 6)) + std::string(8, '\0');
  for (int i = 0; i < scans; ++i)
    j += JpegSegment(0xda, std::string("\x01\x01\x00\x01\x3f\x00", 6)) + std::string(8, '\0');
  return j + "\xff\xd9";
}

// A grey TIFF of w x h pixels in one deflate-coded strip of which 100 bytes are there.
std::string SingleStripTiff(uint32_t w, uint32_t h) {
  struct {
    unsigned tag, type;
    uint32_t value;
  } entries[] = {{256, 4, w}, {257, 4, h},   {258, 3, 8},   {259, 3, 8},  {262, 3, 1},
                 {273, 4, 8}, {277, 3, 1},   {278, 4, h},   {279, 4, 100}};
  std::string t = "II" + Le16s(42) + Le32s(8 + 100);
  t += std::string("\x78\x9c\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0", 11) + std::string(89, '\0');
  t += Le16s(unsigned(std::size(entries)));
  for (const auto& e : entries)
    t += Le16s(e.tag) + Le16s(e.type) + Le32s(1) +
         (e.type == 3 ? Le16s(e.value) + Le16s(0) : Le32s(e.value));
  return t + Le32s(0);
}

// Small crafted files that claim big pictures: each is read as a thumbnail of 150 x 150
// would read it, in a child process, within a bounded time and memory (the old decoder
// took up to 20 s of CPU and 700 MB for some of them) and with the outcome given.
TEST(Decoders, CraftedPicturesCostBoundedTimeAndMemory) {
  TempDir tmp;
  struct {
    const char* name;
    std::string bytes;
    bool decodes;
  } cases[] = {
      // raw merged data of 8192 x 8192 that is not there: decoded black, averaged down
      {"absent.psd", CraftedPsd(8192, 8192), true},
      // beyond the format's own bound of 30,000 pixels a side
      {"tall.psd", CraftedPsd(1, 1u << 26), false},
      // 1 x 67,108,864 pixels, data ends at once
      {"tall.png", CraftedPng(1, 1u << 26, 8, 0, 0), false},
      // interlaced, 16-bit grey and alpha: the passes need the whole picture
      {"interlaced.png", CraftedPng(8192, 8192, 16, 4, 1), false},
      // far more scans than any photograph
      {"scans16k.jpg", ProgressiveJpeg(16000, 500), false},
      {"scans8k.jpg", ProgressiveJpeg(8192, 400), false},
      // 8192 x 8192 in one compressed strip
      {"strip.tif", SingleStripTiff(8192, 8192), true},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.bytes.size(), 12000u) << c.name;
    const std::string path = tmp.Write(c.name, c.bytes);
    const TCost cost = CostOf([&] {
      TDecodeOptions o;
      o.fitWidth = o.fitHeight = 150;
      o.jpegScaleDenom = 8;
      TBitmap b, thumb;
      if (!DecodePicture(path, o, b)) return false;
      return ResampleLanczos3(b, 150, 150, thumb);
    });
    EXPECT_EQ(cost.ok, c.decodes) << c.name;
    if (kMeasuringCost) {
      EXPECT_LT(cost.growthMb, 200) << c.name;
      EXPECT_LT(cost.cpuSeconds, 2.5) << c.name;
    }
  }
}

// A picture of more pixels than kBoxReduceAbove, decoded for a box, arrives averaged down
// by whole factors: each pixel the rounded mean of its box of the full picture.
TEST(Decoders, BigPicturesAreAveragedDownWhileRead) {
  TempDir tmp;
  const uint32_t w = 4100, h = 4099;  // 16.8 megapixels; the last boxes are narrower
  std::string planes(size_t(w) * h * 3, '\0');
  for (uint32_t c = 0; c < 3; ++c)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x)
        planes[(size_t(c) * h + y) * w + x] = char((x * (c + 1) + y * 7 + ((x ^ y) & 31)) & 255);
  const std::string path = tmp.Write("big.psd", CraftedPsd(w, h, planes));
  TBitmap full, reduced;
  ASSERT_TRUE(DecodePicture(path, {}, full));
  ASSERT_EQ(full.Width(), int(w));
  TDecodeOptions o;
  o.fitWidth = 100;
  o.fitHeight = 90;
  ASSERT_TRUE(DecodePicture(path, o, reduced));
  const int fx = int(w) / 400, fy = int(h) / 360;  // 10 and 11
  ASSERT_EQ(reduced.Width(), (int(w) + fx - 1) / fx);
  ASSERT_EQ(reduced.Height(), (int(h) + fy - 1) / fy);
  int worst = 0;
  for (int y = 0; y < reduced.Height(); ++y)
    for (int x = 0; x < reduced.Width(); ++x)
      for (int ch = 0; ch < 3; ++ch) {
        unsigned sum = 0, n = 0;
        for (int sy = y * fy; sy < std::min(int(h), (y + 1) * fy); ++sy)
          for (int sx = x * fx; sx < std::min(int(w), (x + 1) * fx); ++sx, ++n)
            sum += full.Row(sy)[3 * sx + ch];
        worst = std::max(worst, std::abs(int((sum + n / 2) / n) - int(reduced.Row(y)[3 * x + ch])));
      }
  EXPECT_EQ(worst, 0);
}

// A picture millions of pixels long is averaged down before the filter, whose taps for
// it would take gigabytes; a smooth ramp keeps its values.
TEST(Lanczos3, VeryLongPicturesAreAveragedDownFirst) {
  TBitmap ramp;
  ASSERT_TRUE(ramp.Allocate(1, 1 << 24, TPixelFormat::kRgb24));
  for (int y = 0; y < ramp.Height(); ++y) ramp.Row(y)[0] = ramp.Row(y)[1] = ramp.Row(y)[2] = uint8_t(y >> 16);
  TBitmap out;
  const TCost cost = CostOf([&] {
    TBitmap t;
    return ResampleLanczos3(ramp, 1, 64, t);
  });
  EXPECT_TRUE(cost.ok);
  if (kMeasuringCost) {
    EXPECT_LT(cost.growthMb, 100);
  }
  ASSERT_TRUE(ResampleLanczos3(ramp, 1, 64, out));
  for (int y = 1; y < 63; ++y) EXPECT_NEAR(out.Row(y)[0], 4 * y + 1.5, 1.0) << y;
}

TEST_F(ThumbnailTest, BrokenPictureLeavesBackgroundAndBorder) {
  const std::string full = Jpeg(Photo(64, 48));
  TEObj& e = Entry(Picture("cut.jpg", full.substr(0, 20)), 1, 64, 48);
  TThumbnailSettings s;
  s.border = true;
  s.background = true;
  s.backgroundColour = RgbColor(0, 0, 255);
  int w = 32, h = 32;
  EXPECT_EQ(Create(e, w, h, s), "pics/tn_cut.jpg");
  EXPECT_EQ(w, 32);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Corrupt image data in file " + e.FullPath() + "!");
  TBitmap back;
  ASSERT_TRUE(DecodePicture(dir / "out/pics/tn_cut.jpg", {}, back));
  const TColor mid = back.Pixel(16, 16);
  EXPECT_GT(BlueOf(mid), 200);
  EXPECT_LT(RedOf(mid), 40);
}

// An 8-bit truecolour Targa (type 2 or 10) names a depth no truecolour pixel has; read
// as three bytes a pixel it ran past the file. Its 8-bit grey sibling is fine.
TEST(Decoders, TargaWhoseDepthDoesNotFitItsTypeIsRefused) {
  TempDir tmp;
  auto tga = [](char type, char bpp) {
    return std::string("\x00\x00", 2) + type + std::string(9, '\0') +
           std::string("\x04\x00\x02\x00", 4) + bpp + std::string("\x20", 1) +
           std::string(8, '\x7f');  // 4 x 2 pixels of one byte: 26 bytes in all
  };
  struct {
    const char* name;
    std::string bytes;
    bool decodes;
  } cases[] = {
      {"true8.tga", tga(2, 8), false},
      {"rle8.tga", tga(10, 8), false},
      {"grey8.tga", tga(3, 8), true},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.bytes.size(), 26u);
    TBitmap b;
    EXPECT_EQ(DecodePicture(tmp.Write(c.name, c.bytes), {}, b), c.decodes) << c.name;
    if (c.decodes) EXPECT_EQ(b.Pixel(3, 1), RgbColor(0x7f, 0x7f, 0x7f)) << c.name;
  }
}

// A grey Targa that carries a colour map of entries of no size at the very end of the
// file: the map, which a grey picture does not use, was read as colours of three bytes
// each, past the end of the file (seen under AddressSanitizer). It is skipped.
TEST(Decoders, TargaSkipsAColourMapItDoesNotUse) {
  TempDir tmp;
  // map type 1, grey (3), map of 4 entries of 0 bits; 12,096 x 3 pixels of 16 bits
  const std::string tga("\x00\x01\x03\x00\x00\x04\x00\x00\x00\x00\x00\x00\x40\x2f\x03\x00\x10\x00", 18);
  TBitmap b;
  ASSERT_TRUE(DecodePicture(tmp.Write("mapped.tga", tga), {}, b));
  EXPECT_EQ(b.Width(), 0x2f40);
  EXPECT_EQ(b.Pixel(5, 1), RgbColor(0, 0, 0));  // no pixel data: black
  const std::string grey = tga.substr(0, 16) + std::string("\x08\x20", 2) + "\x10\x20\x30";
  ASSERT_TRUE(DecodePicture(tmp.Write("grey.tga", grey), {}, b));
  EXPECT_EQ(b.Pixel(2, 0), RgbColor(0x30, 0x30, 0x30));
}

// ---------------------------------------------------------------- tags and the pool

class PublishThumbnails : public ::testing::Test {
 protected:
  PublishThumbnails() {
    tpl.Write("thumbs.htm",
              "<!---HEAD--->\n<!---HEADLINES--->\n<!---VALUES--->\n"
              "<%name%>: <%picture%> | <%picture 64x48%> | <%picture 64%> | <%picturelink 20x20%>\n"
              "<!---FOOTLINES--->\n<!---FOOTER--->\n");
    s.options.OneFileLayout = "thumbs.htm";
    s.options.OnePage = true;
  }
  // Publishes tree into folder out with the given number of pool threads.
  std::string Publish(TreeBuilder& tree, const std::string& out, int threads,
                      bool expectWritten = true) {
    HtmlContext ctx{s.session, s.options, s.general, s.messages, s.log, nullptr,
                    {tpl.path()}, tree.root->Caption};
    ctx.thumbnailThreads = threads;
    fs::create_directories(out);
    EXPECT_EQ(CreateHTML(*tree.root, out + "/index.htm", ctx), expectWritten);
    return ReadFile(out + "/index.htm");
  }
  TEObj* AddPicture(TreeBuilder& t, const std::string& name, const std::string& bytes, int kind,
                    uint32_t w, uint32_t h, bool palette = false, TEObjList* list = nullptr) {
    TEObj* e = t.Add(list ? list : t.rootList, name);
    WriteBytes(e->FullPath(), bytes);
    e->Kind = KindOfImageType(kind);
    e->IconIndex = kIconPicture;
    e->ImageInfo = std::make_unique<TImageRec>();
    e->ImageInfo->ImageType = kind;
    e->ImageInfo->Width = w;
    e->ImageInfo->Height = h;
    e->ImageInfo->Palette = palette;
    return e;
  }

  PublishSetup s;
  TempDir tpl, base;
  std::string cd = base / "cd";
};

TEST_F(PublishThumbnails, TagsWriteTheThumbnailSizes) {
  TreeBuilder tree(cd);
  AddPicture(tree, "vga.jpg", Jpeg(Photo(640, 480)), 1, 640, 480);
  const std::string page = Publish(tree, base / "out", 0);
  EXPECT_NE(page.find("vga.jpg: <img src=\"pics/tn_vga.jpg\" width=\"32\" height=\"24\" border=\"0\">"
                      " | <img src=\"pics/tn_vga.jpg\" width=\"64\" height=\"48\" border=\"0\">"
                      " | <img src=\"pics/tn_vga.jpg\" width=\"32\" height=\"24\" border=\"0\">"
                      " | <a href=\"../cd/vga.jpg\"><img src=\"pics/tn_vga.jpg\" width=20 height=\"15\""),
            std::string::npos)
      << page;
  // Every evaluation writes the file anew: the last tag's size stays.
  EXPECT_EQ(Identify(base / "out/pics/tn_vga.jpg", "%m %w %h"), "JPEG 20 15");
}

TEST_F(PublishThumbnails, PoolGivesTheSamePagesFilesAndReportsAsOneByOne) {
  auto build = [&](TreeBuilder& tree) {
    for (int i = 0; i < 12; ++i)
      AddPicture(tree, "p" + std::to_string(i) + ".jpg", Jpeg(Photo(300 + 10 * i, 200, unsigned(i))),
                 1, uint32_t(300 + 10 * i), 200);
    AddPicture(tree, "broken.jpg", "\xff\xd8\xff\xe0 not a picture", 1, 64, 64);
    AddPicture(tree, "same.png", Png(Photo(80, 60, 1)), 3, 80, 60);
    AddPicture(tree, "same.gif", Png(Photo(60, 80, 2)), 3, 60, 80);  // same plain name
    AddPicture(tree, "pal.png", Png(Solid(40, 40, RgbColor(9, 9, 200))), 3, 40, 40, true);
    AddPicture(tree, "missing.bmp", "", 2, 10, 10);
    fs::remove(cd + "/missing.bmp");
    TEObj* text = tree.Add(tree.rootList, "notes.txt");
    text->IconIndex = kIconText;
  };
  TreeBuilder one(cd), pooled(cd);
  build(one);
  build(pooled);
  const std::string a = Publish(one, base / "a", 0);
  const std::vector<std::string> logA = s.log.lines;
  s.log.lines.clear();
  const std::string b = Publish(pooled, base / "b", 2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(logA, s.log.lines);
  // Four thumbnail tags a line: each broken picture is reported four times.
  ASSERT_EQ(logA.size(), 8u);
  EXPECT_NE(logA[0].find("broken.jpg"), std::string::npos);
  EXPECT_NE(logA[7].find("missing.bmp"), std::string::npos);
  std::set<std::string> names;
  for (const auto& f : fs::directory_iterator(base / "a/pics")) names.insert(f.path().filename());
  for (const auto& f : fs::directory_iterator(base / "b/pics")) names.insert(f.path().filename());
  EXPECT_EQ(names.size(), 18u);  // 12 photos, broken, both "same", pal, missing, notes' icon
  for (const std::string& n : names)
    EXPECT_EQ(ReadFile(base / ("a/pics/" + n)), ReadFile(base / ("b/pics/" + n))) << n;
  // Requests made in the planned order are served by the workers.
  std::vector<std::string> lines = {"<!---HEAD--->", "<!---HEADLINES--->", "<!---VALUES--->",
                                    "<%picture%> <%picture 10x10%>", "<!---FOOTLINES--->",
                                    "<!---FOOTER--->"};
  TTemplate t;
  std::string problem;
  ASSERT_TRUE(ParseTemplate(lines, t, problem)) << problem;
  RecordingErrorLog poolLog;
  TThumbnailPool pool(ThumbnailSettingsOf(s.options, s.general), s.messages, poolLog, 2);
  TEObjList& list = *pooled.rootList;
  const std::string page = base / "c/index.htm";
  fs::create_directories(base / "c/pics");
  pool.PlanPage(list, 0, list.Count() - 1, t, page, cd, 32, 32);
  size_t pictures = 0;
  for (size_t i = 1; i < list.Count(); ++i) {
    for (int box : {32, 10}) {
      int w = box, h = box;
      pool.Make(*list.At(i), base / "c/", cd, w, h);
    }
    if (IsPicture(list.At(i)->Kind)) pictures += 2;
  }
  EXPECT_EQ(pool.PlannedHits(), pictures);
  // The entry records drawn as icons changed alike.
  EXPECT_TRUE(one.rootList->At(one.rootList->Count() - 1)->ImageInfo);
  EXPECT_TRUE(pooled.rootList->At(pooled.rootList->Count() - 1)->ImageInfo);
}


// The addresses the picture tags of a page give, by the entry's name: the page's lines
// "NAME|ADDRESS|<img ...>" (both tags of a line must agree).
std::map<std::string, std::string> AddressesOf(const std::string& page) {
  std::map<std::string, std::string> out;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t bar = line.find('|'), img = line.find("|<img src=\"");
    if (bar == std::string::npos || img == std::string::npos || img == bar) continue;
    const std::string address = line.substr(bar + 1, img - bar - 1);
    const size_t src = img + 11;
    EXPECT_EQ(line.substr(src, line.find('"', src) - src), address) << line;
    out[line.substr(0, bar)] = address;
  }
  return out;
}

// A colour in steps of 32 a channel: solid colours come back from JPEG within a few
// levels.
std::string ColourSteps(TColor c) {
  return std::to_string(((c & 0xff) + 16) / 32) + "," + std::to_string(((c >> 8 & 0xff) + 16) / 32) +
         "," + std::to_string(((c >> 16 & 0xff) + 16) / 32);
}

// The colour in the middle of a thumbnail file ("missing" when it cannot be read).
std::string MiddleColour(const std::string& path) {
  TBitmap b;
  if (!DecodePicture(path, TDecodeOptions(), b) || b.Empty()) return "missing";
  return ColourSteps(b.Pixel(b.Width() / 2, b.Height() / 2));
}

// Pictures whose plain thumbnail names coincide (case, extension, "/" against "_", a
// picture named like an icon's thumbnail) each get a file of their own, and the page
// points every picture at the file that shows it. The names come from the catalogue,
// not from the order of the pages' requests: the same pictures listed in the other order,
// published in another page mode, with the pool, give the same names. A name no other
// picture has stays as it was.
TEST_F(PublishThumbnails, PicturesThatShareAPlainNameGetFilesOfTheirOwn) {
  tpl.Write("names.htm",
            "<!---HEAD--->\n<!---HEADLINES--->\n<!---VALUES--->\n"
            "<%name%>|<%picturepath%>|<%picture%>\n"
            "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  s.options.OneFileLayout = s.options.RootLayout = s.options.OtherLayout = "names.htm";
  const std::string iconName = std::to_string(kIconText);
  struct Pic {
    std::string name;  // "sub/" puts it into the subfolder
    int kind;
    bool palette;
    TColor colour;
  };
  const std::vector<Pic> pictures = {
      {"photo.jpg", 1, false, RgbColor(250, 0, 0)},
      {"photo.bmp", 2, false, RgbColor(0, 250, 0)},
      {"Photo.JPG", 1, false, RgbColor(0, 0, 250)},
      {"sub_x.jpg", 1, false, RgbColor(250, 250, 0)},
      {"sub/x.jpg", 1, false, RgbColor(0, 250, 250)},
      {iconName + ".gif", 3, true, RgbColor(250, 0, 250)},  // plainly the text icon's file
      {"Über.png", 3, false, RgbColor(128, 128, 128)},
      {"über.png", 3, false, RgbColor(250, 250, 250)},
      {"solo.jpg", 1, false, RgbColor(0, 0, 0)},
  };
  auto build = [&](TreeBuilder& tree, bool reversed) {
    TEObjList* sub = tree.AddDir(*tree.root, tree.rootList, "sub");
    std::vector<Pic> order = pictures;
    if (reversed) std::reverse(order.begin(), order.end());
    for (const Pic& p : order) {
      const bool inSub = p.name.rfind("sub/", 0) == 0;
      // The same content format for every name: the decoders tell formats by content.
      AddPicture(tree, inSub ? p.name.substr(4) : p.name, Png(Solid(40, 30, p.colour)), p.kind, 40,
                 30, p.palette, inSub ? sub : nullptr);
    }
    TEObj* text = tree.Add(tree.rootList, "notes.txt");
    text->IconIndex = kIconText;
  };
  TreeBuilder first(cd), second(cd);
  build(first, false);
  build(second, true);
  s.options.OnePage = true;
  const auto a = AddressesOf(Publish(first, base / "a", 0));
  s.options.OnePage = false;
  s.options.OnePagePerDir = true;
  auto b = AddressesOf(Publish(second, base / "b", 2));
  const auto subPage = AddressesOf(ReadFile(base / "b/sub.htm"));
  b.insert(subPage.begin(), subPage.end());
  b.erase("sub");  // the folder's row of the root page (its icon)
  EXPECT_TRUE(s.log.lines.empty()) << s.log.lines.front();
  EXPECT_EQ(a, b);

  std::set<std::string> files;
  for (const auto& f : fs::directory_iterator(base / "a/pics")) files.insert("pics/" + f.path().filename().string());
  std::set<std::string> addressed;
  for (const Pic& p : pictures) {
    const std::string name = p.name.rfind("sub/", 0) == 0 ? p.name.substr(4) : p.name;
    SCOPED_TRACE(p.name);
    ASSERT_EQ(a.count(name), 1u);
    const std::string& address = a.at(name);
    EXPECT_TRUE(addressed.insert(address).second) << address << " is shared";
    EXPECT_LE(fs::path(address).filename().string().size(), 255u);
    EXPECT_EQ(MiddleColour(base / ("a/" + address)), ColourSteps(p.colour)) << address;
  }
  // The icon keeps its file; the pages name exactly the files written.
  EXPECT_EQ(a.at("notes.txt"), "pics/tn_" + iconName + ".png");
  addressed.insert(a.at("notes.txt"));
  EXPECT_EQ(files, addressed);
  // The names a picture plainly stands for, and the unique name, stay.
  EXPECT_EQ(a.at("photo.jpg"), "pics/tn_photo.jpg");
  EXPECT_EQ(a.at("über.png"), "pics/tn_über.jpg");
  EXPECT_EQ(a.at("solo.jpg"), "pics/tn_solo.jpg");
  // The others: the plain name, "~" and eight hexadecimal digits.
  for (const auto& [other, plain] : {std::pair{"photo.bmp", "pics/tn_photo"},
                                     std::pair{"Photo.JPG", "pics/tn_photo"},
                                     std::pair{"Über.png", "pics/tn_über"}}) {
    EXPECT_TRUE(std::regex_match(a.at(other), std::regex(std::string(plain) + "~[0-9a-f]{8}\\.jpg")))
        << a.at(other);
  }
  // Of "sub/x.jpg" and "sub_x.jpg" one keeps the name, and the other is named apart.
  EXPECT_EQ(std::set<std::string>({a.at("x.jpg").substr(0, 14), a.at("sub_x.jpg").substr(0, 14)}),
            (std::set<std::string>{"pics/tn_sub_x.", "pics/tn_sub_x~"}));
  EXPECT_TRUE(std::regex_match(a.at(iconName + ".gif"),
                               std::regex("pics/tn_" + iconName + "~[0-9a-f]{8}\\.png")));
}

// A picture whose name fills a file name gets a thumbnail all the same, under a name
// shortened to fit, and the page points at it; the name is the same in the next run.
TEST_F(PublishThumbnails, LongPictureNamesGetThumbnailsThePagesFind) {
  tpl.Write("names.htm",
            "<!---HEAD--->\n<!---HEADLINES--->\n<!---VALUES--->\n"
            "<%name%>|<%picturepath%>|<%picture%>\n"
            "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  s.options.OneFileLayout = "names.htm";
  TreeBuilder tree(cd);
  const std::string longA = std::string(246, 'a') + ".jpg";           // 250 bytes
  const std::string longB = std::string(150, 'a') + std::string(60, 'B') + "Ж" + ".jpg";
  AddPicture(tree, longA, Png(Solid(40, 30, RgbColor(250, 0, 0))), 1, 40, 30);
  AddPicture(tree, longB, Png(Solid(40, 30, RgbColor(0, 0, 250))), 1, 40, 30);
  std::map<std::string, std::string> first;
  for (int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    s.log.lines.clear();
    const auto a = AddressesOf(Publish(tree, base / "out", threads));
    EXPECT_TRUE(s.log.lines.empty()) << s.log.lines.front();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_NE(a.at(longA), a.at(longB));
    for (const auto& [name, address] : a) {
      EXPECT_LE(fs::path(address).filename().string().size(), 255u) << address;
      EXPECT_TRUE(std::regex_match(address, std::regex("pics/tn_[ab]+~[0-9a-f]{16}\\.jpg"))) << address;
    }
    EXPECT_EQ(MiddleColour(base / ("out/" + a.at(longA))), ColourSteps(RgbColor(250, 0, 0)));
    EXPECT_EQ(MiddleColour(base / ("out/" + a.at(longB))), ColourSteps(RgbColor(0, 0, 250)));
    if (first.empty()) first = a;
    EXPECT_EQ(a, first);
  }
}

// An entry drawn as an icon gets one thumbnail file, whichever tag asks first: a
// picture record without a palette (an .ico file's) does not make the first one JPEG.
TEST_F(PublishThumbnails, AnEntryDrawnAsAnIconGetsOneThumbnail) {
  tpl.Write("names.htm",
            "<!---HEAD--->\n<!---HEADLINES--->\n<!---VALUES--->\n"
            "<%name%>|<%picturepath%>|<%picture%>\n"
            "<%name%>|<%picturepath%>|<%picture%>\n"
            "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  s.options.OneFileLayout = "names.htm";
  for (bool gif : {false, true}) {
    SCOPED_TRACE(gif);
    s.general.SavePaletteImagesAs = gif ? 1 : 0;
    s.general.SaveAsGIFAvailable = true;
    TreeBuilder tree(cd);
    TEObj* icon = tree.Add(tree.rootList, "app.ico");
    icon->IconIndex = kIconPicture;
    icon->ImageInfo = std::make_unique<TImageRec>();  // measured by nothing: no palette
    const std::string out = base / (gif ? "gif" : "png");
    const std::string page = Publish(tree, out, 0);
    const std::string want = "pics/tn_" + std::to_string(kIconPicture) + (gif ? ".gif" : ".png");
    EXPECT_EQ(AddressesOf(page), (std::map<std::string, std::string>{{"app.ico", want}})) << page;
    std::set<std::string> files;
    for (const auto& f : fs::directory_iterator(out + "/pics")) files.insert(f.path().filename());
    EXPECT_EQ(files, std::set<std::string>{fs::path(want).filename().string()});
  }
}

// A thumbnail moved aside by a file of others ("tn_photo_2.jpg" for photo.jpg) does not
// lose its file to the picture whose plain name that is: each page row shows its own.
TEST_F(PublishThumbnails, AThumbnailMovedAsideKeepsItsFile) {
  tpl.Write("names.htm",
            "<!---HEAD--->\n<!---HEADLINES--->\n<!---VALUES--->\n"
            "<%name%>|<%picturepath%>|<%picture%>\n"
            "<!---FOOTLINES--->\n<!---FOOTER--->\n");
  s.options.OneFileLayout = "names.htm";
  TreeBuilder tree(cd);
  AddPicture(tree, "photo.jpg", Png(Solid(40, 30, RgbColor(250, 0, 0))), 1, 40, 30);
  AddPicture(tree, "photo_2.jpg", Png(Solid(40, 30, RgbColor(0, 0, 250))), 1, 40, 30);
  WriteBytes(base / "out/pics/tn_photo.jpg", "mine, not a thumbnail");
  for (int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    const auto a = AddressesOf(Publish(tree, base / "out", threads));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.at("photo.jpg"), "pics/tn_photo_2.jpg");
    EXPECT_NE(a.at("photo_2.jpg"), a.at("photo.jpg"));
    EXPECT_EQ(MiddleColour(base / ("out/" + a.at("photo.jpg"))), ColourSteps(RgbColor(250, 0, 0)));
    EXPECT_EQ(MiddleColour(base / ("out/" + a.at("photo_2.jpg"))), ColourSteps(RgbColor(0, 0, 250)));
  }
  EXPECT_EQ(ReadFile(base / "out/pics/tn_photo.jpg"), "mine, not a thumbnail");
}

// Files beside the pages that the program did not write are never replaced by a
// thumbnail, the picture itself least of all: the thumbnail takes the next free name
// and the run says so. A rerun replaces its own thumbnails under the same names, and
// with nothing in the way the names are the usual ones.
TEST_F(PublishThumbnails, ThumbnailsNeverReplaceFilesOfOthers) {
  const std::string photo = Jpeg(Photo(200, 150));
  struct {
    const char* what;
    std::string folder, prefix;
    bool intoPictures;    // the index lies in the picture folder
    const char* foreign;  // the file in the way, relative to the pages (or none)
    const char* address;  // where the thumbnail goes
  } cases[] = {
      {"the user's own tn_ file", "pics", "tn_", false, "pics/tn_photo.jpg", "pics/tn_photo_2.jpg"},
      {"the picture itself", ".", "", true, "./photo.jpg", "./photo_2.jpg"},
      {"nothing in the way", "pics", "tn_", false, nullptr, "pics/tn_photo.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir where;
    const std::string pictures = where / "cd";
    const std::string out = c.intoPictures ? pictures : where / "out";
    fs::create_directories(pictures);
    s.general.ThumbnailPath = c.folder;
    s.general.ThumbnailPrefix = c.prefix;
    cd = pictures;
    TreeBuilder tree(pictures);
    AddPicture(tree, "photo.jpg", photo, 1, 200, 150);
    const std::string foreign = c.foreign ? out + "/" + c.foreign : std::string();
    if (c.foreign && !c.intoPictures) WriteBytes(foreign, "mine, not a thumbnail");
    const std::string before = c.foreign ? ReadFile(foreign) : std::string();
    for (int run = 0; run < 2; ++run) {
      if (run == 1 && c.intoPictures) {
        // Scanned again, the folder holds the thumbnail as a picture of its own: it is
        // its own thumbnail, with no copy of it made.
        TEObj* again = tree.Add(tree.rootList, "photo_2.jpg");
        again->Kind = KindOfImageType(1);
        again->IconIndex = kIconPicture;
        again->ImageInfo = std::make_unique<TImageRec>();
        again->ImageInfo->ImageType = 1;
      }
      s.log.lines.clear();
      const std::string page = Publish(tree, out, run);  // one by one, then with the pool
      EXPECT_NE(page.find(std::string("<img src=\"") + c.address + "\" width=\"32\" height=\"24\""),
                std::string::npos)
          << page;
      EXPECT_EQ(Identify(out + "/" + c.address, "%m %w %h"), "JPEG 20 15");  // the last tag's
      if (!c.foreign) {
        EXPECT_TRUE(s.log.lines.empty());
        continue;
      }
      EXPECT_EQ(ReadFile(foreign), before);
      ASSERT_EQ(s.log.lines.size(), 1u);  // once a run, not once a tag
      EXPECT_EQ(s.log.lines[0], foreign + " was not written by this program and is kept; the "
                                          "thumbnail gets another name.");
    }
    // The second run replaced its own thumbnail instead of making another.
    size_t files = 0;
    for (const auto& f : fs::directory_iterator(fs::path(out + "/" + c.address).parent_path()))
      files += f.path().extension() == ".jpg";
    EXPECT_EQ(files, c.intoPictures ? 2u : c.foreign ? 2u : 1u);
  }
  s.general = GeneralSettings();
}

// A thumbnail folder that is a link is not written through, and a thumbnail that cannot
// be written fails the run (the pages already there stay as they were).
TEST_F(PublishThumbnails, ThumbnailThatCannotBeWrittenFailsTheRun) {
  TreeBuilder tree(cd);
  AddPicture(tree, "photo.jpg", Jpeg(Photo(200, 150)), 1, 200, 150);
  const std::string elsewhere = base / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(base / "linked");
  fs::create_symlink(elsewhere, base / "linked/pics");
  WriteBytes(base / "linked/index.htm", "old page");
  Publish(tree, base / "linked", 0, /*expectWritten=*/false);
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_EQ(ReadFile(base / "linked/index.htm"), "old page");
  ASSERT_FALSE(s.log.lines.empty());
  EXPECT_EQ(s.log.lines[0], "The thumbnail folder " + base / "linked/pics" +
                                " is a symbolic link and is not followed; no thumbnail is "
                                "written into it.");
  EXPECT_EQ(s.log.lines.size(), 1u);  // said once, not once a tag

  // pics is a file: no thumbnail can be written.
  s.log.lines.clear();
  WriteBytes(base / "blocked/pics", "a file");
  Publish(tree, base / "blocked", 2, /*expectWritten=*/false);
  ASSERT_FALSE(s.log.lines.empty());
  EXPECT_EQ(s.log.lines[0], "File access error (" + base / "blocked/pics/tn_photo.jpg" + ")!");
  EXPECT_FALSE(fs::exists(base / "blocked/index.htm"));
}

// A catalogue may name any path. Only pictures inside its start folder are read for
// thumbnails, by their names and by their real paths; the others get no thumbnail
// and a message, and the run goes on.
TEST_F(PublishThumbnails, PicturesOutsideTheStartFolderAreNotRead) {
  const std::string secret = base / "secret";
  WriteBytes(secret + "/x.jpg", Jpeg(Photo(90, 60, 3)));
  fs::create_directories(cd);
  fs::create_symlink(secret + "/x.jpg", cd + "/link.jpg");
  fs::create_symlink(secret, cd + "/linkdir");
  fs::create_symlink("inside.jpg", cd + "/near.jpg");
  TreeBuilder tree(cd);
  AddPicture(tree, "inside.jpg", Jpeg(Photo(90, 60, 4)), 1, 90, 60);
  struct {
    const char* name;  // the entry's name in the page
    std::string path;  // the path the catalogue gives it
    bool read;
  } cases[] = {
      {"abs.jpg", secret + "/x.jpg", false},
      {"up.jpg", cd + "/../secret/x.jpg", false},
      {"dotdot.jpg", cd + "/sub/../../secret/x.jpg", false},
      {"link.jpg", cd + "/link.jpg", false},
      {"linkdir.jpg", cd + "/linkdir/x.jpg", false},
      {"prefix.jpg", cd + "x/../secret/x.jpg", false},  // starts with the start's text only
      {"near.jpg", cd + "/near.jpg", true},              // a link that stays inside
  };
  for (const auto& c : cases) {
    TEObj* e = tree.Add(tree.rootList, c.name);
    e->SetPath(c.path);
    e->Kind = KindOfImageType(1);
    e->IconIndex = kIconPicture;
    e->ImageInfo = std::make_unique<TImageRec>();
    e->ImageInfo->ImageType = 1;
    e->ImageInfo->Width = 90;
    e->ImageInfo->Height = 60;
  }
  for (int threads : {0, 2}) {
    SCOPED_TRACE(threads);
    s.log.lines.clear();
    const std::string out = base / ("out" + std::to_string(threads));
    Publish(tree, out, threads);
    std::set<std::string> refused;
    for (const std::string& line : s.log.lines) {
      const std::string tail = " lies outside the catalogue's start folder; no thumbnail is made of it.";
      ASSERT_GT(line.size(), tail.size()) << line;
      EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
      refused.insert(line.substr(0, line.size() - tail.size()));
    }
    for (const auto& c : cases) EXPECT_EQ(refused.count(c.path), c.read ? 0u : 1u) << c.path;
    // Only the two pictures inside have thumbnails.
    std::set<std::string> names;
    for (const auto& f : fs::directory_iterator(out + "/pics")) names.insert(f.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"tn_inside.jpg", "tn_near.jpg"}));
  }
}

}  // namespace
}  // namespace folidex
