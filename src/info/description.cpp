// Reading and writing descript.ion, files.bbs and plain description files; cleaning.
#include "info/description.h"

#include "info/archive_info.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <unicode/uchar.h>

#include "config/option_set.h"
#include "core/entry.h"
#include "core/error_log.h"
#include "core/file_util.h"
#include "core/text.h"
#include "localisation/messages.h"

namespace folidex {

namespace {

constexpr size_t kMaxDescriptionChars = 255;
constexpr size_t kBbsNameField = 13;
// Below this many lines a straight search beats building the lookup index (a scan
// looks up every entry of the directory, so the index pays off early).
constexpr size_t kIndexThreshold = 8;
// The longest name the lookup index holds: a file name of 255 bytes in quotes. A line
// can begin with any number of quoted words, and indexing each of those prefixes
// whole would make a crafted file quadratic; longer names are searched line by line.
constexpr size_t kMaxIndexedKey = 257;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string QuoteName(std::string_view name) {
  if (name.find(' ') == std::string_view::npos) return std::string(name);
  std::string q;
  q.reserve(name.size() + 2);
  q += '"';
  q += name;
  q += '"';
  return q;
}

// A line break inside a description would start a line of its own in the file.
std::string OneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The part of a descript.ion line before its first Ctrl-D.
std::string_view CutAtCtrlD(std::string_view line) {
  size_t p = line.find('\x04');
  return p == std::string_view::npos ? line : line.substr(0, p);
}

bool LineBelongsTo(std::string_view cut, std::string_view quoted) {
  return cut.size() > quoted.size() && cut[quoted.size()] == ' ' &&
         cut.compare(0, quoted.size(), quoted) == 0;
}

// Byte offset after the first n characters of s.
size_t CharsToBytes(std::string_view s, size_t n) { return Utf8Left(s, n).size(); }

// Name and width (in characters) of a files.bbs entry line's name field; false for a
// line that is no entry line (empty or beginning with a blank).
bool BbsEntryName(std::string_view line, std::string_view& name, size_t& fieldChars) {
  if (line.empty() || line[0] == ' ') return false;
  if (line[0] == '"') {
    size_t q = line.find('"', 1);
    if (q != std::string_view::npos && (q + 1 == line.size() || line[q + 1] == ' ')) {
      name = line.substr(1, q - 1);
      fieldChars = Utf8Length(line.substr(0, q + 1));
      return true;
    }
  }
  size_t blank = line.find(' ');
  name = line.substr(0, blank);
  fieldChars = Utf8Length(name);
  return true;
}

void ReportAccess(const TDescriptionContext& ctx, const std::string& path) {
  ctx.log.Report(ctx.messages, "SFileAccessError", path);
}

}  // namespace

bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& out, TReadInfo* info,
                    bool (*enough)(std::string_view)) {
  out.clear();
  size_t got = 0;
  bool ok = ReadFilePrefix(path, maxBytes, out, got, info, enough);
  out.resize(ok ? got : 0);
  return ok;
}

bool ReadFilePrefix(const std::string& path, size_t maxBytes, std::string& buffer, size_t& got,
                    TReadInfo* info, bool (*enough)(std::string_view)) {
  return ReadFilePrefixAt(AT_FDCWD, path.c_str(), maxBytes, buffer, got, info, enough);
}

namespace {

// Opens a regular file for reading without following a symbolic link: on a scanned
// medium a link may point anywhere, and what is read here ends up in published pages,
// so it counts as no file. Fills r.openError and r.device.
bool OpenRegularFile(int dirFd, const char* name, Fd& f, struct stat& st, TReadInfo& r) {
  f.fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (f.fd < 0) {
    r.openError = errno == ELOOP ? ENOENT : errno;
    return false;
  }
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  r.device = static_cast<uint64_t>(st.st_dev);
  return true;
}

}  // namespace

