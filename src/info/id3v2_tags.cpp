// The ID3v2 tag at the start of an MP3 file and the audio properties behind it.
//
// The results follow the tag library this reader replaces on the scan's path, so a
// catalogue reads the same either way: its choice among several frames, its genre
// text, its year rule, its text decoding (a string ends at its first NUL character; a
// UTF-16 string without a byte order mark, or one that does not decode, reads as
// empty; an unknown encoding reads as big-endian UTF-16) and its frame-size
// heuristics. Where the library loses data through a plain fault (the frames of a
// version 2.3 tag with an extended header, the last small frame of a tag with a
// footer, genre numbers whose names it spells differently), this reader keeps them.
// Compressed frames are left unread, as encrypted ones are; the library inflates them.
#include "info/id3v2_tags.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "info/file_bytes.h"
#include "info/mpeg_info.h"
#include "info/tag_fields.h"
#include "text/utf8.h"

namespace folidex {

namespace {

using U16 = std::u16string;

// ---------------------------------------------------------------------------------
// Bytes of the file: from the head the caller read, else through one window of reads.

constexpr size_t kWindow = 64 << 10;

// The tag's data after its 10-byte header: in memory (decoded from tag-wide
// unsynchronisation), else straight from the file.
class TagData {
 public:
  TagData(TFileBytes& file, uint64_t base, size_t len) : file_(file), base_(base), len_(len) {}
  void UseMemory(std::vector<uint8_t> bytes) {
    mem_ = std::move(bytes);
    inMemory_ = true;
    len_ = mem_.size();
  }
  size_t Len() const { return len_; }
  // Copies up to n bytes at pos (within the tag data) into out; returns how many.
  size_t Copy(size_t pos, size_t n, uint8_t* out) {
    if (n == 0 || pos >= len_) return 0;
    n = std::min(n, len_ - pos);
    if (inMemory_) {
      std::memcpy(out, mem_.data() + pos, n);
      return n;
    }
    return file_.Copy(base_ + pos, n, out);
  }
  int At(size_t pos) {
    uint8_t b;
    return Copy(pos, 1, &b) == 1 ? b : -1;
  }

