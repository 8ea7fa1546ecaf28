// Picture header readers: width, height, colour depth and palette from a file's first
// bytes, for every picture format of the picture table.
#include "info/picture_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/file_types.h"

namespace folidex {

namespace {

constexpr size_t kHeadSize = kPictureHeadSize;

// A picture file opened for reading, with its first bytes at hand. Every read is
// bounded by the file's size, so a short or lying header never reads past the end.
class PictureFile {
 public:
  explicit PictureFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    owned_ = true;
    if (fd_ < 0) return;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    ssize_t n = ::pread(fd_, head_, sizeof head_, 0);
    headLen_ = cachedLen_ = n > 0 ? static_cast<size_t>(n) : 0;
  }
  // A regular file the caller opened and keeps (size bytes long), with its first
  // headLen bytes already read into head (which must outlive this object). The
  // header checks see the first kHeadSize bytes at most, as with a file opened by
  // path; ReadAt answers from all headLen bytes without a read.
  PictureFile(int fd, uint64_t size, const uint8_t* head, size_t headLen)
      : fd_(fd), size_(size), bytes_(head), headLen_(std::min(headLen, kHeadSize)), cachedLen_(headLen) {}
  ~PictureFile() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  uint64_t size() const { return size_; }
  const uint8_t* head() const { return bytes_; }
  size_t headLen() const { return headLen_; }

  // Reads n bytes at off; false when fewer are there.
  bool ReadAt(uint64_t off, void* out, size_t n) const {
    if (off > size_ || n > size_ - off) return false;
    if (off + n <= cachedLen_) {
      std::memcpy(out, bytes_ + off, n);
      return true;
    }
    size_t got = 0;
    auto* p = static_cast<uint8_t*>(out);
    while (got < n) {
      ssize_t r = ::pread(fd_, p + got, n - got, static_cast<off_t>(off + got));
      if (r <= 0) return false;
      got += static_cast<size_t>(r);
    }
    return true;
  }

