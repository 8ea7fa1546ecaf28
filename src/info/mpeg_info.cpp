// MP3 information: MPEG audio frame headers, ID3v1 tags and genre names.
#include "info/mpeg_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "platform/file_system.h"
#include "platform/temp_files.h"
#include "platform/unique_fd.h"
#include "platform/write_fault.h"
#include "info/file_bytes.h"
#include "core/error_log.h"
#include "text/text.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

const char* const kGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop",
    "Jazz", "Metal", "New Age", "Oldies", "Other", "Pop", "R & B", "Rap", "Reggae", "Rock",
    "Techno", "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack",
    "Euro Techno", "Ambient", "Trip-Hop", "Vocal", "Jazz-Funk", "Fusion", "Trance",
    "Classical", "Instrumental", "Acid", "House", "Game", "Sound-Clip", "Gospel", "Noise",
    "Alternative Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno Industrial", "Electronic",
    "Pop Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40",
    "Christian Rap", "Pop Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk",
    "Acid Jazz", "Polka", "Retro", "Musical", "Rock'n'Roll", "Hard Rock", "Folk",
    "Folk Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival",
    "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock",
    "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music",
    "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul",
    "Freestyle", "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro House", "Dance Hall",
    "Goa", "Drum'n'Bass", "Club House", "Hardcore", "Terror", "Indie", "Britpop", "",
    "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Trash Metal",
};
static_assert(sizeof kGenres / sizeof kGenres[0] == kLastGenre + 1);

// Bit rates in kbit/s by [row][index]: MPEG-1 layers I, II, III, then MPEG-2/2.5
// layer I, and layers II and III.
constexpr int kBitRates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// How far past an ID3v2 tag the first frame header is looked for.
constexpr uint64_t kMaxSyncSearch = uint64_t(16) << 10;

// Frame length in bytes of a valid header, 0 when it cannot be told (free format).
uint32_t FrameLength(const TMPEGData& d, const uint8_t* h) {
  if (d.BitRate <= 0 || d.SampleRate <= 0) return 0;
  uint32_t padding = (h[2] >> 1) & 1;
  uint32_t br = static_cast<uint32_t>(d.BitRate) * 1000, sr = static_cast<uint32_t>(d.SampleRate);
  if (d.Layer == 1) return (12 * br / sr + padding) * 4;
  uint32_t factor = (d.Layer == 3 && d.Version != "1.0") ? 72 : 144;
  return factor * br / sr + padding;
}

bool IsSync(const uint8_t* h) { return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0; }

// Takes a tag field: up to its first NUL, trailing blanks removed; a field of control
// characters only stays "?", any other has control characters and blanks trimmed.
std::string TagField(const uint8_t* p, size_t n, const TCodePage& ansi) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  bool any = false;
  for (size_t i = 0; i < len; ++i)
    if (p[i] >= 31) any = true;
  if (!any) return "?";
  size_t b = 0, e = len;
  while (b < e && p[b] <= 32) ++b;
  while (e > b && p[e - 1] <= 32) --e;
  std::string_view bytes(reinterpret_cast<const char*>(p + b), e - b);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return ansi.Decode(bytes);
}

// Text of a field for the tag: encoded, at most n bytes, padded with blanks.
void PutField(uint8_t* out, size_t n, const std::string& text, const TCodePage& ansi) {
  std::string bytes = ansi.Encode(text);
  size_t len = std::min(bytes.size(), n);
  std::memset(out, ' ', n);
  std::memcpy(out, bytes.data(), len);
}


// --- Play time and bit rate of a stream whose bit rate varies ---------------------

// What the stream walk needs of a frame header.
struct Frame {
  int bitRate = 0;       // kbit/s
  int sampleRate = 0;    // Hz
  uint32_t samples = 0;  // samples per frame
  uint32_t length = 0;   // bytes, padding included
};