 private:
  TFileBytes& file_;
  uint64_t base_;
  size_t len_;
  std::vector<uint8_t> mem_;
  bool inMemory_ = false;
};

std::vector<uint8_t> Unsynchronise(const uint8_t* p, size_t n) {
  // 0xFF 0x00 stands for 0xFF.
  std::vector<uint8_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
  }
  return out;
}

uint32_t BigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A size of seven bits a byte; one with a high bit set was written as a plain number
// by a faulty writer and is read as one.
uint32_t SynchSafe(const uint8_t* p) {
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return BigEndian(p, 4);
  return (uint32_t(p[0]) << 21) | (uint32_t(p[1]) << 14) | (uint32_t(p[2]) << 7) | p[3];
}

bool IsFrameIdChar(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// ---------------------------------------------------------------------------------
// Text.

enum Encoding : uint8_t { kLatin1 = 0, kUtf16Bom = 1, kUtf16Be = 2, kUtf8 = 3, kUtf16Le = 4 };

// A string of 16-bit units, as decoded: Latin-1 bytes, UTF-16 (with a byte order
// mark for encoding 1, else of the given order; an odd last byte is dropped), UTF-8.
U16 DecodeAll(const uint8_t* p, size_t n, uint8_t enc) {
  U16 s;
  if (n == 0) return s;
  if (enc == kLatin1) {
    s.assign(p, p + n);
    return s;
  }
  if (enc == kUtf8) {
    std::string_view bytes(reinterpret_cast<const char*>(p), n);
    if (!IsValidUtf8(bytes)) return s;  // a string that does not decode reads as empty
    for (size_t i = 0; i < n;) {
      size_t len = Utf8CharLength(bytes, i);
      uint32_t c = p[i];
      if (len == 2) c = ((p[i] & 0x1F) << 6) | (p[i + 1] & 0x3F);
      else if (len == 3) c = ((p[i] & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
      else if (len == 4)
        c = ((p[i] & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
      if (c >= 0x10000) {
        c -= 0x10000;
        s.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        s.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        s.push_back(static_cast<char16_t>(c));
      }
      i += std::max<size_t>(len, 1);
    }
    return s;
  }
  bool bigEndian = enc != kUtf16Le;
  if (enc == kUtf16Bom) {
    if (n < 2) return s;
    uint16_t bom = static_cast<uint16_t>((p[0] << 8) | p[1]);
    if (bom == 0xFEFF) bigEndian = true;
    else if (bom == 0xFFFE) bigEndian = false;
    else return s;
    p += 2;
    n -= 2;
  }
  s.resize(n / 2);
  for (size_t i = 0; i < n / 2; ++i)
    s[i] = static_cast<char16_t>(bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : (p[2 * i + 1] << 8) | p[2 * i]);
  return s;
}

// The same, ending at the first NUL character.
U16 Decode(const uint8_t* p, size_t n, uint8_t enc) {
  U16 s = DecodeAll(p, n, enc);
  size_t nul = s.find(u'\0');
  if (nul != U16::npos) s.resize(nul);
  return s;
}

// UTF-8 of a string of units; a lone surrogate makes the whole string empty.
std::string ToUtf8(const U16& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return {};
      c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return {};
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

U16 Ascii(std::string_view s) { return U16(s.begin(), s.end()); }

// A number as the C library reads it: blanks, a sign, decimal digits. *ok when the
// whole string was a number that fits an int.
int64_t ToInt(const U16& s, bool* ok) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= 9 && s[i] <= 13))) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  size_t digits = i;
  int64_t v = 0;
  bool overflow = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v > (int64_t(1) << 40)) overflow = true;
    else v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (neg) v = -v;
  if (ok) *ok = i > digits && i == s.size() && !overflow && v > INT32_MIN && v < INT32_MAX;
  if (i == digits) return 0;
  return v;
}

// The terminator of a string: two NUL bytes in the UTF-16 encodings, one in the
// others, unknown ones included.
size_t TerminatorOf(uint8_t enc) { return enc == kUtf16Bom || enc == kUtf16Be || enc == kUtf16Le ? 2 : 1; }
// The step at which a terminator is looked for: one byte in Latin-1 and UTF-8, two
// in the others.
size_t StepOf(uint8_t enc) { return enc == kLatin1 || enc == kUtf8 ? 1 : 2; }

// Splits at the encoding's terminator, looked for at steps from the start and, after
// each one found, from just behind it, as the library does; no empty piece after a
// terminator at the very end. At most `max` pieces (0: any number).
std::vector<std::pair<size_t, size_t>> Split(const uint8_t* p, size_t n, uint8_t enc, size_t max) {
  const size_t width = TerminatorOf(enc), step = StepOf(enc);
  auto find = [&](size_t from) {
    for (size_t k = from; k + width <= n; k += step)
      if (p[k] == 0 && (width == 1 || p[k + 1] == 0)) return k;
    return n;
  };
  std::vector<std::pair<size_t, size_t>> parts;
  size_t prev = 0;
  for (size_t at = find(0); at < n && (max == 0 || max > parts.size() + 1); at = find(at + width)) {
    parts.emplace_back(prev, at - prev);
    prev = at + width;
  }
  if (prev < n) parts.emplace_back(prev, n - prev);
  return parts;
}

// The values of a text frame.
std::vector<U16> TextValues(const std::vector<uint8_t>& d) {
  std::vector<U16> values;
  if (d.size() < 2) return values;
  uint8_t enc = d[0];
  size_t step = StepOf(enc);
  size_t last = d.size() - 1;
  while (last > 0 && d[last] == 0) --last;
  while (last % step != 0) ++last;
  const uint8_t* p = d.data() + 1;
  size_t n = std::min(last, d.size() - 1);
  uint16_t firstBom = 0;
  bool first = true;
  for (auto [at, len] : Split(p, n, enc, 0)) {
    bool isFirst = first;
    first = false;
    if (len == 0) continue;
    uint8_t e = enc;
    if (enc == kUtf16Bom) {
      uint16_t bom = len >= 2 ? static_cast<uint16_t>((p[at] << 8) | p[at + 1]) : (len == 1 ? p[at] << 8 : 0);
      if (isFirst) {
        firstBom = bom;
      } else if (bom != 0xFEFF && bom != 0xFFFE) {
        // A later value without a mark takes the first value's byte order.
        if (firstBom == 0xFEFF) e = kUtf16Be;
        else if (firstBom == 0xFFFE) e = kUtf16Le;
      }
    }
    values.push_back(Decode(p + at, len, e));
  }
  return values;
}

U16 Join(const std::vector<U16>& values) {
  U16 s;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) s.push_back(u' ');
    s += values[i];
  }
  return s;
}