bool ReadFilePrefixAt(int dirFd, const char* name, size_t maxBytes, std::string& buffer,
                      size_t& got, TReadInfo* info, bool (*enough)(std::string_view)) {
  got = 0;
  TReadInfo local;
  TReadInfo& r = info ? *info : local;
  r = TReadInfo();
  Fd f;
  struct stat st;
  if (!OpenRegularFile(dirFd, name, f, st, r)) return false;
  size_t want = std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes);
  // In pieces when the caller can stop early: 4 KB first, doubling. The buffer grows
  // with the pieces, so a title found early costs no more than the bytes read.
  size_t piece = enough ? std::min<size_t>(want, 4096) : want;
  while (got < want) {
    size_t chunk = std::min(piece, want - got);
    // Grown, never shrunk: a buffer used again is not cleared again.
    if (buffer.size() < got + chunk) buffer.resize(got + chunk);
    ssize_t n = ::read(f.fd, buffer.data() + got, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      got = 0;
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (enough && got < want) {
      if (enough(std::string_view(buffer.data(), got))) break;
      piece *= 2;
    }
  }
  r.truncated = static_cast<uint64_t>(st.st_size) > got;
  return true;
}

bool ReadFilePieces(int dirFd, const char* name, std::string& buffer, TReadInfo* info,
                    const std::function<bool(std::string_view)>& consume) {
  TReadInfo local;
  TReadInfo& r = info ? *info : local;
  r = TReadInfo();
  Fd f;
  struct stat st;
  if (!OpenRegularFile(dirFd, name, f, st, r)) return false;
  constexpr size_t kLargestPiece = size_t(64) << 10;
  size_t piece = 4096;
  for (;;) {
    if (buffer.size() < piece) buffer.resize(piece);
    ssize_t n = ::read(f.fd, buffer.data(), piece);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    if (consume(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
      r.truncated = true;
      return true;
    }
    piece = std::min(piece * 2, kLargestPiece);
  }
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

std::string FindNameNoCase(const std::string& dir, std::string_view name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string best;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n.size() != name.size() || !EqualsNoCase(n, name)) continue;
    if (n == name) {
      best.assign(n);
      break;
    }
    if (best.empty() || n < best) best.assign(n);
  }
  ::closedir(d);
  return best;
}

void SetDescriptionFileAttributes(const std::string& path, bool hidden, uint64_t device) {
  // Devices known to have no FAT attributes: asked once, not once per file.
  static std::mutex mu;
  static std::unordered_set<uint64_t> without;
  if (device != 0) {
    std::lock_guard<std::mutex> lock(mu);
    if (without.count(device)) return;
  }
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (f.fd < 0) return;
  struct stat st;
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  uint32_t attr = 0;
  if (::ioctl(f.fd, FAT_IOCTL_GET_ATTRIBUTES, &attr) != 0) {
    if (errno == ENOTTY || errno == EINVAL || errno == EOPNOTSUPP) {
      std::lock_guard<std::mutex> lock(mu);
      without.insert(static_cast<uint64_t>(st.st_dev));
    }
    return;
  }
  uint32_t want = (attr | ATTR_ARCH) & ~uint32_t(ATTR_HIDDEN);
  if (hidden) want |= ATTR_HIDDEN;
  if (want != attr) (void)::ioctl(f.fd, FAT_IOCTL_SET_ATTRIBUTES, &want);
}

// ---------------------------------------------------------------------------------
// descript.ion

TDescription::TDescription(const TDescriptionContext& ctx) : ctx_(ctx) {}

TDescription::~TDescription() { Release(); }

bool TDescription::Open(const std::string& dirPath, bool oemConversion, bool hidden,
                        bool createIfMissing) {
  std::string actual = FindNameNoCase(dirPath, "descript.ion");
  return OpenFile(JoinPath(dirPath, actual.empty() ? "descript.ion" : actual), oemConversion,
                  hidden, createIfMissing);
}

bool TDescription::OpenFile(const std::string& fileName, bool oemConversion, bool hidden,
                            bool createIfMissing) {
  return OpenFile(fileName, oemConversion, hidden, createIfMissing, -1);
}