 private:
  int fd_ = -1;
  bool owned_ = false;
  uint64_t size_ = 0;
  uint8_t head_[kHeadSize];
  const uint8_t* bytes_ = head_;  // the file's first cachedLen_ bytes
  size_t headLen_ = 0;
  size_t cachedLen_ = 0;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

struct Measure {
  uint32_t width = 0, height = 0, bpp = 0;
  bool palette = false;
};

// --- BMP and JPEG -------------------------------------------------------------

void ReadBmp(const PictureFile& f, TImageRec& rec) {
  const uint8_t* h = f.head();
  rec.ImageType = 2;
  if (f.headLen() < 30) return;
  uint32_t infoSize = Le32(h + 14);
  if (infoSize == 12) {
    // The old core header stores 16-bit sizes and the depth at 24.
    rec.Width = Le16(h + 18);
    rec.Height = Le16(h + 20);
    rec.BitsPerPixel = Le16(h + 24);
    return;
  }
  rec.Width = Le32(h + 18);
  // A top-down bitmap stores its height negated; the picture is as high either way.
  int32_t height = static_cast<int32_t>(Le32(h + 22));
  rec.Height = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
  rec.BitsPerPixel = Le16(h + 28);
}

// A start-of-frame marker: C0 to CF but for C4 (Huffman tables), C8 (reserved) and
// CC (arithmetic conditioning), that is baseline, extended, progressive and lossless
// frames, Huffman or arithmetic coded, sequential or hierarchical.
bool IsStartOfFrame(uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void ReadJpeg(const PictureFile& f, TImageRec& rec) {
  rec.ImageType = 1;
  uint8_t b[4];
  if (!f.ReadAt(4, b, 2)) return;
  // From the first segment's length, walk from marker head to marker head until a
  // frame header; every step moves forward.
  uint64_t pos = 4 + Be16(b);
  // Real files have a few dozen segments before the frame; a file made of nothing but
  // tiny segments must not keep the scan reading.
  for (int steps = 0; steps < 10000; ++steps) {
    if (!f.ReadAt(pos, b, 4)) return;
    if (b[0] == 0xFF && IsStartOfFrame(b[1])) break;
    // Past the marker heads (start of scan, end of image, or not a marker at all) the
    // bytes are coded image data: no frame header follows there.
    if (b[0] != 0xFF || b[1] == 0xDA || b[1] == 0xD9) return;
    pos += 4 + static_cast<uint64_t>(Be16(b + 2)) - 2;
  }
  if (b[0] != 0xFF || !IsStartOfFrame(b[1])) return;
  uint8_t sof[10];
  if (!f.ReadAt(pos, sof, sizeof sof)) return;
  rec.Height = Be16(sof + 5);
  rec.Width = Be16(sof + 7);
  // A colour picture counts as 24 bits whatever its sample precision; a grey one has
  // one sample of the frame's precision (8 bits: 256 levels of grey).
  rec.Grey = sof[9] == 1;
  rec.BitsPerPixel = rec.Grey && sof[4] > 0 ? sof[4] : 24;
}

// --- The other formats ----------------------------------------------------------

bool MeasurePng(const PictureFile& f, Measure& m) {
  static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const uint8_t* h = f.head();
  if (f.headLen() < 29 || std::memcmp(h, kSig, 8) != 0 || std::memcmp(h + 12, "IHDR", 4) != 0)
    return false;
  m.width = Be32(h + 16);
  m.height = Be32(h + 20);
  uint8_t depth = h[24], colour = h[25];
  int channels;
  switch (colour) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
  }
  if (depth == 0 || depth > 16 || m.width == 0 || m.height == 0) return false;
  m.bpp = depth * channels;
  m.palette = colour == 3;
  return true;
}

bool MeasureGif(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 13 || (std::memcmp(h, "GIF87a", 6) != 0 && std::memcmp(h, "GIF89a", 6) != 0))
    return false;
  m.width = Le16(h + 6);
  m.height = Le16(h + 8);
  m.palette = true;
  uint8_t packed = h[10];
  if (packed & 0x80) {
    m.bpp = (packed & 7) + 1;
    return true;
  }
  // No global colour table: the depth is that of the first image's local table.
  uint64_t pos = 13;
  uint8_t b[10];
  for (int guard = 0; guard < 4096 && f.ReadAt(pos, b, 1); ++guard) {
    if (b[0] == 0x2C) {
      if (!f.ReadAt(pos, b, 10)) break;
      m.bpp = (b[9] & 0x80) ? (b[9] & 7) + 1 : 8;
      return true;
    }
    if (b[0] != 0x21 || !f.ReadAt(pos + 2, b, 1)) break;
    pos += 2;  // introducer and label, then sub-blocks up to the empty one
    while (++guard < 4096 && f.ReadAt(pos, b, 1) && b[0] != 0) pos += 1 + b[0];
    pos += 1;
  }
  m.bpp = 8;
  return true;
}

bool MeasureTiff(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 8) return false;
  bool le;
  if (h[0] == 'I' && h[1] == 'I')
    le = true;
  else if (h[0] == 'M' && h[1] == 'M')
    le = false;
  else
    return false;
  auto u16 = [le](const uint8_t* p) { return le ? Le16(p) : Be16(p); };
  auto u32 = [le](const uint8_t* p) { return le ? Le32(p) : Be32(p); };
  auto u64 = [&](const uint8_t* p) {
    uint64_t a = u32(p), b = u32(p + 4);
    return le ? (a | (b << 32)) : ((a << 32) | b);
  };
  uint16_t magic = u16(h + 2);
  bool big = magic == 43;
  if (magic != 42 && !big) return false;
  uint64_t ifd;
  if (big) {
    if (f.headLen() < 16) return false;
    ifd = u64(h + 8);
  } else {
    ifd = u32(h + 4);
  }
  uint8_t cnt[8];
  if (!f.ReadAt(ifd, cnt, big ? 8 : 2)) return false;
  uint64_t n = big ? u64(cnt) : u16(cnt);
  const size_t entrySize = big ? 20 : 12;
  n = std::min<uint64_t>(n, 1024);
  uint32_t bps = 1, spp = 1, photometric = 0;
  bool haveW = false, haveH = false;
  uint8_t e[20];
  for (uint64_t i = 0; i < n; ++i) {
    if (!f.ReadAt(ifd + (big ? 8 : 2) + i * entrySize, e, entrySize)) return false;
    uint16_t tag = u16(e), type = u16(e + 2);
    uint64_t count = big ? u64(e + 4) : u32(e + 4);
    const uint8_t* val = e + (big ? 12 : 8);
    auto value = [&]() -> uint32_t {
      if (type == 3) return u16(val);
      if (type == 4) return u32(val);
      if (type == 1) return val[0];
      if (type == 16) return static_cast<uint32_t>(u64(val));
      return 0;
    };
    switch (tag) {
      case 256: m.width = value(); haveW = true; break;
      case 257: m.height = value(); haveH = true; break;
      case 258:
        // Several samples: the first value stands for all (the values sit elsewhere
        // when they do not fit the entry).
        if (count == 1) {
          bps = value();
        } else if (type == 3) {
          uint64_t off = (count * 2 <= (big ? 8u : 4u)) ? 0 : (big ? u64(val) : u32(val));
          uint8_t v[2];
          if (off == 0)
            bps = u16(val);
          else if (f.ReadAt(off, v, 2))
            bps = u16(v);
        }
        break;
      case 262: photometric = value(); break;
      case 277: spp = value(); break;
      default: break;
    }
  }
  if (!haveW || !haveH || m.width == 0 || m.height == 0 || bps == 0 || bps > 64 || spp == 0 ||
      spp > 64)
    return false;
  m.bpp = bps * spp;
  m.palette = photometric == 3;
  return true;
}