struct Comment {
  bool parsed = false;  // a comment frame, not one left unread (encrypted, compressed)
  U16 description, text;
};

Comment CommentOf(const std::vector<uint8_t>& d) {
  Comment c;
  c.parsed = true;
  if (d.size() < 5) return c;
  uint8_t enc = d[0];
  auto parts = Split(d.data() + 4, d.size() - 4, enc, 2);
  if (parts.size() != 2) return c;
  c.description = Decode(d.data() + 4 + parts[0].first, parts[0].second, enc);
  c.text = Decode(d.data() + 4 + parts[1].first, parts[1].second, enc);
  return c;
}

// ---------------------------------------------------------------------------------
// Genre: a value is a number 0 to 255 (a genre of the ID3v1 list) or a name.

// The text a genre number stands for. Numbers beyond our list that the library
// would name get a text no genre name matches; numbers without a name, none.
U16 GenreNumberText(int64_t n) {
  if (n <= kLastGenre) return Ascii(GenreName(static_cast<int>(n)));
  if (n < 192) return U16(1, u'\x01') + Ascii(std::to_string(n));
  return U16();
}

// "(17)Rock" and the like in the older versions' form.
std::vector<U16> GenreValues(const std::vector<U16>& fields) {
  std::vector<U16> out;
  for (const U16& s : fields) {
    size_t end = s.find(u')');
    if (!s.empty() && s[0] == u'(' && end != U16::npos && end > 0) {
      U16 text = s.substr(end + 1);
      bool ok = false;
      int64_t n = ToInt(s.substr(1, end - 1), &ok);
      if (ok && n >= 0 && n <= 255 && GenreNumberText(n) != text) out.push_back(s.substr(1, end - 1));
      if (!text.empty()) out.push_back(text);
    } else {
      out.push_back(s);
    }
  }
  return out;
}