bool TDescription::OpenFile(const std::string& fileName, bool oemConversion, bool hidden,
                            bool createIfMissing, int dirFd) {
  OEMConversion = oemConversion;
  Hidden = hidden;
  Modified = false;
  released_ = false;
  FileName = fileName;
  ClearLines();
  Encoding = oemConversion ? TTextEncoding::Oem : TTextEncoding::Utf8;
  device_ = 0;
  headRead_ = false;
  headLen_ = 0;
  std::string bytes;
  TReadInfo info;
  size_t got = 0;
  size_t slash = FileName.rfind('/');
  bool read = dirFd >= 0 && slash != std::string::npos
                  ? ReadFilePrefixAt(dirFd, FileName.c_str() + slash + 1, kMaxDescriptionFileBytes,
                                     bytes, got, &info)
                  : ReadFilePrefixAt(AT_FDCWD, FileName.c_str(), kMaxDescriptionFileBytes, bytes,
                                     got, &info);
  bytes.resize(read ? got : 0);
  device_ = info.device;
  if (read || info.openError != ENOENT) {
    hasLines_ = true;
    if (!read || bytes.empty() || info.truncated) {
      ReportAccess(ctx_, FileName);
      return false;
    }
    headLen_ = std::min(bytes.size(), kHeadBytes);
    std::memcpy(head_, bytes.data(), headLen_);
    headRead_ = true;
    Encoding = DetectTextEncoding(bytes, oemConversion);
    if (Encoding == TTextEncoding::Utf8)
      text_ = std::move(bytes);  // valid UTF-8 (DetectTextEncoding saw to it): kept as read
    else
      text_ = DecodeText(bytes, Encoding, ctx_.codePages);
    lines_ = SplitLines(text_);
    return true;
  }
  if (!createIfMissing) return false;
  hasLines_ = true;
  Fd f;
  f.fd = ::open(FileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (f.fd < 0) {
    ReportAccess(ctx_, FileName);
    return false;
  }
  createdEmpty_ = true;
  return true;
}

void TDescription::ClearLines() {
  hasLines_ = false;
  text_.clear();
  edits_.clear();
  lines_.clear();
  index_.clear();
  indexed_ = false;
}

namespace {

// A quick hash of a name, eight bytes at a time.
uint32_t HashKey(std::string_view key) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = key.size() * kMul;
  size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, key.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  if (i < key.size()) {
    uint64_t w = 0;
    std::memcpy(&w, key.data() + i, key.size() - i);
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  h *= kMul;
  return static_cast<uint32_t>(h >> 32);
}

}  // namespace

void TDescription::BuildIndex() const {
  size_t slots = 16;
  while (slots < lines_.size() * 3) slots *= 2;
  for (;;) {
    index_.assign(slots, IndexSlot());
    const size_t mask = slots - 1;
    size_t used = 0;
    auto insert = [&](std::string_view key, size_t line) {
      uint32_t h = HashKey(key);
      for (size_t i = h & mask;; i = (i + 1) & mask) {
        IndexSlot& slot = index_[i];
        if (slot.line == 0) {
          slot = {h, static_cast<uint32_t>(key.size()), static_cast<uint32_t>(line + 1)};
          ++used;
          return;
        }
        // Lines are entered in order: the first line of a name keeps its slot.
        if (slot.hash == h && slot.keySize == key.size() &&
            lines_[slot.line - 1].compare(0, key.size(), key) == 0)
          return;
      }
    };
    // Every prefix a quoted name can be: up to the first blank (a name without
    // blanks), and for a line opening with a quote, up to each quote before a blank.
    // The table is kept at most half full; lines of many quoted blanks can fill it,
    // and then it is built again twice as large.
    for (size_t i = 0; i < lines_.size() && used * 2 < slots; ++i) {
      std::string_view cut = CutAtCtrlD(lines_[i]);
      size_t blank = cut.find(' ');
      if (blank == std::string_view::npos) continue;
      if (blank <= kMaxIndexedKey) insert(cut.substr(0, blank), i);
      if (cut[0] != '"') continue;
      for (size_t p = cut.find(' ', 1);
           p != std::string_view::npos && p <= kMaxIndexedKey && used * 2 < slots;
           p = cut.find(' ', p + 1))
        if (cut[p - 1] == '"' && p > 1) insert(cut.substr(0, p), i);
    }
    if (used * 2 < slots) break;
    slots *= 2;
  }
  indexed_ = true;
}

long TDescription::FindLine(std::string_view quoted) const {
  if (lines_.size() >= kIndexThreshold && !indexed_) BuildIndex();
  if (!indexed_ || quoted.size() > kMaxIndexedKey) {
    for (size_t i = 0; i < lines_.size(); ++i)
      if (LineBelongsTo(CutAtCtrlD(lines_[i]), quoted)) return static_cast<long>(i);
    return -1;
  }
  const uint32_t h = HashKey(quoted);
  const size_t mask = index_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const IndexSlot& slot = index_[i];
    if (slot.line == 0) return -1;
    if (slot.hash == h && slot.keySize == quoted.size() &&
        lines_[slot.line - 1].compare(0, quoted.size(), quoted) == 0)
      return static_cast<long>(slot.line - 1);
  }
}