// A frame header with a bit rate (free format has none to walk by).
bool ParseFrame(const uint8_t* h, Frame& f) {
  if (!IsSync(h)) return false;
  const int version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
  const int brIndex = h[2] >> 4, srIndex = (h[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || brIndex == 0 || brIndex == 15 || srIndex == 3) return false;
  const int layer = 4 - layerBits;
  const int row = version == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
  f.bitRate = kBitRates[row][brIndex];
  f.sampleRate = kSampleRates[version == 3 ? 0 : (version == 2 ? 1 : 2)][srIndex];
  f.samples = layer == 1 ? 384 : (layer == 3 && version != 3 ? 576 : 1152);
  const uint32_t br = static_cast<uint32_t>(f.bitRate) * 1000, sr = static_cast<uint32_t>(f.sampleRate);
  const uint32_t padding = (h[2] >> 1) & 1;
  f.length = layer == 1 ? (12 * br / sr + padding) * 4 : f.samples / 8 * br / sr + padding;
  return true;
}

// Whether h continues the stream that `first` starts: the same version, layer and
// sample rate (the bit rate, padding and channel-mode extension may change).
bool SameStream(const uint8_t* first, const uint8_t* h) {
  return h[0] == 0xFF && (h[1] & 0xFE) == (first[1] & 0xFE) && (h[2] & 0x0C) == (first[2] & 0x0C);
}

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// How many first frames must agree on the bit rate for a stream without a Xing or
// VBRI header to count as constant.
constexpr int kProbeFrames = 8;
// How much of a stream is walked frame by frame; the rest of a longer one is reckoned
// at the average frame length of what was walked.
constexpr uint64_t kMaxWalk = uint64_t(64) << 20;
// How far past a broken frame the next one is looked for before the stream ends.
constexpr uint64_t kMaxResync = uint64_t(64) << 10;
// The pieces the walk reads, and those the look at the first frames reads.
constexpr size_t kWalkWindow = size_t(64) << 10;
constexpr size_t kProbeWindow = size_t(16) << 10;

// The first header at or after `from` (before `end`) of the stream that `first`
// starts, followed by another one of it or by the end; -1 when there is none.
int64_t Resync(TFileBytes& file, const uint8_t* first, uint64_t from, uint64_t end) {
  for (uint64_t pos = from; pos + 4 <= end;) {
    size_t got = 0;
    const uint8_t* p = file.Span(pos, static_cast<size_t>(std::min<uint64_t>(end - pos, kWalkWindow)), &got);
    if (!p || got < 4) return -1;
    const void* ff = std::memchr(p, 0xFF, got - 3);
    if (!ff) {
      pos += got - 3;
      continue;
    }
    const uint64_t at = pos + static_cast<uint64_t>(static_cast<const uint8_t*>(ff) - p);
    pos = at + 1;
    Frame f;
    // The frame and the next header from `at` on, in one piece: the walk goes on from there.
    const uint8_t* h = file.At(at, 4);
    if (!h || !SameStream(first, h) || !ParseFrame(h, f)) continue;
    if (at + f.length == end) return static_cast<int64_t>(at);
    if (at + f.length + 4 > end) continue;
    const uint8_t* both = file.At(at, f.length + 4);
    if (both && SameStream(first, both + f.length)) return static_cast<int64_t>(at);
  }
  return -1;
}

// Where the audio ends: before an ID3v1 tag.
uint64_t AudioEnd(TFileBytes& file) {
  const uint64_t size = file.Size();
  const uint8_t* t = size >= 128 ? file.At(size - 128, 3) : nullptr;
  return t && std::memcmp(t, "TAG", 3) == 0 ? size - 128 : size;
}

// Sets data's play time and bit rate from samples and stream bytes.
void SetFromCount(TMPEGData& d, double seconds, double bytes) {
  d.Duration = static_cast<uint16_t>(std::min(std::floor(seconds), 65535.0));
  d.BitRate = static_cast<int>(std::lround(bytes * 8 / seconds / 1000));
}

// The play time and average bit rate of a stream whose first frame is at `at`: from a
// Xing, Info or VBRI header in that frame, or, when the first frames disagree on the
// bit rate, from the frames themselves. True when data was changed; a constant bit
// rate leaves data to the frame header's reckoning.
bool MeasureStream(int fd, uint64_t size, const uint8_t* head, size_t headLen, uint64_t at,
                   TMPEGData& data) {
  // The header and the first frames mostly lie in the head; beyond it they are read in
  // small pieces, the count's walk in big ones.
  TFileBytes file(fd, size, head, headLen, kProbeWindow);
  const uint8_t* p = file.At(at, 4);
  Frame f0;
  if (!p || !ParseFrame(p, f0)) return false;
  uint8_t first[4];
  std::memcpy(first, p, 4);
  const uint64_t end = AudioEnd(file);
  if (at >= end) return false;

  // A Xing or Info header stands after the side information of a Layer III frame, a
  // VBRI header 32 bytes after the frame header.
  const size_t frameBytes = static_cast<size_t>(std::min<uint64_t>(f0.length, end - at));
  const uint8_t* fr = file.At(at, frameBytes);
  uint64_t frames = 0, bytes = 0;
  bool constant = false;
  const int layer = 4 - ((first[1] >> 1) & 3);
  if (fr && layer == 3) {
    const bool mpeg1 = ((first[1] >> 3) & 3) == 3, mono = (first[3] >> 6) == 3;
    const size_t x = 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (frameBytes >= x + 8 && (std::memcmp(fr + x, "Xing", 4) == 0 || std::memcmp(fr + x, "Info", 4) == 0)) {
      constant = fr[x] == 'I';
      const uint32_t flags = Be32(fr + x + 4);
      size_t q = x + 8;
      if ((flags & 1) && frameBytes >= q + 4) frames = Be32(fr + q), q += 4;
      if ((flags & 2) && frameBytes >= q + 4) bytes = Be32(fr + q);
    } else if (frameBytes >= 36 + 18 && std::memcmp(fr + 36, "VBRI", 4) == 0) {
      bytes = Be32(fr + 36 + 10);
      frames = Be32(fr + 36 + 14);
    }
  }
  if (frames > 0) {
    // The count leaves the header's own frame out. Byte counts the file cannot hold are
    // not taken, nor a header whose figures give a bit rate no frame can have.
    const uint64_t stream = end - at;
    if (bytes == 0 || bytes > stream) bytes = stream;
    const double audio = bytes > f0.length ? double(bytes - f0.length) : 0;
    const double seconds = double(frames) * f0.samples / f0.sampleRate;
    const double kbit = audio * 8 / seconds / 1000;
    const int row = ((first[1] >> 3) & 3) == 3 ? layer - 1 : (layer == 1 ? 3 : 4);
    if (kbit >= kBitRates[row][1] * 0.5 && kbit <= kBitRates[row][14]) {
      const int bitRate = data.BitRate;
      SetFromCount(data, seconds, audio);
      // An Info header marks a constant bit rate: the frames' own rate stays.
      if (constant) data.BitRate = bitRate;
      return true;
    }
  }

  // Without a header: the first frames tell whether the rate varies.
  bool varies = false;
  uint64_t pos = at;
  for (int k = 0; k < kProbeFrames && pos + 4 <= end; ++k) {
    const uint8_t* h = file.At(pos, 4);
    Frame f;
    if (!h || !SameStream(first, h) || !ParseFrame(h, f)) break;
    if (f.bitRate != f0.bitRate) {
      varies = true;
      break;
    }
    pos += f.length;
  }
  if (!varies) return false;
  TFileBytes stream(fd, size, head, headLen, kWalkWindow);

  // Every frame counted, in pieces of kWalkWindow bytes, over at most kMaxWalk bytes.
  uint64_t count = 0, walked = 0, samples = 0;
  pos = at;
  while (pos + 4 <= end) {
    if (pos - at >= kMaxWalk) break;
    const uint8_t* h = stream.At(pos, 4);
    Frame f;
    if (h && SameStream(first, h) && ParseFrame(h, f)) {
      ++count;
      samples += f.samples;
      walked += std::min<uint64_t>(f.length, end - pos);
      pos += f.length;
      continue;
    }
    const int64_t next = Resync(stream, first, pos + 1, std::min(end, pos + kMaxResync));
    if (next < 0) break;
    pos = static_cast<uint64_t>(next);
  }
  if (count == 0 || walked == 0) return false;
  const double counted = double(samples) / f0.sampleRate;
  // A stream longer than the walk: the rest plays at the average rate of what was walked.
  const bool cut = pos < end && pos - at >= kMaxWalk;
  const double seconds = cut ? counted * double(walked + (end - pos)) / double(walked) : counted;
  data.Duration = static_cast<uint16_t>(std::min(std::floor(seconds), 65535.0));
  data.BitRate = std::max(1, static_cast<int>(std::lround(double(walked) * 8 / counted / 1000)));
  return true;
}

}  // namespace

