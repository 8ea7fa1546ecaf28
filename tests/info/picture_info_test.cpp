// Picture header readers: the BMP and JPEG walks on small fixtures, and every reader
// against ImageMagick's identify on the picture sets of the shared corpus.
#include "info/picture_info.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "core/entry.h"
#include "core/file_types.h"
#include "support/test_support.h"

namespace folidex {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

std::string Le16(unsigned v) { return {char(v & 255), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
std::string Be16(unsigned v) { return {char(v >> 8), char(v & 255)}; }

// A BMP file header and an info header of the given size fields.
std::string Bmp(int32_t width, int32_t height, unsigned bpp) {
  std::string s = "BM" + Le32(0) + Le32(0) + Le32(54) + Le32(40) + Le32(uint32_t(width)) +
                  Le32(uint32_t(height)) + Le16(1) + Le16(bpp) + std::string(24, '\0');
  return s;
}

// A JPEG made of SOI, an APP0 segment, a DQT segment and a frame header of `sof`.
std::string Jpeg(uint8_t sof, unsigned width, unsigned height, unsigned components) {
  std::string s = "\xFF\xD8";
  s += "\xFF\xE0" + Be16(16) + std::string("JFIF\0", 5) + std::string(9, '\x01');
  s += "\xFF\xDB" + Be16(67) + std::string(65, '\x10');
  s += std::string("\xFF") + char(sof) + Be16(8 + 3 * components) + "\x08" + Be16(height) +
       Be16(width) + char(components) + std::string(3 * components, '\x11');
  s += "\xFF\xDA" + Be16(8) + std::string(6, '\0') + std::string(40, '\x55') + "\xFF\xD9";
  return s;
}

TImageRec Info(const std::string& path) {
  TImageRec r;
  ReadPictureInfo(path, r);
  return r;
}

TEST(PictureHeader, BmpAndJpegWalks) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string bytes;
    int type;
    uint32_t w, h, bpp;
    bool grey;
    const char* text;
  } cases[] = {
      {"pal.bmp", Bmp(640, 480, 8), 2, 640, 480, 8, false, "Bitmap"},
      // A top-down bitmap stores a negative height; the picture is 480 high.
      {"topdown.bmp", Bmp(640, -480, 24), 2, 640, 480, 24, false, "Bitmap"},
      {"old.bmp", "BM" + Le32(0) + Le32(0) + Le32(26) + Le32(12) + Le16(33) + Le16(17) + Le16(1) +
                      Le16(4) + std::string(48, '\0'),
       2, 33, 17, 4, false, "Bitmap"},
      {"base.jpg", Jpeg(0xC0, 1024, 768, 3), 1, 1024, 768, 24, false, "JPEG-Image"},
      // A grey picture has 8 bits a pixel: 256 levels of grey.
      {"grey.jpg", Jpeg(0xC0, 300, 200, 1), 1, 300, 200, 8, true, "JPEG-Image"},
      {"prog.jpg", Jpeg(0xC2, 1024, 768, 3), 1, 1024, 768, 24, false, "JPEG-Image"},
      {"cut.jpg", Jpeg(0xC0, 1024, 768, 3).substr(0, 30), 1, 0, 0, 0, false, "JPEG-Image"},
      {"two.jpg", "\xFF\xD8", 1, 0, 0, 0, false, "JPEG-Image"},
      {"one.bmp", "B", 0, 0, 0, 0, false, "Other"},
      // Metafiles, PCX and Targa files nothing measured are still "Bitmap"; icons are not.
      {"vector.wmf", "not a picture at all", 3, 0, 0, 0, false, "Bitmap"},
      {"vector.EMF", "", 3, 0, 0, 0, false, "Bitmap"},
      {"broken.pcx", "garbage", 3, 0, 0, 0, false, "Bitmap"},
      {"icon.ico", std::string("\0\0\1\0\1\0", 6) + std::string(40, '\0'), 0, 0, 0, 0, false, "Other"},
  };
  for (const Case& c : cases) {
    TImageRec r = Info(tmp.Write(c.name, c.bytes));
    EXPECT_EQ(r.ImageType, c.type) << c.name;
    EXPECT_EQ(r.Width, c.w) << c.name;
    EXPECT_EQ(r.Height, c.h) << c.name;
    EXPECT_EQ(r.BitsPerPixel, c.bpp) << c.name;
    EXPECT_EQ(r.Grey, c.grey) << c.name;
    EXPECT_EQ(r.TypeText, c.text) << c.name;
    EXPECT_FALSE(r.Palette) << c.name;
  }
  TImageRec missing = Info(tmp / "missing.png");
  EXPECT_EQ(missing.ImageType, 0);
  EXPECT_EQ(missing.TypeText, "Other");
}

// Every kind of frame header gives the picture's size: extended, progressive and
// lossless, Huffman or arithmetic coded, sequential or hierarchical. The markers
// between them in the C0 to CF range are tables, never taken for a frame.
TEST(PictureHeader, EveryJpegFrameTypeIsMeasured) {
  TempDir tmp;
  for (int sof : {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF}) {
    for (unsigned components : {1u, 3u, 4u}) {
      // A Huffman table (C4), a reserved marker (C8) and an arithmetic conditioning
      // segment (CC) before the frame, each with bytes that would read as a size.
      std::string bytes = Jpeg(uint8_t(sof), 640, 480, components);
      const std::string tables = "\xFF\xC4" + Be16(10) + std::string(8, '\x7F') + "\xFF\xC8" + Be16(10) +
                                 std::string(8, '\x7F') + "\xFF\xCC" + Be16(10) + std::string(8, '\x7F');
      bytes.insert(bytes.find(std::string("\xFF") + char(sof)), tables);
      char name[32];
      std::snprintf(name, sizeof name, "sof%02X-%u.jpg", sof, components);
      TImageRec r = Info(tmp.Write(name, bytes));
      TEObj e;
      e.ImageInfo = std::make_unique<TImageRec>(r);
      EXPECT_EQ(r.ImageType, 1) << name;
      EXPECT_EQ(r.Width, 640u) << name;
      EXPECT_EQ(r.Height, 480u) << name;
      EXPECT_EQ(e.GetPictureColorsText(), components == 1 ? "256 grey" : "16.7M") << name;
    }
  }
  // A grey picture of 12-bit samples has 4096 levels.
  std::string twelve = Jpeg(0xC1, 64, 32, 1);
  twelve[twelve.find("\xFF\xC1") + 4] = 12;
  TImageRec r = Info(tmp.Write("twelve.jpg", twelve));
  EXPECT_EQ(r.BitsPerPixel, 12u);
  EXPECT_TRUE(r.Grey);
  // A real grey JPEG, written by ImageMagick, as it names its own grey pictures.
  const std::string grey = tmp / "real-grey.jpg";
  if (test::RunProgram({"convert", "-size", "40x30", "gradient:white-black", "-colorspace", "Gray", grey}) == 0) {
    TImageRec g = Info(grey);
    EXPECT_EQ(g.Width, 40u);
    EXPECT_EQ(g.BitsPerPixel, 8u);
    EXPECT_TRUE(g.Grey);
  }
}

TEST(PictureHeader, OtherFormatsAreRecognisedByContentNotByName) {
  TempDir tmp;
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8) +
                    std::string("\0\0\x01\x00\0\0\0\x40\x04\x03\0\0\0", 13) + "crc!";
  // A PNG named .gif is measured as what it is, with the name's type text.
  TImageRec r = Info(tmp.Write("misnamed.gif", png));
  EXPECT_EQ(r.ImageType, 3);
  EXPECT_EQ(r.TypeText, "GIF-Image");
  EXPECT_EQ(r.Width, 256u);
  EXPECT_EQ(r.Height, 64u);
  EXPECT_EQ(r.BitsPerPixel, 4u);
  EXPECT_TRUE(r.Palette);
  // Targa has no signature: a file of text named .tga is not taken for one.
  r = Info(tmp.Write("text.tga", "Hello, this is not a Targa file at all."));
  EXPECT_EQ(r.Width, 0u);
  EXPECT_EQ(r.TypeText, "Bitmap");
  // A portable pixmap header with comments.
  r = Info(tmp.Write("a.ppm", "P6\n# made by hand\n17 # width\n9\n65535\n"));
  EXPECT_EQ(r.Width, 17u);
  EXPECT_EQ(r.Height, 9u);
  EXPECT_EQ(r.BitsPerPixel, 48u);
}