std::string TDescription::GetDescription(std::string_view name) const {
  if (!hasLines_) return {};
  // Only a name with a blank is written quoted; the others are looked up as they are.
  std::string quoted;
  std::string_view key = name;
  if (name.find(' ') != std::string_view::npos) {
    quoted = QuoteName(name);
    key = quoted;
  }
  long i = FindLine(key);
  if (i < 0) return {};
  std::string_view cut = CutAtCtrlD(lines_[static_cast<size_t>(i)]);
  return Utf8Left(cut.substr(key.size() + 1), kMaxDescriptionChars);
}

void TDescription::SetDescription(std::string_view name, std::string_view text) {
  // A name with a line break cannot be written on one line: it would describe
  // another name.
  if (name.find_first_of("\r\n") != std::string_view::npos) return;
  Modified = true;
  hasLines_ = true;
  std::string quoted = QuoteName(name);
  std::string line = quoted + ' ' + OneLine(text);
  long i = FindLine(quoted);
  index_.clear();
  indexed_ = false;
  if (i >= 0) {
    // Data other programs keep after a Ctrl-D stays with the name.
    std::string_view old = lines_[static_cast<size_t>(i)];
    size_t ctrlD = old.find('\x04');
    if (ctrlD != std::string_view::npos && line.find('\x04') == std::string::npos)
      line.append(old.substr(ctrlD));
  }
  edits_.push_back(std::move(line));
  if (i < 0)
    lines_.push_back(edits_.back());
  else
    lines_[static_cast<size_t>(i)] = edits_.back();
}

bool TDescription::Release() {
  if (released_) return true;
  released_ = true;
  bool ok = true;
  if (Modified && hasLines_) {
    std::string data = JoinLinesForFile(lines_, &Encoding, ctx_.codePages);
    if (!WriteFileAtomic(FileName, data)) {
      ReportAccess(ctx_, FileName);
      ok = false;
      // An empty file made by Open would be refused from now on: take it away again.
      struct stat st;
      if (createdEmpty_ && ::lstat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size == 0)
        ::unlink(FileName.c_str());
    }
  }
  ClearLines();
  if (ok && !FileName.empty()) SetDescriptionFileAttributes(FileName, Hidden, device_);
  return ok;
}

// ---------------------------------------------------------------------------------
// files.bbs

TFilesBBS::TFilesBBS(const TDescriptionContext& ctx) : ctx_(ctx) {}

TFilesBBS::~TFilesBBS() { Release(); }

bool TFilesBBS::Open(const std::string& dirPath, bool oemConversion, bool hidden) {
  std::string actual = FindNameNoCase(dirPath, "files.bbs");
  return OpenFile(JoinPath(dirPath, actual.empty() ? "files.bbs" : actual), oemConversion,
                  hidden);
}

bool TFilesBBS::OpenFile(const std::string& fileName, bool oemConversion, bool hidden) {
  OEMConversion = oemConversion;
  Hidden = hidden;
  Modified = false;
  released_ = false;
  Lines.clear();
  index_.clear();
  indexed_ = false;
  FileName = fileName;
  Encoding = oemConversion ? TTextEncoding::Oem : TTextEncoding::Utf8;
  std::string bytes;
  TReadInfo info;
  bool read = ReadFilePrefix(FileName, kMaxDescriptionFileBytes, bytes, &info);
  device_ = info.device;
  if (!read) return info.openError == ENOENT;
  if (info.truncated) return false;
  Encoding = DetectTextEncoding(bytes, oemConversion);
  std::string text = DecodeText(bytes, Encoding, ctx_.codePages);
  std::vector<std::string_view> views = SplitLines(text);
  Lines.reserve(views.size());
  for (auto v : views) Lines.emplace_back(v);
  return true;
}