bool MeasurePsd(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 26 || std::memcmp(h, "8BPS", 4) != 0) return false;
  uint16_t version = Be16(h + 4);
  if (version != 1 && version != 2) return false;
  uint16_t channels = Be16(h + 12), depth = Be16(h + 22), mode = Be16(h + 24);
  m.height = Be32(h + 14);
  m.width = Be32(h + 18);
  if (channels == 0 || channels > 56 || depth == 0 || depth > 32 || m.width == 0 || m.height == 0)
    return false;
  m.bpp = depth * channels;
  m.palette = mode == 2;  // indexed colour
  return true;
}

bool MeasureSgi(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 12 || Be16(h) != 474) return false;
  uint8_t bpc = h[3];
  uint16_t dimension = Be16(h + 4);
  if ((bpc != 1 && bpc != 2) || dimension == 0 || dimension > 3) return false;
  m.width = Be16(h + 6);
  m.height = dimension >= 2 ? Be16(h + 8) : 1;
  uint16_t z = dimension == 3 ? Be16(h + 10) : 1;
  if (z == 0 || m.width == 0 || m.height == 0) return false;
  m.bpp = 8u * bpc * z;
  return true;
}

bool MeasurePcx(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 128 || h[0] != 0x0A || h[1] > 5 || h[2] > 1) return false;
  uint8_t bits = h[3], planes = h[65];
  if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || planes == 0 || planes > 4) return false;
  uint16_t xmin = Le16(h + 4), ymin = Le16(h + 6), xmax = Le16(h + 8), ymax = Le16(h + 10);
  if (xmax < xmin || ymax < ymin) return false;
  m.width = xmax - xmin + 1u;
  m.height = ymax - ymin + 1u;
  m.bpp = bits * planes;
  m.palette = planes == 1 || m.bpp <= 4;
  return true;
}