std::string GenreName(int genre) {
  if (genre < 0 || genre > kLastGenre) return {};
  return kGenres[genre];
}

uint8_t GenreNumber(std::string_view name) {
  if (name.empty()) return kNoGenre;  // the common case of a tag without a genre
  for (int i = 0; i <= kLastGenre; ++i)
    if (*kGenres[i] && EqualsNoCase(name, kGenres[i])) return static_cast<uint8_t>(i);
  return kNoGenre;
}

bool DecodeFrameHeader(const uint8_t* h, uint64_t fileSize, TMPEGData& d) {
  if (!IsSync(h)) return false;
  int version = (h[1] >> 3) & 3, layerBits = (h[1] >> 1) & 3;
  int brIndex = h[2] >> 4, srIndex = (h[2] >> 2) & 3;
  if (version == 1 || layerBits == 0 || brIndex == 15 || srIndex == 3) return false;
  static const char* const kVersions[] = {"2.5", "Unknown", "2.0", "1.0"};
  d.Version = kVersions[version];
  d.Layer = static_cast<uint8_t>(4 - layerBits);
  int row = version == 3 ? d.Layer - 1 : (d.Layer == 1 ? 3 : 4);
  d.BitRate = kBitRates[row][brIndex];
  d.SampleRate = kSampleRates[version == 3 ? 0 : (version == 2 ? 1 : 2)][srIndex];
  // Bits over bits a second, with the eight cancelled against the thousand: a size times
  // eight would wrap for the sizes a sparse file can claim (2 EiB and more).
  uint64_t seconds = d.BitRate > 0 ? fileSize / (static_cast<uint64_t>(d.BitRate) * 125) : 0;
  d.Duration = static_cast<uint16_t>(std::min<uint64_t>(seconds, 0xFFFF));
  d.Mode = static_cast<uint8_t>(h[3] >> 6);
  d.CopyrightFlag = (h[3] & 0x08) != 0;
  d.OriginalFlag = (h[3] & 0x04) != 0;
  return true;
}