// Formats without samples in the corpus, written by their published layouts: a
// Wavefront RLA header (740 bytes, big-endian), a Dr. Halo CUT header (width, height, a
// zero word) and an Animator PIC header (32 bytes after the magic word 0x9119).
TEST(PictureHeader, RlaCutAndPicByTheirLayouts) {
  TempDir tmp;
  auto rla = [](int16_t left, int16_t right, int16_t bottom, int16_t top, unsigned channels,
                unsigned mattes, unsigned chanBits, unsigned matteBits) {
    std::string h(740, '\0');
    auto put = [&h](size_t at, unsigned v) { h.replace(at, 2, Be16(v)); };
    put(0, 0), put(2, 639), put(4, 0), put(6, 479);  // the whole window
    put(8, uint16_t(left)), put(10, uint16_t(right)), put(12, uint16_t(bottom)),
        put(14, uint16_t(top));  // the active window: what the picture holds
    put(16, 1), put(20, channels), put(22, mattes), put(26, 0xFFFE);
    put(658, chanBits), put(660, 0), put(662, matteBits);
    return h + std::string(256, '\x42');  // some scan-line data
  };
  auto pic = [](unsigned w, unsigned h, char depth) {
    return Le16(0x9119) + Le16(w) + Le16(h) + Le16(0) + Le16(0) + depth + std::string(1, '\0') +
           Le32(64000) + std::string(16, '\0') + std::string(768, '\x07') + std::string(64, '\x01');
  };
  struct Case {
    const char* name;
    std::string bytes;
    int type;
    uint32_t w, h, bpp;
    bool palette;
  } cases[] = {
      // The channel depths lie at 658 to 663, past the first 512 bytes.
      {"rgbm.rla", rla(10, 109, 5, 54, 3, 1, 8, 8), 3, 100, 50, 32, false},
      {"deep.rpf", rla(0, 319, 0, 239, 3, 0, 16, 0), 3, 320, 240, 48, false},
      {"nodepth.rla", rla(0, 63, 0, 31, 3, 0, 0, 0), 3, 64, 32, 24, false},  // 0 means 8
      {"cut.rla", rla(0, 63, 0, 31, 3, 0, 8, 0).substr(0, 600), 0, 0, 0, 0, false},
      {"upside.rla", rla(100, 10, 0, 31, 3, 0, 8, 0), 0, 0, 0, 0, false},
      // 65535 channels of 65535 bits and 5 mattes of 26219 bits: 2^32 + 24 bits a pixel,
      // which an int sum would wrap to a plausible 24.
      {"wrap.rla", rla(0, 63, 0, 31, 65535, 5, 65535, 26219), 0, 0, 0, 0, false},
      {"wide.rla", rla(-32768, 32767, -32768, 32767, 3, 1, 8, 8), 3, 65536, 65536, 32, false},
      {"halo.cut", Le16(320) + Le16(200) + Le16(0) + std::string(300, '\x05'), 3, 320, 200, 8, true},
      {"HALO.CUT", Le16(1) + Le16(1) + Le16(0), 3, 1, 1, 8, true},
      {"reserved.cut", Le16(320) + Le16(200) + Le16(7) + std::string(300, '\x05'), 0, 0, 0, 0, false},
      {"empty.cut", Le16(0) + Le16(200) + Le16(0), 0, 0, 0, 0, false},
      {"anim.pic", pic(320, 200, 8), 3, 320, 200, 8, true},
      {"nodepth.pic", pic(64, 48, 0), 3, 64, 48, 8, true},
      {"deep.pic", pic(64, 48, 24), 0, 0, 0, 0, false},  // the format has palettes only
  };
  for (const Case& c : cases) {
    TImageRec r = Info(tmp.Write(c.name, c.bytes));
    EXPECT_EQ(r.ImageType, c.type) << c.name;
    EXPECT_EQ(r.Width, c.w) << c.name;
    EXPECT_EQ(r.Height, c.h) << c.name;
    EXPECT_EQ(r.BitsPerPixel, c.bpp) << c.name;
    EXPECT_EQ(r.Palette, c.palette) << c.name;
    if (c.type == 3) {
      std::string ext = fs::path(c.name).extension().string().substr(1);
      for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_EQ(r.TypeText, ext + "-Image") << c.name;
    }
  }
}