// Skips blanks and comments of a portable-map header; false at the end of the bytes.
bool PnmNumber(const uint8_t* p, size_t n, size_t& i, uint32_t& out) {
  for (;;) {
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n')) ++i;
    if (i < n && p[i] == '#') {
      while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
      continue;
    }
    break;
  }
  if (i >= n || p[i] < '0' || p[i] > '9') return false;
  uint64_t v = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9') {
    v = v * 10 + (p[i] - '0');
    if (v > 0xFFFFFFFFu) return false;
    ++i;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

bool MeasurePnm(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  size_t n = f.headLen();
  if (n < 3 || h[0] != 'P' || h[1] < '1' || h[1] > '6') return false;
  char kind = static_cast<char>(h[1]);
  size_t i = 2;
  uint32_t maxval = 1;
  if (!PnmNumber(h, n, i, m.width) || !PnmNumber(h, n, i, m.height)) return false;
  if (kind != '1' && kind != '4' && !PnmNumber(h, n, i, maxval)) return false;
  if (m.width == 0 || m.height == 0 || maxval == 0 || maxval > 65535) return false;
  uint32_t sampleBits = maxval > 255 ? 16 : 8;
  switch (kind) {
    case '1': case '4': m.bpp = 1; break;
    case '2': case '5': m.bpp = sampleBits; break;
    default: m.bpp = 3 * sampleBits; break;
  }
  return true;
}

bool MeasureCel(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() >= 32 && Le16(h) == 0x9119) {
    // The original animator's cel and picture files: a 32-byte header and a palette.
    m.width = Le16(h + 2);
    m.height = Le16(h + 4);
    m.bpp = h[10] ? h[10] : 8;
    m.palette = true;
    return m.width && m.height && m.bpp <= 8;
  }
  if (f.headLen() >= 16 && (Le16(h + 4) == 0xAF12 || Le16(h + 4) == 0xAF11)) {
    // The later cels are animations of one frame with a flic header.
    m.width = Le16(h + 8);
    m.height = Le16(h + 10);
    uint16_t depth = Le16(h + 12);
    m.bpp = depth ? depth : 8;
    m.palette = m.bpp <= 8;
    return m.width && m.height && m.bpp <= 32;
  }
  return false;
}

bool MeasurePhotoCd(const PictureFile& f, Measure& m) {
  uint8_t id[7], orient;
  if (!f.ReadAt(0x800, id, 7) || std::memcmp(id, "PCD_IPI", 7) != 0) return false;
  if (!f.ReadAt(0xE02, &orient, 1)) return false;
  // The base image is 768 x 512; odd orientations turn it upright.
  bool upright = (orient & 1) != 0;
  m.width = upright ? 512 : 768;
  m.height = upright ? 768 : 512;
  m.bpp = 24;
  return true;
}

bool MeasureEps(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  uint64_t start = 0, length = f.size();
  if (f.headLen() >= 12 && Be32(h) == 0xC5D0D3C6) {
    start = Le32(h + 4);
    length = Le32(h + 8);
  }
  uint8_t sig[11];
  if (!f.ReadAt(start, sig, sizeof sig) || std::memcmp(sig, "%!PS-Adobe", 10) != 0) return false;
  // The bounding box comment is among the header comments at the start, or, when
  // it says "(atend)" there, the last one in the trailer.
  length = std::min(length, f.size() - start);
  char buf[8192];
  auto boxIn = [&](uint64_t from, bool last, Measure& out) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof buf - 1, length - from));
    if (!f.ReadAt(start + from, buf, n)) return false;
    buf[n] = 0;
    std::string_view text(buf, n);
    bool found = false;
    for (size_t p = 0; (p = text.find("%%BoundingBox:", p)) != std::string_view::npos;) {
      p += 14;
      double v[4];
      const char* s = buf + p;
      int got = 0;
      for (; got < 4; ++got) {
        char* end = nullptr;
        v[got] = std::strtod(s, &end);
        if (end == s) break;
        s = end;
      }
      if (got < 4) continue;  // "(atend)"
      double w = v[2] - v[0], hgt = v[3] - v[1];
      if (!(w > 0 && hgt > 0 && w < 1e6 && hgt < 1e6)) continue;
      out.width = static_cast<uint32_t>(w + 0.5);
      out.height = static_cast<uint32_t>(hgt + 0.5);
      out.bpp = 24;
      found = true;
      if (!last) break;
    }
    return found;
  };
  if (boxIn(0, false, m)) return true;
  return length > sizeof buf - 1 && boxIn(length - (sizeof buf - 1), true, m);
}