long TFilesBBS::FindEntry(std::string_view lowerName) const {
  std::string_view name;
  size_t field;
  if (Lines.size() < kIndexThreshold) {
    for (size_t i = 0; i < Lines.size(); ++i)
      if (BbsEntryName(Lines[i], name, field) && name.size() == lowerName.size() &&
          EqualsNoCase(name, lowerName))
        return static_cast<long>(i);
    return -1;
  }
  if (!indexed_) {
    index_.reserve(Lines.size());
    for (size_t i = 0; i < Lines.size(); ++i)
      if (BbsEntryName(Lines[i], name, field)) index_.emplace(AsciiLower(name), i);
    indexed_ = true;
  }
  auto it = index_.find(std::string(lowerName));
  return it == index_.end() ? -1 : static_cast<long>(it->second);
}

bool TFilesBBS::GetDescription(std::string_view name, std::vector<std::string>& lines) const {
  lines.clear();
  std::string lower = AsciiLower(name);
  long found = FindEntry(lower);
  if (found < 0) return false;
  size_t i = static_cast<size_t>(found);
  std::string_view entryName;
  size_t field = 0;
  BbsEntryName(Lines[i], entryName, field);
  // Column 14 for names up to 12 characters; after the name and its blank for longer.
  size_t skip = std::max(kBbsNameField, field + 1);
  std::string_view first = Lines[i];
  lines.emplace_back(first.substr(CharsToBytes(first, skip)));
  for (++i; i < Lines.size() && !Lines[i].empty() && Lines[i][0] == ' '; ++i) {
    std::string_view cont = Lines[i];
    lines.emplace_back(cont.substr(CharsToBytes(cont, kBbsNameField)));
  }
  return true;
}

void TFilesBBS::SetDescription(std::string_view name, const std::vector<std::string>& lines) {
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return;
  Modified = true;
  std::string lower = AsciiLower(name);
  long found = FindEntry(lower);
  index_.clear();
  indexed_ = false;
  if (found >= 0) {
    size_t from = static_cast<size_t>(found);
    size_t to = from + 1;
    while (to < Lines.size() && !Lines[to].empty() && Lines[to][0] == ' ') ++to;
    Lines.erase(Lines.begin() + static_cast<long>(from), Lines.begin() + static_cast<long>(to));
  }
  std::string entry = QuoteName(lower);
  size_t chars = Utf8Length(entry);
  entry.append(chars < kBbsNameField ? kBbsNameField - chars : 1, ' ');
  if (!lines.empty()) entry += OneLine(lines[0]);
  Lines.push_back(std::move(entry));
  for (size_t k = 1; k < lines.size(); ++k)
    Lines.push_back(std::string(kBbsNameField, ' ') + OneLine(lines[k]));
}

bool TFilesBBS::Release() {
  if (released_) return true;
  released_ = true;
  bool ok = true;
  if (Modified) {
    std::string data = JoinLinesForFile(Lines, &Encoding, ctx_.codePages);
    if (!WriteFileAtomic(FileName, data)) {
      ReportAccess(ctx_, FileName);
      ok = false;
    }
  }
  Lines.clear();
  index_.clear();
  indexed_ = false;
  if (!FileName.empty()) SetDescriptionFileAttributes(FileName, Hidden, device_);
  return ok;
}

// ---------------------------------------------------------------------------------
// Plain description files, lists, cleaning

bool ReadDescriptionFile(const std::string& path, bool oemConversion, const TCodePages& pages,
                         std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  TReadInfo info;
  if (!ReadFilePrefix(path, kMaxPlainDescriptionBytes, bytes, &info)) return false;
  if (info.truncated) {
    // Keep whole lines only; with no line break at all, never cut inside a character.
    size_t lastBreak = bytes.find_last_of("\r\n");
    if (lastBreak != std::string::npos) {
      bytes.resize(lastBreak);
    } else {
      for (int k = 0; k < 3 && !bytes.empty() && !IsValidUtf8(bytes); ++k) bytes.pop_back();
    }
  }
  TTextEncoding enc = DetectTextEncoding(bytes, oemConversion);
  std::string text = DecodeText(bytes, enc, pages);
  std::vector<std::string_view> views = SplitLines(text);
  lines.reserve(views.size());
  for (auto v : views) lines.emplace_back(v);
  return true;
}