// ---- The corpus against identify -------------------------------------------------

struct Identified {
  uint32_t w = 0, h = 0, pageW = 0, pageH = 0, depth = 0;
  std::string channels, cls, type, colorspace;
};

// identify on every file of a folder (first frame only); files it cannot read are absent.
std::map<std::string, Identified> Identify(const std::vector<std::string>& files) {
  std::map<std::string, Identified> out;
  for (size_t i = 0; i < files.size(); i += 50) {
    std::string cmd = "identify -format '%i|%p|%w|%h|%z|%[channels]|%r|%[type]|%W|%H\\n'";
    for (size_t k = i; k < std::min(files.size(), i + 50); ++k) cmd += " '" + files[k] + "'";
    cmd += " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) continue;
    char line[4096];
    while (fgets(line, sizeof line, p)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string part;
      while (std::getline(ss, part, '|')) f.push_back(part);
      if (f.size() < 10 || f[1] != "0" || out.count(f[0])) continue;
      Identified id;
      id.w = static_cast<uint32_t>(std::stoul(f[2]));
      id.h = static_cast<uint32_t>(std::stoul(f[3]));
      id.depth = static_cast<uint32_t>(std::stoul(f[4]));
      id.channels = f[5];
      id.cls = f[6];
      id.type = f[7];
      id.pageW = static_cast<uint32_t>(std::stoul(f[8]));
      id.pageH = static_cast<uint32_t>(std::stoul(f[9]));
      out[f[0]] = id;
    }
    pclose(p);
  }
  return out;
}