TMpegStream ReadMpegStream(int fd, uint64_t size, TMPEGData& data, const uint8_t* head,
                           size_t headLen) {
  TMpegStream result;
  // The file's first kMpegHeadSize bytes serve the ID3v2 header, the search and the
  // check of the next header in the common case of a file whose first frame is near
  // its start. Further on, one read covers the rest of the search.
  uint8_t first[kMpegHeadSize];
  uint8_t more[kMaxSyncSearch + 3];
  const uint8_t* buf = first;
  uint64_t pos = 0;
  size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof first, size));
  size_t have = want;
  if (have < 4) return result;
  if (head && headLen >= have)
    buf = head;
  else if (!ReadExactlyAt(fd, first, have, 0))
    return result;
  uint64_t start = 0;
  // An ID3v2 tag at the start: its size is stored in seven bits a byte.
  if (have >= 10 && std::memcmp(buf, "ID3", 3) == 0 && !((buf[6] | buf[7] | buf[8] | buf[9]) & 0x80)) {
    result.Id3v2 = true;
    start = 10 + ((uint64_t(buf[6]) << 21) | (uint64_t(buf[7]) << 14) | (uint64_t(buf[8]) << 7) | buf[9]);
    if (buf[5] & 0x10) start += 10;  // footer
  }
  const uint64_t end = std::min(size, start + kMaxSyncSearch);
  // The first header that is followed by another one (or by the end of the file, or
  // a tag) counts: a stray byte pattern in a tag or in garbage does not.
  for (pos = start; pos + 4 <= end;) {
    if (pos != 0) {
      // Enough for every header that starts before the end of the search.
      want = static_cast<size_t>(std::min<uint64_t>({sizeof more, size - pos, end - pos + 3}));
      have = want;
      if (have < 4) break;
      if (head && pos + have <= headLen) {
        buf = head + pos;  // read with the head already
      } else {
        if (!ReadExactlyAt(fd, more, have, pos)) break;
        buf = more;
      }
    }
    // Every header starts with a 0xFF byte, found by memchr: most bytes are none.
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(have - 3, end - pos));
    for (size_t i = 0; i < limit; ++i) {
      const void* ff = std::memchr(buf + i, 0xFF, limit - i);
      if (!ff) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - buf);
      TMPEGData probe;
      if (!DecodeFrameHeader(buf + i, size, probe)) continue;
      const uint64_t at = pos + i;
      const uint32_t len = FrameLength(probe, buf + i);
      if (len > 0 && at + len + 4 <= size) {
        uint8_t next[4];
        if (i + len + 4 <= have)
          std::memcpy(next, buf + i + len, 4);
        else if (!ReadExactlyAt(fd, next, 4, at + len))
          continue;
        bool tagFollows = std::memcmp(next, "TAG", 3) == 0 || std::memcmp(next, "ID3", 3) == 0 ||
                          std::memcmp(next, "APET", 4) == 0 || std::memcmp(next, "LYRI", 4) == 0;
        if (!tagFollows && !(IsSync(next) && ((next[1] ^ buf[i + 1]) & 0x1E) == 0)) continue;
      }
      DecodeFrameHeader(buf + i, size, data);
      result.Found = true;
      result.Offset = at;
      return result;
    }
    if (have < sizeof first) break;
    pos += have - 3;
  }
  return result;
}