bool CapDescription(std::vector<std::string>& lines) {
  bool cut = false;
  if (lines.size() > kMaxDescriptionLines) {
    lines.resize(kMaxDescriptionLines);
    cut = true;
  }
  size_t bytes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].size() <= kMaxDescriptionBytes - bytes) {
      bytes += lines[i].size();
      continue;
    }
    std::string& line = lines[i];
    size_t keep = kMaxDescriptionBytes - bytes;
    while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0) == 0x80) --keep;
    line.resize(keep);
    lines.resize(keep > 0 ? i + 1 : i);
    return true;
  }
  return cut;
}

bool IsInList(std::string_view name, const std::vector<std::string>& list) {
  for (const auto& item : list)
    if (item.size() == name.size() && EqualsNoCase(item, name)) return true;
  return false;
}

namespace {

// The characters the ANSI-graphics options act on: control characters, and characters
// outside ASCII that are neither letters, combining marks nor digits (box drawing,
// blocks, other symbols and punctuation). Letters of every script stay.
bool IsGraphicsCharacter(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c < 0x80) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0;
}

bool IsLetterCharacter(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

// The same cleaning on a line of plain ASCII with a plain ASCII replacement, in place,
// without decoding it: most lines are.
void CleanAsciiLine(std::string& s, const OptionSet& options) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  s.erase(e);
  s.erase(0, b);
  auto special = [](char c) { return IsGraphicsCharacter(static_cast<unsigned char>(c)); };
  if (options.ReplaceANSI)
    for (char& c : s)
      if (special(c)) c = options.ReplaceChar[0];
  if (options.DeleteANSI) s.erase(std::remove_if(s.begin(), s.end(), special), s.end());
  if (options.RemoveBlankLines && std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; }))
    s.clear();
  if (options.RemoveNoLetterLines) {
    long letters = std::count_if(s.begin(), s.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (letters <= options.RemoveNoLetterLinesCount) s.clear();
  }
}

bool CleansAsAscii(std::string_view line, const OptionSet& options) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
         (!options.ReplaceANSI ||
          (options.ReplaceChar.size() == 1 && static_cast<unsigned char>(options.ReplaceChar[0]) < 0x80));
}

}  // namespace

std::string CleanDescriptionLine(std::string_view line, const OptionSet& options) {
  if (CleansAsAscii(line, options)) {
    std::string s(line);
    CleanAsciiLine(s, options);
    return s;
  }
  std::u32string s = Utf8Decode(line);
  // Spaces of other widths (no-break, en, em, thin ...) are blanks: deleting them as
  // graphics would join the words on either side.
  for (char32_t& c : s)
    if (c >= 0x80 && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_ZS_MASK) != 0) c = U' ';
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  s = s.substr(b, e - b);
  if (options.ReplaceANSI) {
    // The first character of ReplaceChar, whatever its script; "." when it holds none.
    std::u32string rc = Utf8Decode(options.ReplaceChar);
    const char32_t r = rc.empty() ? U'.' : rc[0];
    for (char32_t& c : s)
      if (IsGraphicsCharacter(c)) c = r;
  }
  if (options.DeleteANSI) s.erase(std::remove_if(s.begin(), s.end(), IsGraphicsCharacter), s.end());
  if (options.RemoveBlankLines &&
      std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; }))
    s.clear();
  if (options.RemoveNoLetterLines) {
    long letters = std::count_if(s.begin(), s.end(), IsLetterCharacter);
    if (letters <= options.RemoveNoLetterLinesCount) s.clear();
  }
  return Utf8Encode(s);
}

namespace {

// The common line of printable ASCII in one pass: the replacing and deleting options
// have nothing to act on, trimming removes only blanks, and the letters stay what they
// are. False (line untouched) for any other line.
bool CleanPrintableLine(std::string& s, const OptionSet& options) {
  // Per byte: 1 printable ASCII, 2 a letter, 4 not a blank.
  static constexpr auto kClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 32; c <= 126; ++c) {
      t[c] = 1 | (c == ' ' ? 0 : 4);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) t[c] |= 2;
    }
    return t;
  }();
  unsigned printable = 1, nonBlank = 0;
  long letters = 0;
  for (char c : s) {
    unsigned k = kClass[static_cast<unsigned char>(c)];
    printable &= k;
    nonBlank |= k;
    letters += (k >> 1) & 1;
  }
  if (!printable) return false;
  if ((options.RemoveBlankLines && !(nonBlank & 4)) ||
      (options.RemoveNoLetterLines && letters <= options.RemoveNoLetterLinesCount)) {
    s.clear();
    return true;
  }
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) {
    s.clear();
    return true;
  }
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, b);
  return true;
}

}  // namespace

