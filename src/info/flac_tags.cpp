// FLAC files: our own reader of the metadata blocks. It gives what the tag library's
// FLAC file and Vorbis comment give (the reference the tests hold it to), at a fraction
// of the cost: the head the caller read already covers the blocks of most files.
#include "info/flac_tags.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwctype>
#include <vector>

#include "info/file_bytes.h"
#include "info/mpeg_info.h"
#include "info/tag_fields.h"
#include "text/utf8.h"

namespace folidex {

namespace {

constexpr uint8_t kStreamInfo = 0;
constexpr uint8_t kPadding = 1;
constexpr uint8_t kSeekTable = 3;
constexpr uint8_t kVorbisComment = 4;
constexpr uint8_t kLastBlock = 0x80;
// STREAMINFO bytes the stream fields come from; a shorter block gives none.
constexpr size_t kStreamInfoUsed = 18;
// What one read beyond the head fetches at least, so that a run of small blocks
// costs one read, not one each.
constexpr size_t kWindow = 4096;

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A comment text as the tag library holds it: empty when it is no well-formed UTF-8
// (an overlong form, a surrogate, a sequence cut short), cut at the first NUL otherwise.
std::string_view CommentText(const uint8_t* p, size_t n) {
  std::string_view v(reinterpret_cast<const char*>(p), n);
  if (!IsValidUtf8(v)) return {};
  return v.substr(0, v.find('\0'));
}

// The number a text starts with, as the tag library's toInt gives it (wcstol in base 10:
// white space per the locale skipped, a sign, digits, clamped to long), taken as the
// unsigned year it returns.
uint32_t YearNumber(std::string_view text) {
  const std::u32string chars = Utf8Decode(text);
  size_t i = 0;
  // The library holds UTF-16: a character beyond the first plane is a surrogate pair,
  // which is no white space.
  while (i < chars.size() && chars[i] <= 0xFFFF && std::iswspace(static_cast<wint_t>(chars[i]))) ++i;
  // The sign and the digits after the blanks are ASCII.
  text.remove_prefix(std::min(text.size(), Utf8PrefixBytes(text, i)));
  i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long long magnitude = 0;
  const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(LONG_MIN)
                                            : static_cast<unsigned long long>(LONG_MAX);
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  // long, then int, then unsigned: what is left is the low 32 bits of the two's complement.
  unsigned long long value = negative ? 0ULL - magnitude : magnitude;
  return static_cast<uint32_t>(value);
}

// What the comment block gives: the fields the record takes, each repeated value joined
// with a blank, and whether any field at all holds a value.
struct TFlacComment {
  bool any = false;
  std::string title, artist, album, description, comment, genre;
  bool hasDate = false, hasYear = false;
  std::string date, year;  // the first value of each
};

void Join(std::string& field, std::string_view value) {
  if (!field.empty()) field += ' ';
  field.append(value);
}

// Reads a comment block the way the tag library does, its unsigned 32-bit offsets and
// its reading of a count cut short at the end included, so that a crafted block gives
// what it gives there. Every access stays inside p[0..n).
void ParseComment(const uint8_t* p, uint32_t n, TFlacComment& c) {
  auto u32 = [&](uint32_t pos) -> uint32_t {
    if (pos >= n) return 0;
    uint32_t v = 0;
    for (uint32_t k = 0; k < 4 && pos + k < n; ++k) v |= uint32_t(p[pos + k]) << (8 * k);
    return v;
  };
  uint32_t pos = 4 + u32(0);  // the vendor string is skipped
  const uint32_t fields = u32(pos);
  pos += 4;
  if (fields > (n - 8) / 4) return;
  for (uint32_t i = 0; i < fields; ++i) {
    const uint32_t length = u32(pos);
    pos += 4;
    const uint32_t start = std::min(pos, n);
    const uint32_t len = std::min(length, n - start);
    pos += length;
    if (pos > n) break;
    const uint8_t* entry = p + start;
    const uint8_t* eq = static_cast<const uint8_t*>(std::memchr(entry, '=', len));
    if (!eq || eq == entry) continue;
    const size_t sep = static_cast<size_t>(eq - entry);
    std::string_view key = CommentText(entry, sep);
    if (key.empty() || !std::all_of(key.begin(), key.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7D; }))
      continue;
    std::string upper(key);
    for (char& ch : upper)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (upper == "METADATA_BLOCK_PICTURE" || upper == "COVERART") continue;
    std::string_view value = CommentText(eq + 1, len - sep - 1);
    if (value.empty()) continue;
    c.any = true;
    if (upper == "TITLE") Join(c.title, value);
    else if (upper == "ARTIST") Join(c.artist, value);
    else if (upper == "ALBUM") Join(c.album, value);
    else if (upper == "DESCRIPTION") Join(c.description, value);
    else if (upper == "COMMENT") Join(c.comment, value);
    else if (upper == "GENRE") Join(c.genre, value);
    else if (upper == "DATE" && !c.hasDate) c.hasDate = true, c.date = value;
    else if (upper == "YEAR" && !c.hasYear) c.hasYear = true, c.year = value;
  }
}

// A double as static_cast<int> gives it on this machine, an out-of-range value as
// INT_MIN, without the undefined conversion.
int ToInt(double v) {
  if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<int>(v);
  return INT_MIN;
}

}  // namespace