U16 GenreText(const std::vector<U16>& values) {
  std::vector<U16> names;
  for (const U16& v : values) {
    bool ok = false;
    int64_t n = ToInt(v, &ok);
    U16 name = ok && n >= 0 && n <= 255 ? GenreNumberText(n) : v;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return Join(names);
}

// ---------------------------------------------------------------------------------
// The frames of the tag.

struct Fields {
  // The first frame of each kind: present, read as text (not left unread), values.
  struct Text {
    bool present = false, parsed = false;
    std::vector<U16> values;
  } title, artist, album, date, genre;
  std::vector<Comment> comments;
  size_t frames = 0;  // every frame read, of any kind
};

// The frame kinds read, by their version 2.4 names.
Fields::Text* Slot(Fields& f, const char* id) {
  if (!std::memcmp(id, "TIT2", 4)) return &f.title;
  if (!std::memcmp(id, "TPE1", 4)) return &f.artist;
  if (!std::memcmp(id, "TALB", 4)) return &f.album;
  if (!std::memcmp(id, "TDRC", 4)) return &f.date;
  if (!std::memcmp(id, "TCON", 4)) return &f.genre;
  return nullptr;
}

// The version 2.4 name of a version 2.2 frame read here; empty for others.
const char* FromV22(const char* id) {
  static const char* const kMap[][2] = {{"TT2", "TIT2"}, {"TP1", "TPE1"}, {"TAL", "TALB"},
                                        {"TYE", "TDRC"}, {"TRD", "TDRC"}, {"TCO", "TCON"},
                                        {"COM", "COMM"}};
  for (auto& m : kMap)
    if (!std::memcmp(id, m[0], 3)) return m[1];
  return "";
}

void ReadFrames(TagData& tag, int major, bool tagUnsync, size_t start, Fields& out) {
  const size_t hs = major < 3 ? 6 : 10;
  const size_t end = tag.Len();
  size_t pos = start;
  std::vector<uint8_t> body;
  while (end >= hs && pos < end - hs) {
    uint8_t h[10];
    if (tag.Copy(pos, hs, h) != hs || h[0] == 0) break;  // padding
    const size_t rest = end - pos;
    char id[5] = {0, 0, 0, 0, 0};
    uint64_t size = 0;
    bool compressed = false, encrypted = false, frameUnsync = false, lengthField = false;
    if (major < 3) {
      std::memcpy(id, h, 3);
      size = BigEndian(h + 3, 3);
    } else {
      std::memcpy(id, h, 4);
      if (major == 3) {
        size = BigEndian(h + 4, 4);
        compressed = h[9] & 0x80;
        encrypted = h[9] & 0x40;
      } else {
        size = SynchSafe(h + 4);
        // Some writers put plain sizes in version 2.4 frames: when the size read
        // does not lead to another frame and the plain one does, the plain one counts.
        auto validIdAt = [&](uint64_t at) {
          uint8_t next[4];
          if (at > end || tag.Copy(static_cast<size_t>(at), 4, next) != 4) return false;
          return IsFrameIdChar(next[0]) && IsFrameIdChar(next[1]) && IsFrameIdChar(next[2]) && IsFrameIdChar(next[3]);
        };
        if (size > 127 && !validIdAt(pos + size + 10)) {
          uint64_t plain = BigEndian(h + 4, 4);
          if (validIdAt(pos + plain + 10)) size = plain;
        }
        compressed = h[9] & 0x08;
        encrypted = h[9] & 0x04;
        frameUnsync = h[9] & 0x02;
        lengthField = h[9] & 0x01;
      }
    }
    if (size <= (lengthField ? 4u : 0u) || size > rest) break;
    size_t idLen = major < 3 ? 3 : 4;
    if (major == 3 && id[3] == 0) {
      // Version 2.2 frames inside a version 2.3 tag, as one writer does.
      idLen = 3;
      const char* mapped = FromV22(id);
      if (*mapped) {
        std::memcpy(id, mapped, 4);
        idLen = 4;
      }
    }
    bool validId = true;
    for (size_t i = 0; i < idLen; ++i) validId = validId && IsFrameIdChar(static_cast<uint8_t>(id[i]));
    if (!validId) break;
    ++out.frames;
    const size_t frameStart = pos;
    pos += hs + static_cast<size_t>(size);

    if (major == 2) {
      const char* mapped = FromV22(id);
      if (!*mapped) continue;
      std::memcpy(id, mapped, 5);
    } else if (idLen == 3) {
      continue;
    }
    const bool unread = encrypted || compressed;
    if (!unread && major == 3 && !std::memcmp(id, "TYER", 4)) std::memcpy(id, "TDRC", 4);
    if (!unread && major >= 4 && !std::memcmp(id, "TRDC", 4)) std::memcpy(id, "TDRC", 4);
    Fields::Text* slot = Slot(out, id);
    bool isComment = !std::memcmp(id, "COMM", 4);
    if (!slot && !isComment) continue;
    if (slot && slot->present) continue;  // only the first frame of a kind counts

    // The frame's own data: after a length field, decoded from unsynchronisation.
    if (!unread) {
      size_t dataAt = frameStart + hs;
      uint64_t dataLen = size;
      bool decode = major >= 4 && (tagUnsync || frameUnsync);
      uint64_t lengthValue = 0;
      if (lengthField) {
        uint8_t l[4];
        tag.Copy(dataAt, 4, l);
        lengthValue = SynchSafe(l);
      }
      if (decode) {
        body.resize(static_cast<size_t>(std::min<uint64_t>(dataLen, kMaxTextFrameRead)));
        body.resize(tag.Copy(dataAt, body.size(), body.data()));
        body = Unsynchronise(body.data(), body.size());
        if (lengthField) {
          size_t from = std::min<size_t>(4, body.size());
          size_t n = static_cast<size_t>(std::min<uint64_t>(lengthValue, body.size() - from));
          body.erase(body.begin(), body.begin() + static_cast<ptrdiff_t>(from));
          body.resize(n);
        }
      } else {
        if (lengthField) {
          dataAt += 4;
          dataLen = lengthValue;  // the stated length, which may reach past the frame
        }
        body.resize(static_cast<size_t>(std::min<uint64_t>({dataLen, kMaxTextFrameRead, end - std::min(end, dataAt)})));
        body.resize(tag.Copy(dataAt, body.size(), body.data()));
      }
    }
    if (isComment) {
      Comment c;
      if (!unread) c = CommentOf(body);
      out.comments.push_back(std::move(c));
      continue;
    }
    slot->present = true;
    if (unread) continue;
    slot->parsed = true;
    slot->values = TextValues(body);
    if (slot == &out.genre) slot->values = GenreValues(slot->values);
  }
}

// ---------------------------------------------------------------------------------
// Audio properties: the first frame after the tag and, at a constant bit rate, the
// last frame of the stream.

struct FrameHeader {
  bool valid = false;
  int version = 0;  // 0 = 1, 1 = 2, 2 = 2.5
  int layer = 0, bitRate = 0, sampleRate = 0, channelMode = 0, samplesPerFrame = 0;
  uint32_t length = 0;
};

bool IsFrameSync(const uint8_t* b) { return b[0] == 0xFF && b[1] != 0xFF && (b[1] & 0xE0) == 0xE0; }

FrameHeader ParseHeader(const uint8_t* h) {
  FrameHeader f;
  if (!IsFrameSync(h)) return f;
  int versionBits = (h[1] >> 3) & 3;
  if (versionBits == 1) return f;
  f.version = versionBits == 3 ? 0 : (versionBits == 2 ? 1 : 2);
  int layerBits = (h[1] >> 1) & 3;
  if (layerBits == 0) return f;
  f.layer = 4 - layerBits;
  static const int kRates[2][3][16] = {
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};
  int v = f.version == 0 ? 0 : 1;
  f.bitRate = kRates[v][f.layer - 1][h[2] >> 4];
  if (f.bitRate == 0) return f;
  static const int kSampleRates[3][4] = {{44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};
  f.sampleRate = kSampleRates[f.version][(h[2] >> 2) & 3];
  if (f.sampleRate == 0) return f;
  f.channelMode = h[3] >> 6;
  static const int kSamples[3][2] = {{384, 384}, {1152, 1152}, {1152, 576}};
  f.samplesPerFrame = kSamples[f.layer - 1][v];
  f.length = static_cast<uint32_t>(f.samplesPerFrame * f.bitRate * 125 / f.sampleRate);
  if (h[2] & 0x02) f.length += f.layer == 1 ? 4 : 1;
  f.valid = true;
  return f;
}

// A frame header at off that is followed by one of the same version, layer and
// sample rate right after the frame.
FrameHeader CheckedHeader(TFileBytes& file, uint64_t off, const uint8_t* h) {
  FrameHeader f = ParseHeader(h);
  if (!f.valid) return f;
  uint8_t next[4];
  if (file.Copy(off + f.length, 4, next) != 4) {
    f.valid = false;
    return f;
  }
  const uint32_t mask = 0xFFFE0C00;
  f.valid = (BigEndian(h, 4) & mask) == (BigEndian(next, 4) & mask);
  return f;
}

int64_t NextFrameOffset(TFileBytes& file, uint64_t from) {
  const uint64_t size = file.Size();
  for (uint64_t pos = from; pos + 1 < size;) {
    // The head first: the first frame mostly lies in it.
    const size_t chunk = file.InHead(pos) >= 4 ? file.InHead(pos) : kWindow;
    size_t got = 0;
    const uint8_t* p = file.Span(pos, chunk, &got);
    if (!p || got < 2) return -1;
    // A header's first four bytes are checked from a copy: the window may move.
    for (size_t i = 0; i + 1 < got; ++i) {
      const void* ff = std::memchr(p + i, 0xFF, got - 1 - i);
      if (!ff) break;
      i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - p);
      if (!IsFrameSync(p + i)) continue;
      uint8_t h[4];
      const uint64_t at = pos + i;
      if (file.Copy(at, 4, h) == 4 && CheckedHeader(file, at, h).valid) return static_cast<int64_t>(at);
      p = file.Span(pos, chunk, &got);  // the check may have moved the window
      if (!p) return -1;
    }
    pos += got - 1;
  }
  return -1;
}

// The offset just past the last checked frame before `limit`, searched backwards:
// where the stream's last frame starts.
int64_t LastFrameOffset(TFileBytes& file, int64_t position) {
  std::vector<uint8_t> buf;  // a chunk beyond the head, copied: a check may move the window
  uint8_t carry = 0;         // the byte after the chunk, for a header split over chunks
  bool haveCarry = false;
  while (position > 0) {
    const int64_t len = std::min<int64_t>(position, 16 << 10);
    position -= len;
    const uint64_t from = static_cast<uint64_t>(position);
    const size_t n = static_cast<size_t>(len);
    const uint8_t* data = file.InHead(from) >= n ? file.At(from, n) : nullptr;
    if (!data) {
      buf.resize(n);
      if (file.Copy(from, n, buf.data()) != n) return -1;
      data = buf.data();
    }
    for (size_t end = n; end > 0;) {
      const void* ff = ::memrchr(data, 0xFF, end);
      if (!ff) break;
      const size_t i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - data);
      end = i;
      if (i + 1 >= n && !haveCarry) continue;
      const uint8_t two[2] = {0xFF, i + 1 < n ? data[i + 1] : carry};
      if (!IsFrameSync(two)) continue;
      uint8_t h[4];
      const uint64_t at = from + i;
      if (file.Copy(at, 4, h) != 4) continue;
      FrameHeader f = CheckedHeader(file, at, h);
      if (f.valid) return static_cast<int64_t>(at + f.length);
    }
    carry = data[0];
    haveCarry = true;
  }
  return -1;
}