bool MeasurePsp(const PictureFile& f, Measure& m) {
  static const char kSig[] = "Paint Shop Pro Image File\n\x1a";
  const uint8_t* h = f.head();
  if (f.headLen() < 80 || std::memcmp(h, kSig, sizeof kSig - 1) != 0) return false;
  uint16_t major = Le16(h + 32);
  if (std::memcmp(h + 36, "~BK", 4) != 0 || Le16(h + 40) != 0) return false;  // general attributes
  // Files of major version 3 give the block two lengths; later ones give it one and
  // the data a length of its own: the width is at 50 either way.
  if (major < 3) return false;
  size_t data = 50;
  if (data + 25 > f.headLen()) return false;
  m.width = Le32(h + data);
  m.height = Le32(h + data + 4);
  uint16_t depth = Le16(h + data + 19);
  if (m.width == 0 || m.height == 0 || depth == 0 || depth > 48) return false;
  m.bpp = depth;
  m.palette = depth <= 8;
  return true;
}

bool MeasureRla(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 28) return false;
  uint16_t revision = Be16(h + 26);
  if (revision != 0xFFFE && revision != 0xFFFD) return false;
  int16_t left = static_cast<int16_t>(Be16(h + 8)), right = static_cast<int16_t>(Be16(h + 10));
  int16_t bottom = static_cast<int16_t>(Be16(h + 12)), top = static_cast<int16_t>(Be16(h + 14));
  if (right < left || top < bottom) return false;
  m.width = static_cast<uint32_t>(right - left + 1);
  m.height = static_cast<uint32_t>(top - bottom + 1);
  uint16_t channels = Be16(h + 20), mattes = Be16(h + 22);
  // The channel and matte depths lie beyond the head the other readers share.
  uint8_t depths[6];
  if (!f.ReadAt(658, depths, sizeof depths)) return false;
  uint16_t chanBits = Be16(depths), matteBits = Be16(depths + 4);
  if (chanBits == 0) chanBits = 8;
  // Four 16-bit factors: their products and sum exceed an int.
  const uint64_t bits = uint64_t(channels) * chanBits + uint64_t(mattes) * matteBits;
  if (bits == 0 || bits > 256) return false;
  m.bpp = static_cast<uint32_t>(bits);
  return true;
}

// Targa has no signature: the header must look sane, and the extension must be one of
// Targa's.
bool MeasureTarga(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 18) return false;
  uint8_t mapType = h[1], type = h[2], depth = h[16];
  if (mapType > 1) return false;
  bool mapped = type == 1 || type == 9;
  if (!(mapped || type == 2 || type == 3 || type == 10 || type == 11)) return false;
  if (mapped && mapType != 1) return false;
  if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32 &&
      !(depth == 1 && (type == 3 || type == 11)))
    return false;
  m.width = Le16(h + 12);
  m.height = Le16(h + 14);
  if (m.width == 0 || m.height == 0) return false;
  m.bpp = depth;
  m.palette = mapped;
  return true;
}

// Dr. Halo CUT: width, height and a reserved zero word; the palette is a file apart.
bool MeasureCut(const PictureFile& f, Measure& m) {
  const uint8_t* h = f.head();
  if (f.headLen() < 6 || Le16(h + 4) != 0) return false;
  m.width = Le16(h);
  m.height = Le16(h + 2);
  m.bpp = 8;
  m.palette = true;
  return m.width && m.height;
}

using MeasureFn = bool (*)(const PictureFile&, Measure&);

// The formats recognised by their content, in the order they are tried.
constexpr MeasureFn kByContent[] = {MeasurePng, MeasureGif, MeasureTiff, MeasurePsd,
                                    MeasureSgi, MeasurePsp, MeasurePnm,  MeasureCel,
                                    MeasureEps, MeasureRla, MeasurePcx};