void CleanDescription(std::vector<std::string>& lines, const OptionSet& options) {
  for (auto& l : lines) {
    if (CleanPrintableLine(l, options)) continue;
    if (CleansAsAscii(l, options))
      CleanAsciiLine(l, options);
    else
      l = CleanDescriptionLine(l, options);
  }
  if (options.RemoveBlankLines)
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.empty(); }),
                lines.end());
}

// ---------------------------------------------------------------------------------
// SaveDescription

bool SaveDescription(TEObj& entry, const std::vector<std::string>& lines, bool oemConversion,
                     bool hidden, const TSaveDescriptionContext& ctx, std::string* error) {
  const TDescriptionContext& files = ctx.files;
  const std::string path = entry.FullPath();
  const char sep = entry.Separator();
  size_t cut = path.rfind(sep);
  const std::string dir = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  auto ask = [&](std::string_view key) {
    return ctx.confirm && ctx.confirm(files.messages.Get(key));
  };
  auto encodeNew = [&](TTextEncoding enc) {
    return JoinLinesForFile(lines, &enc, files.codePages);
  };

  if (entry.Kind == 8) return true;  // an HTML page's title is not written back

  if (entry.Kind == 5) {
    if (!ask("SUpdateFile")) return false;
    std::string temp = JoinPath(ctx.tempFolder, "file_id.diz");
    if (!WriteFileAtomic(temp, encodeNew(oemConversion ? TTextEncoding::Oem
                                                       : TTextEncoding::Utf8))) {
      ReportAccess(files, temp);
      return false;
    }
    std::string why;
    bool ok = ctx.addToZip ? ctx.addToZip(path, temp) : AddFileToZip(path, temp, &why);
    ::unlink(temp.c_str());
    if (!ok) ReportAccess(files, path);
    return ok;
  }

  const bool lineFile = entry.InfoSource == "descript.ion" || (entry.Kind >= 1 && entry.Kind <= 3) ||
                        entry.InfoSource == "files.bbs" || !entry.IsDirectory;
  if (lineFile && name.find_first_of("\r\n") != std::string::npos) {
    files.log.WriteErrorLog("A name with a line break cannot be described in a description file (" +
                            path + ")!");
    return false;
  }

  if (entry.InfoSource == "descript.ion" || (entry.Kind >= 1 && entry.Kind <= 3)) {
    TDescription d(files);
    if (!d.Open(dir, oemConversion, hidden, true)) return false;  // Open reported it
    d.SetDescription(name, lines.empty() ? std::string() : lines[0]);
    return d.Release();
  }

  if (entry.InfoSource == "files.bbs" || !entry.IsDirectory) {
    TFilesBBS bbs(files);
    if (!bbs.Open(dir, oemConversion, hidden)) {
      // A user's edit must not vanish silently.
      ReportAccess(files, bbs.FileName);
      return false;
    }
    bbs.SetDescription(AsciiLower(name), lines);
    if (!bbs.Release()) return false;
    entry.InfoSource = "files.bbs";
    return true;
  }

  if (!ask("SCreateDescription")) return false;
  std::string actual = FindNameNoCase(path, "file_id.diz");
  std::string target = JoinPath(path, actual.empty() ? "file_id.diz" : actual);
  TTextEncoding enc = oemConversion ? TTextEncoding::Oem : TTextEncoding::Utf8;
  std::string old;
  if (ReadWholeFile(target, old, kMaxDescriptionFileBytes) && !old.empty())
    enc = DetectTextEncoding(old, oemConversion);
  if (!WriteFileAtomic(target, encodeNew(enc))) {
    std::string text = files.messages.Format("SFileAccessError", target);
    if (error) *error = text;
    return false;
  }
  entry.InfoSource = "file_id.diz";
  return true;
}

}  // namespace folidex