// A double rounded down to an int as the processor does it: a value out of range
// (a length of more than 24 days, from a crafted header) gives INT_MIN, which the
// record ignores like the library's.
int ToIntRounded(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int>(v);
}

struct Properties {
  int lengthMs = 0, bitRate = 0, sampleRate = 0, channelMode = 0;
};

Properties ReadProperties(TFileBytes& file, uint64_t streamStart) {
  Properties p;
  const int64_t first = NextFrameOffset(file, streamStart);
  if (first < 0) return p;
  uint8_t h[4];
  file.Copy(static_cast<uint64_t>(first), 4, h);
  const FrameHeader head = ParseHeader(h);

  // A Xing, Info or VBRI header in the first frame counts the frames and bytes.
  std::vector<uint8_t> frame(head.length);
  frame.resize(file.Copy(static_cast<uint64_t>(first), frame.size(), frame.data()));
  auto find = [&](const char* tag) -> int64_t {
    const void* at = ::memmem(frame.data(), frame.size(), tag, 4);
    return at ? static_cast<const uint8_t*>(at) - frame.data() : -1;
  };
  uint32_t frames = 0, bytes = 0;
  int64_t at = find("Xing");
  if (at < 0) at = find("Info");
  if (at >= 0) {
    size_t a = static_cast<size_t>(at);
    if (frame.size() >= a + 16 && (frame[a + 7] & 3) == 3) {
      frames = BigEndian(&frame[a + 8], 4);
      bytes = BigEndian(&frame[a + 12], 4);
    }
  } else if ((at = find("VBRI")) >= 0) {
    size_t a = static_cast<size_t>(at);
    if (frame.size() >= a + 32) {
      bytes = BigEndian(&frame[a + 10], 4);
      frames = BigEndian(&frame[a + 14], 4);
    }
  }
  if (frames > 0 && bytes > 0 && head.samplesPerFrame > 0 && head.sampleRate > 0) {
    const double perFrame = head.samplesPerFrame * 1000.0 / head.sampleRate;
    const double length = perFrame * frames;
    p.lengthMs = ToIntRounded(length + 0.5);
    p.bitRate = ToIntRounded(bytes * 8.0 / length + 0.5);
  } else if (head.bitRate > 0) {
    // A constant bit rate: the length from the distance to the last frame.
    p.bitRate = head.bitRate;
    const uint64_t size = file.Size();
    // An ID3v1 tag and an APE tag before it at the end are no part of the stream.
    int64_t tail = static_cast<int64_t>(size);
    uint8_t v1[3];
    if (size >= 128 && file.Copy(size - 128, 3, v1) == 3 && !std::memcmp(v1, "TAG", 3)) tail -= 128;
    int64_t limit = tail - 1;
    uint8_t footer[32];
    if (tail >= 32 && file.Copy(static_cast<uint64_t>(tail - 32), 32, footer) == 32 &&
        !std::memcmp(footer, "APETAGEX", 8)) {
      uint32_t tagSize = footer[12] | (footer[13] << 8) | (footer[14] << 16) | (uint32_t(footer[15]) << 24);
      uint64_t complete = uint64_t(tagSize) + ((footer[23] & 0x80) ? 32 : 0);
      int64_t location = tail - static_cast<int64_t>(complete);
      if (location >= 0) limit = location - 1;
    }
    const int64_t last = LastFrameOffset(file, limit);
    if (last < 0) return p;
    uint8_t lh[4] = {0, 0, 0, 0};
    FrameHeader lastHeader;
    if (file.Copy(static_cast<uint64_t>(last), 4, lh) == 4) lastHeader = ParseHeader(lh);
    const int64_t streamLength = last - first + (lastHeader.valid ? lastHeader.length : 0);
    if (streamLength > 0) p.lengthMs = ToIntRounded(streamLength * 8.0 / p.bitRate + 0.5);
  }
  p.sampleRate = head.sampleRate;
  p.channelMode = head.channelMode;
  return p;
}

}  // namespace

