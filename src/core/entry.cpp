// Catalogue entries, entry lists and tree nodes.
#include "core/entry.h"

#include <algorithm>
#include <mutex>
#include <ostream>
#include <set>
#include <unordered_map>
#include <climits>
#include <cstring>
#include <ctime>

#include "core/local_time.h"
#include "core/text.h"

namespace folidex {

TInternedText& TInternedText::operator=(std::string_view s) {
  if (s.empty()) {
    text_ = nullptr;
    return *this;
  }
  // The same few texts are assigned over and over: the last one each thread assigned
  // is found again without the lock.
  thread_local const std::string* last = nullptr;
  if (last && *last == s) {
    text_ = last;
    return *this;
  }
  static std::mutex mu;
  // Never destroyed: entries may outlive static destruction order.
  static auto* pool = new std::set<std::string, std::less<>>();
  std::lock_guard<std::mutex> lock(mu);
  auto it = pool->find(s);
  if (it == pool->end()) it = pool->emplace(s).first;
  text_ = last = &*it;
  return *this;
}

const std::string& TInternedText::str() const {
  static const std::string kEmpty;
  return text_ ? *text_ : kEmpty;
}

std::ostream& operator<<(std::ostream& os, const TInternedText& t) { return os << t.str(); }

const char* LayerText(uint8_t layer) {
  static const char* const kTexts[] = {"Unknown", "I", "II", "III"};
  return layer < 4 ? kTexts[layer] : kTexts[0];
}

const char* ChannelModeText(uint8_t mode) {
  static const char* const kTexts[] = {"Stereo", "Joint-Stereo", "Dual-Channel", "Single-Channel"};
  return mode < 4 ? kTexts[mode] : "";
}

char PathSeparatorOf(std::string_view path) {
  if (!path.empty() && path[0] == '/') return '/';  // an absolute Linux path
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
    return '\\';
  if (path.rfind("\\\\", 0) == 0) return '\\';
  if (path.find('\\') != std::string_view::npos && path.find('/') == std::string_view::npos)
    return '\\';
  return '/';
}

// ---------------------------------------------------------------------------
// Texts

namespace {

// Rounds a / b to the nearest integer, halves to the even neighbour (a, b >= 0).
int64_t DivRoundEven(int64_t a, int64_t b) {
  int64_t q = a / b, r = a % b;
  if (2 * r > b || (2 * r == b && (q & 1))) ++q;
  return q;
}

std::string MegaBytesOneDigit(int64_t size) {
  int64_t tenths = DivRoundEven(size * 10, 1048576);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MB";
}

}  // namespace

std::string ThousandsMarks(std::string digits) {
  if (digits.size() > 3) digits.insert(digits.size() - 3, ".");
  if (digits.size() > 7) digits.insert(digits.size() - 7, ".");
  return digits;
}

std::string SizeText(int64_t s, int format) {
  if (s < 0) s = 0;
  switch (format) {
    case 0:
      if (s <= 1024) return std::to_string(s) + " Byte";
      if (s <= 1048576) return std::to_string(DivRoundEven(s, 1024)) + " KB";
      if (s <= 104857600) return MegaBytesOneDigit(s);
      return std::to_string(DivRoundEven(s, 1048576)) + " MB";
    case 1:
      return ThousandsMarks(std::to_string(s)) + " Byte";
    case 2:
      return ThousandsMarks(std::to_string(DivRoundEven(s, 1024))) + " KB";
    case 3:
      if (s <= 104857600) return MegaBytesOneDigit(s);
      return std::to_string(DivRoundEven(s, 1048576)) + " MB";
    default:
      return std::string();
  }
}

std::string AttributeText(uint32_t a) {
  std::string t = "------";
  if (a & kAttrDirectory) t[0] = 'd';
  if (a & kAttrArchive) t[1] = 'a';
  if (a & kAttrReadOnly) t[2] = 'r';
  if (a & kAttrHidden) t[3] = 'h';
  if (a & kAttrSystem) t[4] = 's';
  if (a & kAttrVolume) t[5] = 'v';
  return t;
}

std::string DosDateText(int32_t packed) {
  uint32_t p = static_cast<uint32_t>(packed);
  struct tm tm {};
  tm.tm_year = static_cast<int>((p >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((p >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((p >> 16) & 0x1F);
  if (tm.tm_mon < 0) tm.tm_mon = 0;
  if (tm.tm_mday < 1) tm.tm_mday = 1;
  return ShortDateText(tm);
}

int32_t PackDosDateTime(int64_t unixTime) {
  // Local time changes its offset only at quarter-hour boundaries, so the broken-down
  // start of each quarter hour is cached and the rest added: a scan converts
  // hundreds of thousands of times that mostly fall into few quarter hours.
  struct Slot {
    int64_t quarter = INT64_MIN;
    struct tm tm {};
    bool ok = false;
  };
  static thread_local Slot cache[64];
  // Far outside the packed range either way: clamp before any arithmetic can overflow.
  constexpr int64_t kBefore1980 = 315532800 - 86400 * 2, kAfter2107 = 4354819200 + 86400 * 2;
  if (unixTime < kBefore1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00:00
  if (unixTime > kAfter2107)
    return static_cast<int32_t>((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  int64_t quarter = unixTime >= 0 ? unixTime / 900 : (unixTime - 899) / 900;
  Slot& slot = cache[static_cast<uint64_t>(quarter) % 64];
  if (slot.quarter != quarter) {
    time_t start = static_cast<time_t>(quarter * 900);
    slot.ok = localtime_r(&start, &slot.tm) != nullptr;
    slot.quarter = quarter;
  }
  if (!slot.ok) return (1 << 21) | (1 << 16);
  struct tm tm = slot.tm;
  int rest = static_cast<int>(unixTime - quarter * 900);
  tm.tm_min += rest / 60;
  tm.tm_sec += rest % 60;
  if (tm.tm_sec >= 60) {
    tm.tm_sec -= 60;
    ++tm.tm_min;
  }
  if (tm.tm_min >= 60) {  // a quarter that starts at a non-quarter local minute (rare offsets)
    time_t t = static_cast<time_t>(unixTime);
    if (!localtime_r(&t, &tm)) return (1 << 21) | (1 << 16);
  }
  int year = tm.tm_year + 1900;
  if (year < 1980) return (1 << 21) | (1 << 16);  // 1980-01-01 00:00:00
  if (year > 2107)
    return static_cast<int32_t>((127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
  uint32_t v = (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(tm.tm_mon + 1) << 21) |
               (static_cast<uint32_t>(tm.tm_mday) << 16) | (static_cast<uint32_t>(tm.tm_hour) << 11) |
               (static_cast<uint32_t>(tm.tm_min) << 5) | static_cast<uint32_t>(tm.tm_sec / 2);
  return static_cast<int32_t>(v);
}

std::string EncodeAddress(std::string_view link, bool convertSpaces) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(link.size() + 8);
  for (size_t i = 0; i < link.size(); ++i) {
    char c = link[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // Well-formed UTF-8 stays as it is (browsers send it as these bytes); a byte
      // that is no part of one is encoded, so the address names the same file and
      // the page stays valid UTF-8.
      size_t n = Utf8CharLength(link, i);
      if (n > 0) {
        out.append(link.substr(i, n));
        i += n - 1;
        continue;
      }
    }
    if (c == ' ' && !convertSpaces) {
      out += ' ';
    } else if (u <= ' ' || u >= 0x7F || c == '%' || c == '#' || c == '?' || c == '"' || c == '<' ||
               c == '>' || c == '\\') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string GuardRelativeAddress(std::string address) {
  size_t end = address.find_first_of("/?#");
  if (address.find(':') < end) address.insert(0, "./");
  return address;
}

std::string EncodeSpaces(std::string_view text, bool convertSpaces) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' && convertSpaces)
      out += "%20";
    else
      out += c;
  }
  return out;
}

// ---------------------------------------------------------------------------
// TEObj

void TPackedText::Assign(std::string_view s) {
  if (s.empty()) {
    data_.reset();
    size_ = 0;
    return;
  }
  if (!data_ || size_ != s.size()) {
    data_ = std::make_unique_for_overwrite<char[]>(s.size());
    size_ = static_cast<uint32_t>(s.size());
  }
  std::memcpy(data_.get(), s.data(), s.size());
}

TEObj::~TEObj() = default;

std::string TEObj::FullPath() const {
  std::string full;
  FullPathInto(full);
  return full;
}

void TEObj::FullPathInto(std::string& out) const {
  if (!inParent_ || !ParentEntry) {
    out.assign(path_.View());
    return;
  }
  // The parent is normally a directory's own entry, which holds its whole path.
  if (!ParentEntry->inParent_)
    out.assign(ParentEntry->path_.View());
  else
    ParentEntry->FullPathInto(out);
  char sep = PathSeparatorOf(out);
  if (out.empty() || out.back() != sep) out += sep;
  out.append(path_.View());
}

std::string TEObj::LinkPath() const {
  if (link_) return *link_;
  std::string p = FullPath();
  if (trailingSep_) p += Separator();
  return p;
}

char TEObj::Separator() const {
  if (inParent_ && ParentEntry) return ParentEntry->Separator();
  return PathSeparatorOf(path_.View());
}

void TEObj::SetPath(std::string_view path) {
  inParent_ = false;
  link_.reset();
  char sep = PathSeparatorOf(path);
  trailingSep_ = path.size() > 1 && path.back() == sep;
  path_.Assign(trailingSep_ ? path.substr(0, path.size() - 1) : path);
}

void TEObj::SetNameInParent(std::string_view name) {
  path_.Assign(name);
  inParent_ = true;
  trailingSep_ = false;
  link_.reset();
}

std::string_view TEObj::NameView(std::string& scratch) const {
  if (inParent_ && (!IsDirectory || path_.size() <= 255)) return path_.View();
  scratch = GetName();
  return scratch;
}

void TEObj::SetPaths(std::string_view fullPath, std::string_view linkPath) {
  inParent_ = false;
  path_.Assign(fullPath);
  link_.reset();
  trailingSep_ = false;
  if (linkPath == fullPath) return;
  char sep = PathSeparatorOf(fullPath);
  if (linkPath.size() == fullPath.size() + 1 && linkPath.back() == sep &&
      linkPath.substr(0, fullPath.size()) == fullPath)
    trailingSep_ = true;
  else
    link_ = std::make_unique<std::string>(linkPath);
}

std::string TEObj::GetName() const {
  std::string_view path = path_.View();
  if (inParent_) return IsDirectory ? Utf8Left(path, 255) : std::string(path);
  char sep = PathSeparatorOf(path);
  if (IsDirectory) {
    size_t p = path.rfind(sep);
    if (p == std::string_view::npos) return std::string();
    return Utf8Left(path.substr(p + 1), 255);
  }
  size_t p = sep == '\\' ? path.find_last_of("\\:") : path.rfind('/');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string TEObj::GetSizeText(int format) const { return SizeText(Size, format); }
std::string TEObj::GetDateText() const { return DosDateText(Date); }
std::string TEObj::GetAttributeText() const { return AttributeText(Attributes); }

namespace {

// Drive part of a path: "c:" for drive paths, "\\server\share" for UNC paths, "" else.
std::string DrivePart(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':') return AsciiLower(p.substr(0, 2));
  if (p.rfind("\\\\", 0) == 0) {
    size_t a = p.find('\\', 2);
    size_t b = a == std::string_view::npos ? a : p.find('\\', a + 1);
    return AsciiLower(p.substr(0, b));
  }
  return std::string();
}

std::vector<std::string_view> SplitPath(std::string_view p, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(sep, start);
    if (end == std::string_view::npos) end = p.size();
    if (end > start) parts.push_back(p.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

std::string TEObj::GetRelativeLink(std::string_view pagePath, bool convertSpaces) const {
  std::string link = LinkPath();
  char sep = PathSeparatorOf(link);
  if (DrivePart(link) != DrivePart(pagePath)) {
    if (sep == '\\') std::replace(link.begin(), link.end(), '\\', '/');
    // A drive path or a share of a Windows catalogue published here becomes a file
    // address: "c:/cd/a.txt" alone would read as an address of the scheme "c".
    if (link.size() >= 2 && link[1] == ':') return "file:///" + EncodeAddress(link, convertSpaces);
    if (link.rfind("//", 0) == 0) return "file:" + EncodeAddress(link, convertSpaces);
    return EncodeAddress(link, convertSpaces);
  }
  bool windows = sep == '\\';
  bool trailing = !link.empty() && link.back() == sep;
  size_t drive = DrivePart(link).size();
  auto linkParts = SplitPath(std::string_view(link).substr(drive), sep);
  char pageSep = PathSeparatorOf(pagePath);
  auto pageParts = SplitPath(pagePath.substr(DrivePart(pagePath).size()), pageSep);
  if (!pageParts.empty()) pageParts.pop_back();  // the page file's own name
  size_t common = 0;
  while (common < linkParts.size() && common < pageParts.size() &&
         (windows ? EqualsNoCase(linkParts[common], pageParts[common])
                  : linkParts[common] == pageParts[common]))
    ++common;
  std::string rel;
  for (size_t i = common; i < pageParts.size(); ++i) rel += "../";
  for (size_t i = common; i < linkParts.size(); ++i) {
    rel.append(linkParts[i]);
    if (i + 1 < linkParts.size() || trailing) rel += '/';
  }
  if (rel.empty()) rel = "./";
  return GuardRelativeAddress(EncodeAddress(rel, convertSpaces));
}

std::string TEObj::GetPictureType() const { return ImageInfo ? ImageInfo->TypeText : std::string(); }

std::string TEObj::GetPictureWidthText() const {
  return ImageInfo ? std::to_string(ImageInfo->Width) : std::string();
}

std::string TEObj::GetPictureHeightText() const {
  return ImageInfo ? std::to_string(ImageInfo->Height) : std::string();
}

std::string TEObj::GetPictureColorsText() const {
  if (!ImageInfo) return std::string();
  std::string t;
  switch (ImageInfo->BitsPerPixel) {
    case 1: t = "1"; break;
    case 2: t = "4"; break;
    case 4: t = "16"; break;
    case 8: t = "256"; break;
    case 15: t = "32k"; break;
    case 16: t = "65k"; break;
    case 24:
    case 32: t = "16.7M"; break;
    case 48: t = "4G"; break;
    default: {
      uint32_t d = ImageInfo->BitsPerPixel;
      if (d < 64) {
        t = std::to_string(uint64_t(1) << d);
      } else {
        // 2^d beyond 64 bits: exact decimal by repeated doubling.
        std::string num = "1";
        for (uint32_t k = 0; k < d && k < 4096; ++k) {
          int carry = 0;
          for (auto it = num.rbegin(); it != num.rend(); ++it) {
            int v = (*it - '0') * 2 + carry;
            *it = static_cast<char>('0' + v % 10);
            carry = v / 10;
          }
          if (carry) num.insert(num.begin(), static_cast<char>('0' + carry));
        }
        t = num;
      }
    }
  }
  if (ImageInfo->Grey) t += " grey";
  return t;
}

std::string TEObj::GetDurationText() const {
  if (!MPEGInfo) return std::string();
  unsigned t = MPEGInfo->Duration;
  std::string out;
  auto two = [](unsigned v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
  };
  if (t >= 3600) {
    out += std::to_string(t / 3600) + ":";
    t %= 3600;
  }
  if (t >= 60) {
    out += two(t / 60) + ":";
    t %= 60;
  } else {
    out += "00:";
  }
  out += two(t);
  return out;
}

std::string TEObj::GetInfoText() const {
  // The information itself, without a leading blank; a single blank stands for "nothing
  // to show" so an Info column or tag is never empty.
  std::string t;
  if (Kind >= 1 && Kind <= 3) {
    t = GetPictureWidthText() + "x" + GetPictureHeightText() + "x" + GetPictureColorsText() + " " +
        GetPictureType();
  } else if (Kind == 4 && MPEGInfo) {
    t = GetDurationText() + "min " + std::to_string(MPEGInfo->BitRate) + "kbps v" + MPEGInfo->Version +
        " Layer " + LayerText(MPEGInfo->Layer) + " " + ChannelModeText(MPEGInfo->Mode) + " " +
        std::to_string(MPEGInfo->SampleRate) + " Hz";
  } else if (!DescriptionLines.empty()) {
    t = DescriptionLines.front();
  }
  if (t.empty()) t = " ";
  return t;
}

void TEObj::Assign(const TEObj& src) {
  if (&src == this) return;
  ParentEntry = src.ParentEntry;
  ParentList = src.ParentList;
  std::string full = src.FullPath();
  std::string link = src.LinkPath();
  SetPaths(full, link);
  Level = src.Level;
  Size = src.Size;
  Attributes = src.Attributes;
  IsDirectory = src.IsDirectory;
  Kind = src.Kind;
  Date = src.Date;
  IconIndex = src.IconIndex;
  InfoSource = src.InfoSource;
  DescriptionLines = src.DescriptionLines;
  Links = src.Links;
  ImageInfo = src.ImageInfo ? std::make_unique<TImageRec>(*src.ImageInfo) : nullptr;
  MPEGInfo = src.MPEGInfo ? std::make_unique<TMPEGData>(*src.MPEGInfo) : nullptr;
}

// ---------------------------------------------------------------------------
// TEObjList

void TEObjList::Release(uintptr_t slot) {
  if (slot & 1) std::unique_ptr<TEObj> owned(Ptr(slot));
}

TEObjList::~TEObjList() { Clear(); }

void TEObjList::Clear() {
  for (uintptr_t slot : items_) Release(slot);
  items_.clear();
  FirstEntry = nullptr;
}

TEObj* TEObjList::Add(std::unique_ptr<TEObj> entry) {
  items_.reserve(items_.size() + 1);  // no leak if growing throws
  TEObj* p = entry.release();
  items_.push_back(reinterpret_cast<uintptr_t>(p) | 1);
  return p;
}

void TEObjList::Reorder(const std::vector<size_t>& sourceIndex) {
  std::vector<uintptr_t> reordered(items_.size());
  for (size_t i = 0; i < items_.size(); ++i) reordered[i] = items_[sourceIndex[i]];
  items_.swap(reordered);
}

void TEObjList::AddShared(TEObj* entry) { items_.push_back(reinterpret_cast<uintptr_t>(entry)); }

void TEObjList::DeleteEntry(size_t index) {
  if (index >= items_.size()) return;
  uintptr_t slot = items_[index];
  if (Ptr(slot) == FirstEntry) FirstEntry = nullptr;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  Release(slot);
}

// ---------------------------------------------------------------------------
// Name collation

namespace {

// Folds a code point for the primary comparison: ASCII and Latin-1/Latin Extended-A
// upper-case letters to lower case.
inline char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F && !(c & 1)) return c + 1;
  return c;
}

inline bool IsUpper(char32_t c) { return FoldCase(c) != c; }

// Base letter of a Latin-1 letter with its accent removed (primary comparison level).
inline char32_t BaseLetter(char32_t c) {
  static const char kBase[] =
      "aaaaaaaceeeeiiii"   // C0-CF
      "dnooooo*ouuuuyts"   // D0-DF
      "aaaaaaaceeeeiiii"   // E0-EF
      "dnooooo/ouuuuyty";  // F0-FF
  if (c >= 0xC0 && c <= 0xFF) {
    char b = kBase[c - 0xC0];
    if (b != '*' && b != '/') return static_cast<char32_t>(b);
  }
  return FoldCase(c);
}

int CompareNamesSlow(std::string_view a, std::string_view b) {
  std::u32string ua = Utf8Decode(a), ub = Utf8Decode(b);
  size_t n = std::min(ua.size(), ub.size());
  // Level 1: letters without accents or case; level 2: accents; level 3: case.
  for (size_t i = 0; i < n; ++i) {
    char32_t fa = BaseLetter(ua[i]), fb = BaseLetter(ub[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (ua.size() != ub.size()) return ua.size() < ub.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    char32_t fa = FoldCase(ua[i]), fb = FoldCase(ub[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (ua[i] != ub[i]) {
      bool upA = IsUpper(ua[i]), upB = IsUpper(ub[i]);
      if (upA != upB) return upA ? 1 : -1;  // lower case first
      return ua[i] < ub[i] ? -1 : 1;
    }
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  // Fast path for ASCII: folded comparison first, case only as a tie-break. A prefix
  // of identical bytes decides nothing (whatever characters it holds), so it is
  // skipped eight bytes at a time.
  size_t n = std::min(a.size(), b.size());
  size_t start = 0;
  for (uint64_t wa, wb; start + 8 <= n; start += 8) {
    std::memcpy(&wa, a.data() + start, 8);
    std::memcpy(&wb, b.data() + start, 8);
    if (wa != wb) break;
  }
  int caseTie = 0;
  for (size_t i = start; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if ((ca | cb) & 0x80) return CompareNamesSlow(a, b);
    if (ca == cb) continue;
    unsigned char la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
    unsigned char lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
    if (la != lb) {
      // The rest may still hold non-ASCII text; it cannot change a difference found
      // in the ASCII prefix.
      return la < lb ? -1 : 1;
    }
    if (!caseTie) caseTie = (ca >= 'A' && ca <= 'Z') ? 1 : -1;
  }
  if (a.size() != b.size()) {
    std::string_view rest = a.size() > b.size() ? a.substr(n) : b.substr(n);
    for (char c : rest)
      if (static_cast<unsigned char>(c) & 0x80) return CompareNamesSlow(a, b);
    return a.size() < b.size() ? -1 : 1;
  }
  return caseTie;
}

// ---------------------------------------------------------------------------
// DirNode and tree operations

DirNode* DirNode::AddChild(std::string caption) {
  auto child = std::make_unique<DirNode>();
  child->Caption = std::move(caption);
  child->Parent = this;
  Children.push_back(std::move(child));
  return Children.back().get();
}

void DirNode::SortChildren() {
  std::stable_sort(Children.begin(), Children.end(), [](const auto& x, const auto& y) {
    return CompareNames(x->Caption, y->Caption) < 0;
  });
  for (auto& c : Children) c->SortChildren();
}

TEObj* FindChildEntry(const DirNode& node, size_t childIndex) {
  if (!node.Entries || childIndex >= node.Children.size()) return nullptr;
  const std::string& caption = node.Children[childIndex]->Caption;
  TEObj* found = nullptr;
  const TEObjList& list = *node.Entries;
  for (size_t i = 0; i < list.Count(); ++i)
    if (list[i]->GetName() == caption) found = list[i];
  return found;
}

std::vector<TEObj*> ChildEntries(const DirNode& node) {
  std::vector<TEObj*> result(node.Children.size(), nullptr);
  if (!node.Entries || node.Children.empty()) return result;
  // The last entry of a name wins, as in FindChildEntry.
  std::unordered_map<std::string, TEObj*> byName;
  const TEObjList& list = *node.Entries;
  for (size_t i = 0; i < list.Count(); ++i) byName[list[i]->GetName()] = list[i];
  for (size_t c = 0; c < node.Children.size(); ++c) {
    auto it = byName.find(node.Children[c]->Caption);
    if (it != byName.end()) result[c] = it->second;
  }
  return result;
}

void AddTreeNodeDataToList(const DirNode& node, const TEObj* entry, TEObjList& target) {
  if (node.Entries) {
    const TEObjList& list = *node.Entries;
    if (list.Count() > 0) target.AddShared(list[0]);
    for (size_t i = 1; i < list.Count(); ++i)
      if (!list[i]->IsDirectory) target.AddShared(list[i]);
    const std::vector<TEObj*> childEntries = ChildEntries(node);
    for (size_t c = 0; c < node.Children.size(); ++c)
      AddTreeNodeDataToList(*node.Children[c], childEntries[c], target);
  } else if (entry) {
    auto copy = std::make_unique<TEObj>();
    copy->Assign(*entry);
    copy->IsDirectory = false;
    target.Add(std::move(copy));
  }
}

int64_t CountAllEntries(const DirNode& root) {
  int64_t n = root.Entries ? static_cast<int64_t>(root.Entries->Count()) : 0;
  for (const auto& c : root.Children) n += CountAllEntries(*c);
  return n;
}

}  // namespace folidex