bool MeasureOther(const PictureFile& f, std::string_view ext, Measure& m) {
  if (!f.ok()) return false;
  const uint8_t* h = f.head();
  bool bmpOrJpeg = f.headLen() >= 2 && ((h[0] == 'B' && h[1] == 'M') || (h[0] == 0xFF && h[1] == 0xD8));
  if (!bmpOrJpeg) {
    for (MeasureFn fn : kByContent) {
      m = Measure{};
      if (fn(f, m)) return true;
    }
  }
  const TPictureType* t = FindPictureType(ext);
  // A Photo CD image is told by an identifier 2 KiB into the file: read that far only
  // for files named as one.
  if (t && t->Format == TPictureFormat::kPhotoCd) {
    m = Measure{};
    if (MeasurePhotoCd(f, m)) return true;
  }
  if (t && t->Format == TPictureFormat::kTarga) {
    m = Measure{};
    if (MeasureTarga(f, m)) return true;
  }
  if (t && t->Format == TPictureFormat::kCut) {
    m = Measure{};
    if (MeasureCut(f, m)) return true;
  }
  return false;
}

std::string_view Extension(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return std::string_view(path).substr(dot + 1);
}

void ReadPictureHeaderFrom(const PictureFile& f, TImageRec& rec) {
  rec.ImageType = 0;
  rec.Width = rec.Height = rec.BitsPerPixel = 0;
  rec.Grey = false;
  if (!f.ok() || f.headLen() < 2) return;
  const uint8_t* h = f.head();
  if (h[0] == 'B' && h[1] == 'M')
    ReadBmp(f, rec);
  else if (h[0] == 0xFF && h[1] == 0xD8)
    ReadJpeg(f, rec);
}

}  // namespace

void ReadPictureHeader(const std::string& path, TImageRec& rec) {
  PictureFile f(path);
  ReadPictureHeaderFrom(f, rec);
}

bool ReadOtherPictureHeader(const std::string& path, std::string_view ext, TImageRec& rec) {
  PictureFile f(path);
  Measure m;
  if (!MeasureOther(f, ext, m)) return false;
  rec.Width = m.width;
  rec.Height = m.height;
  rec.BitsPerPixel = m.bpp;
  rec.Palette = m.palette;
  return true;
}

static void ReadPictureInfoFrom(const PictureFile& f, std::string_view ext, TImageRec& rec) {
  rec.Grey = false;
  Measure m;
  if (MeasureOther(f, ext, m)) {
    rec.Width = m.width;
    rec.Height = m.height;
    rec.BitsPerPixel = m.bpp;
    rec.Palette = m.palette;
    rec.TypeText.clear();
    for (char c : ext) rec.TypeText += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    rec.TypeText += "-Image";
    rec.ImageType = 3;
    return;
  }
  ReadPictureHeaderFrom(f, rec);
  if (rec.ImageType == 0 && ext.size() == 3) {
    char low[3];
    for (int i = 0; i < 3; ++i) low[i] = static_cast<char>(ext[i] | 0x20);
    std::string_view e(low, 3);
    if (e == "wmf" || e == "emf" || e == "pcx" || e == "tga") rec.ImageType = 3;
  }
  rec.Palette = false;
  static const char* const kTexts[] = {"Other", "JPEG-Image", "Bitmap", "Bitmap"};
  rec.TypeText = kTexts[rec.ImageType];
}

void ReadPictureInfo(const std::string& path, TImageRec& rec) {
  PictureFile f(path);
  ReadPictureInfoFrom(f, Extension(path), rec);
}

void ReadPictureInfoFd(int fd, uint64_t size, const uint8_t* head, size_t headLen,
                       std::string_view ext, TImageRec& rec) {
  PictureFile f(fd, size, head, headLen);
  ReadPictureInfoFrom(f, ext, rec);
}

}  // namespace folidex