bool ReadId3v2Tags(int fd, uint64_t size, const uint8_t* head, size_t headLen, TMPEGData& data) {
  TFileBytes file(fd, size, head, headLen, kWindow);
  uint8_t h[10];
  if (file.Copy(0, 10, h) < 3 || std::memcmp(h, "ID3", 3) != 0) return false;
  // A header cut short, or a size with a high bit set, leaves a tag without frames.
  bool sizeOk = size >= 10 && !((h[6] | h[7] | h[8] | h[9]) & 0x80);
  const int major = size >= 10 ? h[3] : 0;
  const uint8_t flags = size >= 10 ? h[5] : 0;
  const uint32_t tagSize = sizeOk ? SynchSafe(h + 6) : 0;
  const bool footer = flags & 0x10;

  Fields fields;
  if (tagSize > 0) {
    TagData tag(file, 10, static_cast<size_t>(std::min<uint64_t>(tagSize, size - 10)));
    const bool unsync = flags & 0x80;
    if (unsync && major <= 3) {
      std::vector<uint8_t> raw(static_cast<size_t>(std::min<uint64_t>(tag.Len(), kMaxUnsyncTagRead)));
      raw.resize(tag.Copy(0, raw.size(), raw.data()));
      tag.UseMemory(Unsynchronise(raw.data(), raw.size()));
    }
    size_t start = 0;
    if ((flags & 0x40) && major >= 3) {
      // The extended header: its size counts itself in version 2.4 only.
      uint8_t e[4];
      if (tag.Copy(0, 4, e) == 4) {
        uint64_t extended = major == 3 ? uint64_t(BigEndian(e, 4)) + 4 : SynchSafe(e);
        if (extended <= tag.Len()) start = static_cast<size_t>(extended);
      }
    }
    ReadFrames(tag, major, unsync, start, fields);
  }

  // A tag counts when it has a frame of any kind.
  if (fields.frames == 0) return false;
  auto text = [](const Fields::Text& t) { return t.parsed ? Join(t.values) : U16(); };
  const U16 title = text(fields.title), artist = text(fields.artist), album = text(fields.album);
  U16 comment;
  if (!fields.comments.empty()) {
    const Comment* pick = &fields.comments.front();
    for (const Comment& c : fields.comments)
      if (c.parsed && c.description.empty()) {
        pick = &c;
        break;
      }
    comment = pick->text;
  }
  const U16 genre = fields.genre.parsed ? GenreText(fields.genre.values) : U16();
  const U16 date = text(fields.date);
  const uint32_t year = static_cast<uint32_t>(ToInt(date.substr(0, 4), nullptr));

  data.Title = TagFieldText(ToUtf8(title), 30);
  data.Artist = TagFieldText(ToUtf8(artist), 30);
  data.Album = TagFieldText(ToUtf8(album), 30);
  data.Year = year ? std::to_string(year).substr(0, 4) : "?";
  data.Comment = TagFieldText(ToUtf8(comment), 30);
  data.Genre = GenreFromText(ToUtf8(genre));

  // The stream starts after the tag and any copies of a tag header right behind it.
  uint64_t streamStart = 10 + uint64_t(tagSize) + (footer ? 10 : 0);
  for (;;) {
    uint8_t again[10];
    if (file.Copy(streamStart, 10, again) != 10 || std::memcmp(again, "ID3", 3) != 0) break;
    const bool plain = (again[6] | again[7] | again[8] | again[9]) & 0x80;
    streamStart += (plain ? 0 : uint64_t(SynchSafe(again + 6))) + 10 + ((again[5] & 0x10) ? 10 : 0);
  }
  const Properties p = ReadProperties(file, streamStart);
  if (p.lengthMs / 1000 > 0) data.Duration = static_cast<uint16_t>(std::min(p.lengthMs / 1000, 0xFFFF));
  if (p.bitRate > 0) data.BitRate = p.bitRate;
  if (p.sampleRate > 0) data.SampleRate = p.sampleRate;
  if (data.Version.empty()) data.Mode = p.channelMode == 3 ? 3 : 0;
  return true;
}

}  // namespace folidex