bool HaveIdentify() { return test::RunProgram({"identify", "-version"}) == 0; }

std::vector<std::string> PicturesUnder(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    if (ext.size() > 1 && FindPictureType(ext.substr(1)) &&
        it->path().string().find('\'') == std::string::npos)
      files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Files where our reading and identify's differ for a reason, by file name.
const std::map<std::string, std::string>& Exceptions() {
  static const std::map<std::string, std::string> k = {
      {"ba-bm.bmp", "an OS/2 bitmap array (\"BA\"): no BMP header at the start"},
      {"junk_jpeg_header.jpg", "a comment length that leads the marker walk into the data"},
      {"monkey12.jpg", "12-bit samples, which identify here cannot decode (it gives 0 x 0)"},
      {"photoshop-200dpi-broken.jpg", "a segment length that leads the marker walk astray"},
      {"truncated_app14.jpg", "a cut APP14 segment: the walk misses the frame header"},
      {"4x4_8bit_rgba.psd", "four channels stored; identify shows three"},
      {"layer-name-emoji.psd", "three channels stored; identify adds the layers' alpha"},
      {"hopper.bw", "one grey channel stored; identify shows it as sRGB"},
      {"b5-unused-cmap.tga", "a true-colour Targa that carries an unused colour map, "
                             "which identify keeps as a palette"},
  };
  return k;
}

TEST(PictureHeader, CorpusAgreesWithIdentify) {
  FOLIDEX_REQUIRE_CORPUS();
  if (!HaveIdentify()) GTEST_SKIP() << "ImageMagick's identify is not installed";
  const std::string corpus = test::CorpusDir();
  int compared = 0;
  std::vector<std::string> problems;
  for (const char* sub : {"bmp", "png", "gif", "tiff", "jpeg", "tga", "pcx", "psd", "sgi", "pnm",
                          "cel", "eps", "pcd", "misc-formats"}) {
    std::vector<std::string> files = PicturesUnder(corpus + "/" + sub);
    std::map<std::string, Identified> ids = Identify(files);
    for (const auto& file : files) {
      TImageRec r = Info(file);
      auto it = ids.find(file);
      if (it == ids.end()) continue;
      const Identified& id = it->second;
      std::string name = fs::path(file).filename().string();
      if (Exceptions().count(name)) continue;
      ++compared;
      std::ostringstream why;
      // A GIF's size is that of its logical screen, which identify gives as the page.
      bool gif = r.TypeText == "GIF-Image";
      uint32_t w = gif ? id.pageW : id.w, h = gif ? id.pageH : id.h;
      if (r.Width != w || r.Height != h)
        why << " size " << r.Width << "x" << r.Height << " vs " << w << "x" << h;
      // identify keeps the colour map of a stored palette; grey pictures it reads as a
      // map either way, so those are not compared.
      // With transparency it keeps the colours instead, so those are not compared either.
      bool grey = id.cls.find("Gray") != std::string::npos;
      bool alpha = id.cls.find("Matte") != std::string::npos;
      if (r.ImageType == 3 && !grey && !alpha && r.Palette != (id.cls.rfind("PseudoClass", 0) == 0))
        why << " palette " << r.Palette << " vs " << id.cls;
      // Depth: for pictures stored without a palette, identify's bits per channel
      // times its channels. It keeps at least 8 bits a sample, gives 5-bit Targa
      // samples as 5 bits whatever the stored 16, and counts a PNG's colour key as an
      // alpha channel: those are not compared.
      bool fiveBit = r.TypeText == "TGA-Image" && id.depth == 5;
      static const std::map<std::string, uint32_t> kChannels = {
          {"gray", 1}, {"lineargray", 1}, {"graya", 2}, {"lineargraya", 2}, {"srgb", 3},
          {"rgb", 3},  {"srgba", 4},      {"rgba", 4},  {"cmyk", 4},        {"cmyka", 5}};
      auto ch = kChannels.find(id.channels);
      if (r.ImageType == 3 && !r.Palette && ch != kChannels.end() && !alpha && !fiveBit &&
          id.depth * ch->second >= 8 && r.BitsPerPixel >= 8 &&
          r.BitsPerPixel != id.depth * ch->second)
        why << " depth " << r.BitsPerPixel << " vs " << id.depth << "x" << ch->second;
      if (!why.str().empty()) problems.push_back(file.substr(corpus.size() + 1) + ":" + why.str() +
                                                 " (" + r.TypeText + " " + std::to_string(r.BitsPerPixel) +
                                                 " bpp; " + id.cls + " " + id.type + " depth " +
                                                 std::to_string(id.depth) + " " + id.channels + ")");
    }
  }
  for (const auto& p : problems) ADD_FAILURE() << p;
  EXPECT_GT(compared, 500);
}

// Formats identify cannot read here (no delegate, or barred by its security policy):
// the values their sources document.
TEST(PictureHeader, FormatsBeyondIdentify) {
  FOLIDEX_REQUIRE_CORPUS();
  struct Case {
    const char* file;
    uint32_t w, h, bpp;
    bool palette;
  } cases[] = {
      {"misc-formats/exiftool/PSP.psp", 8, 8, 24, false},
      {"misc-formats/exiftool/PostScript.eps", 8, 8, 24, false},
      {"eps/pillow/1.eps", 72, 48, 24, false},  // behind a binary header with a preview
      {"eps/pillow/non_zero_bb.eps", 360, 252, 24, false},
      {"eps/pillow/zero_bb_trailer.eps", 460, 352, 24, false},  // "(atend)"
      // Rotated a quarter turn: the base image stands upright.
      {"misc-formats/exiftool/PhotoCD.pcd", 512, 768, 24, false},
      {"cel/animator/animator1/ZIN.CEL", 6, 6, 8, true},
      {"cel/animator/animator-pro/SUN.CEL", 146, 140, 8, true},
      {"cel/animator/animator-pro/L-BULLET.CEL", 15, 15, 8, true},
  };
  for (const Case& c : cases) {
    TImageRec r = Info(test::CorpusDir() + "/" + c.file);
    EXPECT_EQ(r.ImageType, 3) << c.file;
    EXPECT_EQ(r.Width, c.w) << c.file;
    EXPECT_EQ(r.Height, c.h) << c.file;
    EXPECT_EQ(r.BitsPerPixel, c.bpp) << c.file;
    EXPECT_EQ(r.Palette, c.palette) << c.file;
  }
}

TEST(PictureHeader, BrokenAndFuzzedFilesFailCleanly) {
  FOLIDEX_REQUIRE_CORPUS();
  std::error_code ec;
  int n = 0;
  for (auto it = fs::recursive_directory_iterator(test::CorpusDir(), ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string p = it->path().string();
    // Every file under every picture name: the readers must never read past a file.
    for (const char* ext : {"", ".tga", ".cut"}) {
      TImageRec r;
      ReadPictureInfo(p + ext, r);  // the name with the extension does not exist
      ReadPictureInfo(p, r);
      ReadOtherPictureHeader(p, ext[0] ? ext + 1 : "png", r);
      EXPECT_LE(r.ImageType, 3);
    }
    ++n;
  }
  EXPECT_GT(n, 1000);
}

}  // namespace
}  // namespace folidex