bool ReadFlacTags(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data,
                  bool* id3) {
  if (id3) *id3 = false;
  TFileBytes src(fd, size, head, headLen, kWindow);
  const uint8_t* magic = src.At(0, 4);
  if (!magic) return false;
  // A file that does not start with the stream marker is no FLAC file here (the tag
  // library would search the whole file for the marker).
  const bool id3v2 = std::memcmp(magic, "ID3", 3) == 0;
  if (!id3v2 && std::memcmp(magic, "fLaC", 4) != 0) return false;
  // The tag library reads an ID3v2 tag at the start and an ID3v1 tag at the end into
  // the same fields: such a file is left to it.
  const uint8_t* v1 = size >= 128 ? src.At(size - 128, 3) : nullptr;
  if (id3v2 || (v1 && std::memcmp(v1, "TAG", 3) == 0)) {
    if (id3) *id3 = true;
    return false;
  }

  uint8_t info[kStreamInfoUsed];
  uint32_t infoLength = 0;  // the STREAMINFO block's own length
  bool haveInfo = false, haveComment = false;
  TFlacComment comment;
  uint64_t off = 4;
  for (;;) {
    const uint8_t* h = src.At(off, 4);
    if (!h) return false;
    const uint8_t type = h[0] & ~kLastBlock;
    const bool last = (h[0] & kLastBlock) != 0;
    const uint32_t length = uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
    if (!haveInfo && type != kStreamInfo) return false;
    if (length == 0 && type != kPadding && type != kSeekTable) return false;
    // A block that runs past the end makes the file unreadable, as it does there.
    if (length > size - off - 4) return false;
    if (!haveInfo) {
      const size_t used = std::min<size_t>(length, kStreamInfoUsed);
      const uint8_t* p = src.At(off + 4, used);
      if (!p) return false;
      std::memcpy(info, p, used);
      infoLength = length;
      haveInfo = true;
    } else if (type == kVorbisComment && !haveComment) {
      const uint32_t used = std::min(length, kFlacCommentCap);
      const uint8_t* p = src.At(off + 4, used);
      if (!p) return false;
      ParseComment(p, used, comment);
      haveComment = true;
    }
    off += 4 + uint64_t(length);
    if (last) break;
  }

  data.Title = data.Artist = data.Album = data.Year = data.Comment = "?";
  data.Genre = kNoGenre;
  // STREAMINFO: sample rate (20 bits), channels - 1 (3), bits per sample - 1 (5) and the
  // sample count (36) from byte 10 on.
  int channels = 0;
  if (infoLength >= kStreamInfoUsed) {
    const uint32_t flags = Be32(info + 10);
    const uint32_t rate = flags >> 12;
    channels = static_cast<int>((flags >> 9) & 7) + 1;
    const uint64_t frames = uint64_t(flags & 0xF) << 32 | Be32(info + 14);
    if (rate > 0) data.SampleRate = static_cast<int32_t>(rate);
    if (frames > 0 && rate > 0) {
      const double lengthMs = static_cast<double>(frames) * 1000.0 / rate;
      const int seconds = ToInt(lengthMs + 0.5) / 1000;
      // The audio frames: everything after the metadata blocks.
      const int bitRate = ToInt(static_cast<double>(size - off) * 8.0 / lengthMs + 0.5);
      if (seconds > 0) data.Duration = static_cast<uint16_t>(std::min(seconds, 0xFFFF));
      if (bitRate > 0) data.BitRate = bitRate;
    }
  }
  data.Mode = channels == 1 ? 3 : 0;
  if (!comment.any) return false;

  data.Title = TagFieldText(comment.title, 30);
  data.Artist = TagFieldText(comment.artist, 30);
  data.Album = TagFieldText(comment.album, 30);
  const uint32_t year = comment.hasDate ? YearNumber(comment.date)
                        : comment.hasYear ? YearNumber(comment.year)
                                          : 0;
  data.Year = year ? std::to_string(year).substr(0, 4) : "?";
  data.Comment = TagFieldText(comment.description.empty() ? comment.comment : comment.description, 30);
  data.Genre = GenreFromText(comment.genre);
  return true;
}

}  // namespace folidex