bool ReadMPEGInfoFd(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data,
                    const TCodePage& ansi, TMpegStream* stream) {
  TMpegStream where = ReadMpegStream(fd, size, data, head, headLen);
  if (where.Found) where.Measured = MeasureStream(fd, size, head, headLen, where.Offset, data);
  if (stream) *stream = where;

  data.Title = data.Artist = data.Album = data.Year = data.Comment = "?";
  data.Genre = kNoGenre;
  bool found = false;
  uint8_t tail[128];
  const uint8_t* tag = tail;
  bool haveTag = false;
  if (size >= 128) {
    // A short file's tag is among the bytes already read.
    if (head && size <= headLen) {
      tag = head + size - 128;
      haveTag = true;
    } else {
      haveTag = ReadExactlyAt(fd, tail, 128, size - 128);
    }
  }
  if (haveTag && (tag[0] | 0x20) == 't' && (tag[1] | 0x20) == 'a' && (tag[2] | 0x20) == 'g') {
    found = true;
    data.Title = TagField(tag + 3, 30, ansi);
    data.Artist = TagField(tag + 33, 30, ansi);
    data.Album = TagField(tag + 63, 30, ansi);
    data.Year = TagField(tag + 93, 4, ansi);
    data.Comment = TagField(tag + 97, 30, ansi);
    data.Genre = tag[127] <= kLastGenre ? tag[127] : kNoGenre;
  }
  return found;
}

bool ReadMPEGInfo(const std::string& path, TMPEGData& data, const TCodePage& ansi, ErrorLog& log,
                  const MessageTable& messages, TMpegStream* stream) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    log.Report(messages, "SFileAccessError", path);
    return false;
  }
  bool found = ReadMPEGInfoFd(fd, static_cast<uint64_t>(st.st_size), nullptr, 0, data, ansi, stream);
  ::close(fd);
  return found;
}

TUniqueFd OpenForTagChange(const std::string& path, uint64_t& size, ErrorLog& log,
                           const MessageTable& messages) {
  TUniqueFd f(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st;
  if (!f.Valid() || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    log.Report(messages, "SFileAccessError", path);
    return TUniqueFd();
  }
  size = static_cast<uint64_t>(st.st_size);
  // Copies of this file that a rewrite killed half-way left beside it (named as the
  // atomic writers name them, with the id of a process that has ended).
  RemoveStaleTemporariesOf(path);
  return f;
}

bool ReadId3v1Tail(int fd, uint64_t size, uint8_t (&tail)[128]) {
  return size >= 128 && ReadExactlyAt(fd, tail, 128, size - 128) && (tail[0] | 0x20) == 't' &&
         (tail[1] | 0x20) == 'a' && (tail[2] | 0x20) == 'g';
}

void MakeId3v1Tag(const TMPEGData& data, const TCodePage& ansi, uint8_t (&tag)[128]) {
  std::memcpy(tag, "TAG", 3);
  PutField(tag + 3, 30, data.Title, ansi);
  PutField(tag + 33, 30, data.Artist, ansi);
  PutField(tag + 63, 30, data.Album, ansi);
  PutField(tag + 93, 4, data.Year, ansi);
  PutField(tag + 97, 30, data.Comment, ansi);
  tag[127] = data.Genre <= kLastGenre ? data.Genre : kNoGenre;
}

bool WriteID3Tag(const std::string& path, const TMPEGData& data, const TCodePage& ansi,
                 ErrorLog& log, const MessageTable& messages) {
  uint8_t tag[128];
  MakeId3v1Tag(data, ansi, tag);
  uint64_t size = 0;
  TUniqueFd f = OpenForTagChange(path, size, log, messages);
  if (!f.Valid()) return false;
  // Only the tag's 128 bytes change: they are written over the old tag, or after the
  // last byte, in the file itself. The file keeps its inode, and with it its owner,
  // mode, hard links and extended attributes; nothing else is read or copied.
  uint8_t old[128];
  const bool overwrite = ReadId3v1Tail(f.fd, size, old);
  const uint64_t at = overwrite ? size - 128 : size;
  const auto view = [](const uint8_t* p) {
    return std::string_view(reinterpret_cast<const char*>(p), 128);
  };
  if (WriteInPlace(f.fd, at, view(tag))) return true;
  // Put the file back as it was: the old tag, or the old length.
  if (overwrite)
    (void)WriteInPlace(f.fd, at, view(old));
  else
    (void)TruncateInPlace(f.fd, size);
  log.Report(messages, "SFileAccessError", path);
  return false;
}

}  // namespace folidex
