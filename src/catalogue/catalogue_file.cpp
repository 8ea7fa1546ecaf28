// The catalogue file (.fdx): saving a catalogue and loading it again without the medium.
#include "catalogue/catalogue_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/write_fault.h"
#include "config/option_sets.h"
#include "core/error_log.h"
#include "core/icons.h"
#include "core/progress.h"
#include "core/saturating.h"
#include "platform/version.h"
#include "core/session.h"
#include "core/tree_builder.h"
#include "text/text.h"
#include "text/code_page.h"
#include "text/text_file.h"
#include "localisation/messages.h"
#include "text/utf8.h"

namespace folidex {

namespace {

// The format name the picture readers give, rebuilt from the type code and the file's
// extension where the file does not hold it (a file of the Windows program):
// "JPEG-Image", "Bitmap", or the extension in capitals followed by "-Image" for other
// formats.
std::string PictureTypeTextOf(int32_t type, std::string_view path) {
  switch (type) {
    case 1: return "JPEG-Image";
    case 2: return "Bitmap";
    case 3: {
      size_t slash = path.find_last_of("/\\");
      std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
      size_t dot = name.rfind('.');
      if (dot == std::string_view::npos || dot + 1 == name.size()) return "Bitmap";
      std::string t;
      for (char c : name.substr(dot + 1)) t += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
      return t + "-Image";
    }
    default: return "Other";
  }
}

constexpr char kEscape = '\x1B';

// The block this program writes after the last list, where a reader of the bare format
// never looks (it stops after the number of lists line 6 gives):
//   kExtraMarker
//   the producer: program name and version
//   sections, each a name, the number C of lines that follow and those C lines
//   kExtraEnd
// Its presence tells a file of this program from one of the Windows program, whose
// icon numbers are another program's and whose texts are never escaped. A reader skips
// sections it does not know.
constexpr std::string_view kExtraMarker = "FOLIDEX-EXTRA";
constexpr std::string_view kExtraEnd = "END";
// What the picture records leave out: for each picture record in the order of the file,
// Palette and Grey (booleans) and TypeText (text).
constexpr std::string_view kPicturesSection = "PICTURES";
constexpr int64_t kLinesPerPicture = 3;
// Deepest nesting of directories a catalogue file may hold. Real trees stay far below
// it (a path of 4096 bytes nests at most 2048 folders); the tree walks that publish and
// list a catalogue recurse once per level, so a file made to nest deeper is refused
// rather than allowed to exhaust the stack.
constexpr size_t kMaxNesting = 4096;

// ---------------------------------------------------------------------------
// Writing

// Whether some byte of the word is zero (the classic bit trick).
constexpr uint64_t HasZeroByte(uint64_t v) {
  return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
}

// True when text holds no byte of 0x80 or above and, with lineBreaks on, no CR or LF:
// eight bytes at a time, as nearly every text of a catalogue is such a text.
bool PlainAscii(std::string_view text, bool lineBreaks) {
  const char* p = text.data();
  size_t n = text.size();
  constexpr uint64_t kCR = 0x0D0D0D0D0D0D0D0Dull, kLF = 0x0A0A0A0A0A0A0A0Aull;
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    uint64_t bad = w & 0x8080808080808080ull;
    if (lineBreaks) bad |= HasZeroByte(w ^ kCR) | HasZeroByte(w ^ kLF);
    if (bad) return false;
  }
  for (; n > 0; ++p, --n) {
    unsigned char u = static_cast<unsigned char>(*p);
    if (u >= 0x80 || (lineBreaks && (u == '\r' || u == '\n'))) return false;
  }
  return true;
}

bool NeedsEscape(std::string_view text) {
  if (!text.empty() && text[0] == kEscape) return true;
  if (PlainAscii(text, true)) return false;
  bool ascii = true;
  for (char c : text) {
    if (c == '\r' || c == '\n') return true;
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  }
  return !ascii && !IsValidUtf8(text);
}

void AppendHexByte(std::string& out, unsigned char u) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[u >> 4];
  out += kHex[u & 15];
}

void AppendLine(std::string& out, std::string_view text) {
  out.append(text);
  out.append("\r\n", 2);
}

template <class Int>
void AppendNumber(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
  out.append("\r\n", 2);
}

void AppendBool(std::string& out, bool v) { AppendLine(out, v ? "TRUE" : "FALSE"); }

void AppendTextLine(std::string& out, std::string_view text) {
  AppendCatalogueText(out, text);
  out.append("\r\n", 2);
}

// Short texts of the MP3 record hold at most n characters.
void AppendShortText(std::string& out, std::string_view text, size_t n) {
  AppendTextLine(out, text.substr(0, Utf8PrefixBytes(text, n)));
}

// The path of an entry of a list: entries stored by name inside the list's own
// directory are written as the directory's path (prefix, ending with the separator,
// checked once per list) and the name, without building the path first.
struct TListPrefix {
  const TEObj* own = nullptr;
  std::string text;
  bool plain = false;  // written as it stands
};

void AppendPath(std::string& out, const TEObj& e, const TListPrefix& prefix, std::string& path) {
  if (prefix.plain && e.ParentEntry == prefix.own && e.StoresNameOnly()) {
    std::string_view name = e.NameView(path);
    // A directory name is cut to 255 characters by NameView; only a shorter one is whole.
    if ((!e.IsDirectory || name.size() < 255) && !NeedsEscape(name)) {
      out.append(prefix.text);
      out.append(name);
      out.append("\r\n", 2);
      return;
    }
  }
  e.FullPathInto(path);
  AppendTextLine(out, path);
}

void AppendEntry(std::string& out, const TEObj& e, const TListPrefix& prefix, std::string& path,
                 std::vector<const TImageRec*>& pictures) {
  AppendPath(out, e, prefix, path);
  AppendNumber(out, e.Level);
  AppendNumber(out, e.Size);
  AppendNumber(out, static_cast<int32_t>(e.Attributes));
  AppendBool(out, e.IsDirectory);
  AppendNumber(out, KindNumber(e.Kind));
  AppendNumber(out, e.Date);
  AppendNumber(out, e.IconIndex);
  AppendTextLine(out, e.InfoSource.view());
  AppendNumber(out, e.DescriptionLines.size());
  for (const std::string& line : e.DescriptionLines) AppendTextLine(out, line);
  AppendNumber(out, e.Links.size());
  for (const std::string& link : e.Links) AppendTextLine(out, link);
  AppendBool(out, e.ImageInfo != nullptr);
  if (e.ImageInfo) {
    const TImageRec& r = *e.ImageInfo;
    pictures.push_back(&r);
    AppendNumber(out, r.ImageType);
    AppendNumber(out, static_cast<int64_t>(r.Width));
    AppendNumber(out, static_cast<int64_t>(r.Height));
    AppendNumber(out, static_cast<int64_t>(r.BitsPerPixel));
  }
  AppendBool(out, e.MPEGInfo != nullptr);
  if (e.MPEGInfo) {
    const TMPEGData& d = *e.MPEGInfo;
    AppendNumber(out, static_cast<int32_t>(d.Duration));
    AppendTextLine(out, d.Version);
    AppendNumber(out, static_cast<int32_t>(d.Layer));
    AppendNumber(out, d.SampleRate);
    AppendNumber(out, d.BitRate);
    AppendNumber(out, static_cast<int32_t>(d.Mode));
    AppendBool(out, d.CopyrightFlag);
    AppendBool(out, d.OriginalFlag);
    AppendShortText(out, d.Title, 30);
    AppendShortText(out, d.Artist, 30);
    AppendShortText(out, d.Album, 30);
    AppendShortText(out, d.Year, 4);
    AppendShortText(out, d.Comment, 30);
    AppendNumber(out, static_cast<int32_t>(d.Genre));
  }
}

bool HasList(const DirNode& node) { return node.Entries && node.Entries->Count() > 0; }

// The block after the last list (see kExtraMarker).
void AppendExtra(std::string& out, const std::vector<const TImageRec*>& pictures) {
  AppendLine(out, kExtraMarker);
  AppendLine(out, std::string(kProgramName) + " " + kProgramVersion);
  if (!pictures.empty()) {
    AppendLine(out, kPicturesSection);
    AppendNumber(out, static_cast<int64_t>(pictures.size()) * kLinesPerPicture);
    for (const TImageRec* r : pictures) {
      AppendBool(out, r->Palette);
      AppendBool(out, r->Grey);
      AppendTextLine(out, r->TypeText);
    }
  }
  AppendLine(out, kExtraEnd);
}

// ---------------------------------------------------------------------------
// Reading

// Lines of a file read in large pieces; CR LF (or a bare LF) ends a line.
class TLineReader {
 public:
  explicit TLineReader(int fd) : fd_(fd) { buf_.resize(kChunk); }

  // The next line without its line end; false at the end of the file or on a read
  // error (then ReadError() is true).
  bool Next(std::string_view& line) {
    for (;;) {
      const char* start = buf_.data() + pos_;
      const void* nl = std::memchr(start, '\n', end_ - pos_);
      if (nl) {
        size_t len = static_cast<const char*>(nl) - start;
        pos_ += len + 1;
        if (len > 0 && start[len - 1] == '\r') --len;
        line = std::string_view(start, len);
        ++lineNo_;
        return true;
      }
      if (eof_) {
        // Every line of a whole file ends with a line break: bytes after the last one
        // are a line cut short (a file truncated by a full disk or an interrupted
        // copy), never a value to trust.
        unterminated_ = pos_ != end_;
        return false;
      }
      if (!Fill()) return false;
    }
  }
  int64_t LineNumber() const { return lineNo_; }
  /// Bytes of the file taken as lines so far.
  int64_t Offset() const { return readTotal_ - static_cast<int64_t>(end_ - pos_); }
  bool ReadError() const { return readErrno_ != 0; }
  int ReadErrno() const { return readErrno_; }
  /// A line longer than kMaxLine ended the reading (no catalogue holds such a line;
  /// a large file without line breaks is not read whole into memory).
  bool LineTooLong() const { return tooLong_; }
  /// The file ended inside a line (after its last line break).
  bool Unterminated() const { return unterminated_; }
  static constexpr size_t kMaxLine = size_t(16) << 20;

 private:
  static constexpr size_t kChunk = size_t(1) << 20;

  bool Fill() {
    // Move the unfinished line to the front; grow when one line fills the buffer.
    if (pos_ > 0) {
      std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == buf_.size()) {
      if (buf_.size() >= kMaxLine) {
        tooLong_ = true;
        return false;
      }
      buf_.resize(buf_.size() * 2);
    }
    for (;;) {
      ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
      if (n < 0) {
        if (errno == EINTR) continue;
        readErrno_ = errno;
        return false;
      }
      if (n == 0) eof_ = true;
      end_ += static_cast<size_t>(n);
      readTotal_ += n;
      return true;
    }
  }

  int fd_;
  std::vector<char> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool tooLong_ = false;
  bool unterminated_ = false;
  int readErrno_ = 0;
  int64_t lineNo_ = 0;
  int64_t readTotal_ = 0;
};

// Thrown inside the reader only; never leave this file.
struct TDamage {
  int64_t line;
  const char* key;              // message key of the reason
  const char* field = nullptr;  // message key of the field it names, if any
  std::string value;            // the number it names, if any
};
struct TLegacyFile {};
// Thrown when the reader was asked to stop.
struct TStopped {};
// Thrown when a file without this program's block (one of the Windows program) had
// texts taken as escaped: it is read again with every text as it stands.
struct TForeignFile {};

class TCatalogueReader {
 public:
  TCatalogueReader(TLineReader& in, const TCodePage& ansi, int64_t fileSize, bool legacy,
                   bool escapes, const StopToken* stop)
      : in_(in), ansi_(ansi), fileSize_(fileSize), legacy_(legacy), escapes_(escapes),
        stop_(stop), budget_(kMemoryFloor + kMemoryPerFileByte * std::max<int64_t>(fileSize, 0)) {}

  // Ends the reading when it was asked to stop; looked at every few thousand entries.
  void CheckStop() {
    if (stop_ && stop_->StopRequested()) throw TStopped{};
  }

  // The memory a catalogue may take while it is read: a catalogue made by a scan takes
  // two to three times its file's size; a file made to take much more (millions of empty
  // description lines, each a text object of its own) is refused as damaged before it
  // exhausts the machine.
  static constexpr int64_t kMemoryFloor = int64_t(64) << 20;
  static constexpr int64_t kMemoryPerFileByte = 6;

  // Counts bytes of memory the catalogue takes; damage when over the budget.
  void Charge(size_t bytes) {
    charged_ += static_cast<int64_t>(bytes);
    if (charged_ > budget_) throw TDamage{in_.LineNumber(), "SCatalogueTooBig"};
  }
  // The heap a text takes beyond its object (none for texts held inside it).
  static size_t TextHeap(size_t length) { return length < 16 ? 0 : length + 1 + kBlockOverhead; }
  // What the allocator adds to every block.
  static constexpr size_t kBlockOverhead = 16;
  // The fewest bytes an entry takes in a file: thirteen lines of at least a line break.
  static constexpr int64_t kMinEntryBytes = 13;
  // A text held in a list of texts; twice its object for the list's spare room.
  void ChargeListedText(const std::string& text) {
    Charge(2 * sizeof(std::string) + TextHeap(text.size()));
  }

  std::string_view Line(const char* what) {
    std::string_view line;
    if (!in_.Next(line)) {
      if (in_.ReadError()) throw TDamage{in_.LineNumber() + 1, "SCatalogueUnreadable"};
      // A value cut short by the end of the file is the same damage as a missing one.
      if (in_.LineTooLong()) throw TDamage{in_.LineNumber() + 1, "SCatalogueLineTooLong"};
      throw TDamage{in_.LineNumber() + 1, "SCatalogueEndsEarly", what};
    }
    return line;
  }

  std::string Text(const char* what) {
    std::string scratch;
    return std::string(TextView(what, scratch));
  }

  // The line's text without a copy when it needs no decoding (valid until the next
  // line is read); else decoded into scratch. A file is in UTF-8 or, written by the
  // Windows program, in its legacy code page as a whole: the first line that is no
  // UTF-8 makes it a legacy file, and when an earlier line was taken as UTF-8 the
  // file is read again from the start (TLegacyFile). A line that begins with ESC is an
  // escaped text while escapes are on (files of this program); else it is a text like any.
  std::string_view TextView(const char* what, std::string& scratch) {
    std::string_view line = Line(what);
    if (escapes_ && !line.empty() && line[0] == kEscape) {
      sawEscape_ = true;
      scratch = CatalogueTextOf(line, ansi_);
      return scratch;
    }
    if (PlainAscii(line, false)) return line;
    if (!legacy_) {
      if (IsValidUtf8(line)) {
        sawUtf8_ = true;
        return line;
      }
      if (sawUtf8_) throw TLegacyFile{};
      legacy_ = true;
    }
    scratch = ansi_.Decode(line);
    return scratch;
  }

  // At most n characters of the line's text; the rest is skipped.
  std::string ShortText(const char* what, size_t n) {
    std::string t = Text(what);
    t.resize(Utf8PrefixBytes(t, n));
    return t;
  }

  bool Bool(const char* what) { return Line(what) == "TRUE"; }

  // A decimal number after optional blanks, in [lo, hi]; blanks may follow it.
  int64_t Number(const char* what, int64_t lo, int64_t hi) {
    std::string_view line = Line(what);
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    int64_t v = 0;
    auto r = std::from_chars(line.data() + i, line.data() + line.size(), v);
    bool ok = r.ec == std::errc() && r.ptr != line.data() + i;
    for (const char* p = r.ptr; ok && p < line.data() + line.size(); ++p)
      if (*p != ' ' && *p != '\t') ok = false;
    if (!ok) {
      if (r.ec == std::errc::result_out_of_range)
        throw TDamage{in_.LineNumber(), "SCatalogueOutOfRange", what};
      throw TDamage{in_.LineNumber(), "SCatalogueNoNumber", what};
    }
    if (v < lo || v > hi)
      throw TDamage{in_.LineNumber(), "SCatalogueValueOutOfRange", what, std::to_string(v)};
    return v;
  }

  // A count of items that each take at least one line of two bytes: more than the file
  // can hold is damage, and nothing is reserved for a count before its items are read.
  int64_t Count(const char* what, int64_t lo) {
    return Number(what, lo, std::max<int64_t>(lo, fileSize_ / 2));
  }

  void Entry(TEObj& e, TEObj* own, std::string& ownPath) {
    std::string& full = full_;
    full.assign(TextView("SFieldPath", scratch_));
    CheckPath(full);
    Charge(sizeof(TEObj) + kBlockOverhead + 2 * sizeof(uintptr_t) + TextHeap(full.size()));
    e.Level = static_cast<int32_t>(Number("SFieldLevel", INT32_MIN, INT32_MAX));
    e.Size = Number("SFieldSize", INT64_MIN, INT64_MAX);
    e.Attributes = static_cast<uint32_t>(Number("SFieldAttributes", INT32_MIN, UINT32_MAX));
    e.IsDirectory = Bool("SFieldDirectoryFlag");
    e.Kind = KindFromNumber(static_cast<int32_t>(Number("SFieldKind", INT32_MIN, INT32_MAX)));
    e.Date = static_cast<int32_t>(Number("SFieldDate", INT32_MIN, UINT32_MAX));
    e.IconIndex = static_cast<int32_t>(Number("SFieldIconIndex", INT32_MIN, INT32_MAX));
    e.InfoSource = TextView("SFieldInformationSource", scratch_);
    int64_t d = Count("SFieldNumberOfDescriptionLines", 0);
    for (int64_t i = 0; i < d; ++i) {
      e.DescriptionLines.push_back(Text("SFieldDescriptionLine"));
      ChargeListedText(e.DescriptionLines.back());
    }
    int64_t k = Count("SFieldNumberOfLinks", 0);
    if (k > 0) {
      std::vector<std::string> links;
      for (int64_t i = 0; i < k; ++i) {
        links.push_back(Text("SFieldLink"));
        ChargeListedText(links.back());
      }
      e.Links = std::move(links);
    }
    if (Bool("SFieldPictureFlag")) {
      Charge(sizeof(TImageRec) + kBlockOverhead);
      auto r = std::make_unique<TImageRec>();
      r->ImageType = static_cast<int32_t>(Number("SFieldPictureType", INT32_MIN, INT32_MAX));
      r->Width = static_cast<uint32_t>(Number("SFieldPictureWidth", 0, UINT32_MAX));
      r->Height = static_cast<uint32_t>(Number("SFieldPictureHeight", 0, UINT32_MAX));
      r->BitsPerPixel = static_cast<uint32_t>(Number("SFieldBitsPerPixel", 0, UINT32_MAX));
      r->TypeText = PictureTypeTextOf(r->ImageType, full);
      pictures_.push_back(r.get());
      e.ImageInfo = std::move(r);
    }
    if (Bool("SFieldMP3Flag")) {
      Charge(sizeof(TMPEGData) + kBlockOverhead);
      auto m = std::make_unique<TMPEGData>();
      m->Duration = static_cast<uint16_t>(Number("SFieldMP3Duration", 0, 65535));
      m->Version = Text("SFieldMP3Version");
      m->Layer = static_cast<uint8_t>(Number("SFieldMP3Layer", 0, 255));
      m->SampleRate = static_cast<int32_t>(Number("SFieldMP3SampleRate", INT32_MIN, INT32_MAX));
      m->BitRate = static_cast<int32_t>(Number("SFieldMP3BitRate", INT32_MIN, INT32_MAX));
      m->Mode = static_cast<uint8_t>(Number("SFieldMP3Mode", 0, 255));
      m->CopyrightFlag = Bool("SFieldMP3CopyrightFlag");
      m->OriginalFlag = Bool("SFieldMP3OriginalFlag");
      m->Title = ShortText("SFieldMP3Title", 30);
      m->Artist = ShortText("SFieldMP3Artist", 30);
      m->Album = ShortText("SFieldMP3Album", 30);
      m->Year = ShortText("SFieldMP3Year", 4);
      m->Comment = ShortText("SFieldMP3Comment", 30);
      m->Genre = static_cast<uint8_t>(Number("SFieldMP3Genre", 0, 255));
      e.MPEGInfo = std::move(m);
    }
    StorePath(e, own, full, ownPath);
  }

  // Entry 0 keeps its whole path and links with a trailing separator, as after a scan;
  // every other entry whose path is its directory's path, a separator and a name
  // stores only that name, so a loaded catalogue takes no more memory than a scan.
  static void StorePath(TEObj& e, TEObj* own, const std::string& full, std::string& ownPath) {
    if (!own) {
      char sep = PathSeparatorOf(full);
      if (full.empty() || full.back() == sep)
        e.SetPath(full);
      else
        e.SetPath(full + sep);
      return;
    }
    // ownPath holds own's FullPath.
    char sep = PathSeparatorOf(ownPath);
    size_t prefix = ownPath.size() + (ownPath.empty() || ownPath.back() != sep ? 1 : 0);
    if (full.size() > prefix && full.compare(0, ownPath.size(), ownPath) == 0 &&
        full[prefix - 1] == sep && full.find(sep, prefix) == std::string::npos &&
        (sep != '\\' || e.IsDirectory || full.find(':', prefix) == std::string::npos)) {
      e.SetNameInParent(std::string_view(full).substr(prefix));
    } else {
      e.SetPath(full);
    }
  }

  // A path names files and folders: no name on any system holds a NUL character, and
  // one would end the path early wherever it is handed to the system.
  void CheckPath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos)
      throw TDamage{in_.LineNumber(), "SCataloguePathHasNul"};
  }

  // Memory of a node of the tree and its caption.
  void ChargeNode(size_t captionLength) {
    Charge(sizeof(DirNode) + kBlockOverhead + 2 * sizeof(void*) + TextHeap(captionLength));
  }

  // Reads one list: its own entry first, handed to open(own, expected), which opens the
  // folder's list (the tree builder decides where it belongs) and returns its builder;
  // then the other entries into it.
  template <class Open>
  void List(const Open& open) {
    const int64_t m = Count("SFieldNumberOfEntries", 1);
    Charge(sizeof(TEObjList) + kBlockOverhead);
    auto first = std::make_unique<TEObj>();
    std::string ownPath;
    Entry(*first, nullptr, ownPath);
    // Room for the entries the count gives, but never more than the rest of the file
    // can hold (each entry takes at least kMinEntryBytes), so a made-up count cannot
    // make the reader reserve memory for entries that do not follow.
    const int64_t fit = std::max<int64_t>(0, fileSize_ - in_.Offset()) / kMinEntryBytes;
    TListBuilder list = open(std::move(first), static_cast<size_t>(std::min(m - 1, fit)));
    TEObj* own = &list.Own();
    own->FullPathInto(ownPath);
    for (int64_t i = 1; i < m; ++i) {
      if ((i & 4095) == 4095) CheckStop();
      auto e = std::make_unique<TEObj>();
      e->ParentEntry = own;
      Entry(*e, own, ownPath);
      list.Add(std::move(e));
    }
  }

  // The block after the last list when the file has one (see kExtraMarker): true when
  // the file carries it, that is, when this program wrote it. A block cut short is
  // damage like any early end. A section of the pictures that does not fit the records
  // read (a file changed by hand) is skipped like an unknown one: those pictures keep
  // what the lists give.
  bool Extra() {
    std::string_view line;
    if (!in_.Next(line) || line != kExtraMarker) return false;
    Line("SFieldProducer");
    for (;;) {
      std::string_view name = Line("SFieldBlockSection");
      if (name == kExtraEnd) break;
      const bool pictures = name == kPicturesSection;
      const int64_t c = Count("SFieldBlockLineCount", 0);
      if (pictures && c == kLinesPerPicture * static_cast<int64_t>(pictures_.size())) {
        for (TImageRec* rec : pictures_) {
          rec->Palette = Bool("SFieldBlockLine");
          rec->Grey = Bool("SFieldBlockLine");
          rec->TypeText = Text("SFieldBlockLine");
          Charge(TextHeap(rec->TypeText.size()));
        }
      } else {
        for (int64_t i = 0; i < c; ++i) Line("SFieldBlockLine");
      }
    }
    return true;
  }

  /// Whether a text was taken as escaped (escapes on and a line began with ESC).
  bool SawEscape() const { return sawEscape_; }

 private:
  TLineReader& in_;
  const TCodePage& ansi_;
  int64_t fileSize_;
  bool legacy_;          // texts that are not ASCII come from the legacy code page
  bool escapes_;         // a line that begins with ESC is an escaped text
  const StopToken* stop_;
  bool sawEscape_ = false;
  std::vector<TImageRec*> pictures_;  // picture records in the order of the file
  bool sawUtf8_ = false;  // a text that is not ASCII was taken as UTF-8
  int64_t budget_;        // bytes of memory the catalogue may take
  int64_t charged_ = 0;   // bytes of memory it takes so far
  std::string full_, scratch_;  // reused for every entry
};

// Adds a node without a list for every directory entry of node's list that has no child
// node (a directory below the search depth), as a scan makes them.
void AddUnlistedChildren(DirNode& node) {
  std::unordered_set<std::string_view> captions;
  for (const auto& c : node.Children) captions.insert(c->Caption);
  const TEObjList& list = *node.Entries;
  bool added = false;
  std::string scratch;
  for (size_t i = 1; i < list.Count(); ++i) {
    const TEObj& e = *list[i];
    if (!e.IsDirectory) continue;
    std::string_view name = e.NameView(scratch);
    if (name.empty() || captions.count(name)) continue;
    DirNode* child = node.AddChild(std::string(name));
    captions.insert(child->Caption);
    added = true;
  }
  if (added) {
    std::stable_sort(node.Children.begin(), node.Children.end(), [](const auto& x, const auto& y) {
      return CompareNames(x->Caption, y->Caption) < 0;
    });
  }
}

// The reason of p in the language of messages: the field's name, then the value.
std::string DamageReason(const TCatalogueProblem& p, const MessageTable& messages) {
  if (p.FieldKey.empty()) return messages.Format(p.ReasonKey, p.Value);
  return messages.Format(p.ReasonKey, {messages.Get(p.FieldKey), p.Value});
}

// Marks problem as damage d (as message keys, and in English for logs and tests).
void SetDamage(TCatalogueProblem& problem, const TDamage& d) {
  problem.What = TCatalogueProblem::kDamaged;
  problem.Line = d.line;
  problem.ReasonKey = d.key;
  problem.FieldKey = d.field ? d.field : "";
  problem.Value = d.value;
  static const MessageTable english;
  problem.Reason = DamageReason(problem, english);
}

// Reads the file open as fd from its start into cat; false with problem set when it is
// no catalogue or damaged. Throws TLegacyFile when it must be read again in the legacy
// code page, TForeignFile when it must be read again without escapes. foreign tells
// whether another program wrote the file.
bool ParseCatalogue(int fd, const TCodePage& ansi, int64_t fileSize, bool legacy, bool escapes,
                    Catalogue& cat, bool& foreign, TCatalogueProblem& problem,
                    const StopToken* stop) {
  TLineReader in(fd);
  std::string_view l1, l2;
  bool have1 = in.Next(l1);
  std::string first(have1 ? l1 : std::string_view());
  bool have2 = have1 && in.Next(l2);
  if (in.ReadError()) {
    problem.What = TCatalogueProblem::kAccess;
    problem.Errno = in.ReadErrno();
    return false;
  }
  if (!(first == "FDX" || (have2 && l2 == "9"))) {
    problem.What = TCatalogueProblem::kNotCatalogue;
    return false;
  }

  try {
    if (!have2)
      throw in.LineTooLong() ? TDamage{2, "SCatalogueLineTooLong"}
                             : TDamage{2, "SCatalogueEndsEarly", "SFieldFormatVersion"};
    TCatalogueReader r(in, ansi, fileSize, legacy, escapes, stop);
    cat.StartPath = r.Text("SFieldStartPath");
    r.CheckPath(cat.StartPath);
    cat.Headline = r.Text("SFieldHeadline");
    cat.SetName = r.Text("SFieldOptionSetName");
    const int64_t n = r.Count("SFieldNumberOfDirectoryLists", 1);
    cat.Separator = PathSeparatorOf(cat.StartPath);
    cat.Root = std::make_unique<DirNode>();
    cat.Root->IconIndex = kIconFolder;
    // Levels are depths in the tree: every list below the start directory's has its
    // parent's level and one (the start directory has 1 after a scan; files made
    // elsewhere may count from another number). The pages compare levels, so a level
    // the tree does not bear out is damage.
    // The builder's open folders are those a following list may hang below: the most
    // recent folder of a smaller level is always open (a folder is closed only for a
    // later one of no greater level). levels[i] is the level of open folder i.
    TTreeBuilder tree(*cat.Root);
    std::vector<int32_t> levels;
    for (int64_t k = 1; k <= n; ++k) {
      if (k > 1) r.CheckStop();
      const int64_t firstLine = in.LineNumber() + 1;
      r.List([&](std::unique_ptr<TEObj> own, size_t expected) {
        const int32_t level = own->Level;
        if (k > 1) {
          while (!levels.empty() && levels.back() >= level) {
            tree.CloseFolder();
            levels.pop_back();
          }
          if (levels.empty())
            throw TDamage{firstLine + 2, "SCatalogueLevelWithoutParent", nullptr,
                          std::to_string(level)};
          if (level != levels.back() + 1)
            throw TDamage{firstLine + 2, "SCatalogueWrongLevel", nullptr,
                          std::to_string(int64_t(levels.back()) + 1)};
          r.ChargeNode(own->GetName().size());
        }
        TListBuilder list = tree.OpenFolder(std::move(own), expected);
        list.List().SortedBy = 0;
        tree.Node().IconIndex = kIconFolder;
        levels.push_back(level);
        if (levels.size() > kMaxNesting)
          throw TDamage{firstLine + 2, "SCatalogueNestedTooDeeply", nullptr,
                        std::to_string(kMaxNesting)};
        return list;
      });
    }
    cat.Root->Caption = cat.StartPath;
    // The block of this program after the last list. A file without it comes from this
    // program before it wrote the block when its start path is a Linux path, which the
    // Windows program never writes; any other file comes from the Windows program (or
    // another writer of the bare format), whose texts are never escaped.
    const bool own = r.Extra();
    if (in.ReadError()) throw TDamage{in.LineNumber() + 1, "SCatalogueUnreadable"};
    foreign = !own && cat.Separator != '/';
    if (foreign && r.SawEscape()) throw TForeignFile{};
  } catch (const TDamage& d) {
    SetDamage(problem, d);
    return false;
  } catch (const TStopped&) {
    problem.What = TCatalogueProblem::kStopped;
    return false;
  } catch (const std::bad_alloc&) {
    SetDamage(problem, TDamage{in.LineNumber(), "SCatalogueTooBig"});
    return false;
  }

  return true;
}

std::string DamageDetail(const std::string& path, const TCatalogueProblem& p,
                         const MessageTable& messages) {
  return messages.Format("SCatalogueDamageAt", {path, std::to_string(p.Line), DamageReason(p, messages)});
}

}  // namespace


void AppendCatalogueText(std::string& out, std::string_view text) {
  if (!NeedsEscape(text)) {
    out.append(text);
    return;
  }
  out += kEscape;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u >= 0x80) {
      size_t n = Utf8CharLength(text, i);
      if (n > 0) {
        out.append(text.substr(i, n));
        i += n - 1;
      } else {
        AppendHexByte(out, u);
      }
    } else if (u == '%' || u == '\r' || u == '\n' || u == static_cast<unsigned char>(kEscape)) {
      AppendHexByte(out, u);
    } else {
      out += static_cast<char>(u);
    }
  }
}

std::string CatalogueTextOf(std::string_view line, const TCodePage& ansi) {
  if (!line.empty() && line[0] == kEscape) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    std::string out;
    out.reserve(line.size());
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size() && hex(line[i + 1]) >= 0 && hex(line[i + 2]) >= 0) {
        out += static_cast<char>(hex(line[i + 1]) * 16 + hex(line[i + 2]));
        i += 2;
      } else {
        out += line[i];
      }
    }
    return out;
  }
  if (PlainAscii(line, false) || IsValidUtf8(line)) return std::string(line);
  return ansi.Decode(line);
}

bool WriteCatalogueFile(const Catalogue& cat, const std::string& path, const StopToken* stop) {
  if (cat.Empty()) {
    errno = ENODATA;
    return false;
  }
  RemoveStaleTemporariesOf(path);
  TAtomicOutput file(path);
  if (!file.Create()) return false;
  std::string& out = file.Buffer();
  AppendLine(out, "FDX");
  AppendLine(out, "9");
  AppendTextLine(out, cat.StartPath);
  AppendTextLine(out, cat.Headline);
  AppendTextLine(out, cat.SetName);
  int64_t lists = 0;
  cat.Root->ForEachPreOrder([&](DirNode& n) { lists += HasList(n) ? 1 : 0; });
  AppendNumber(out, lists);
  std::string scratch;
  std::vector<const TImageRec*> pictures;
  bool ok = true;
  cat.Root->ForEachPreOrder([&](DirNode& n) {
    if (!ok || !HasList(n)) return;
    const TEObjList& list = *n.Entries;
    TListPrefix prefix;
    prefix.own = list[0];
    prefix.own->FullPathInto(prefix.text);
    const char sep = PathSeparatorOf(prefix.text);
    if (prefix.text.empty() || prefix.text.back() != sep) prefix.text += sep;
    prefix.plain = !NeedsEscape(prefix.text);
    AppendNumber(out, list.Count());
    for (size_t i = 0; i < list.Count() && ok; ++i) {
      AppendEntry(out, *list[i], prefix, scratch, pictures);
      ok = file.Written();
    }
    // Checked once per list: a stop ends the save within one folder's entries.
    if (ok && stop && stop->StopRequested()) {
      ok = false;
      errno = ECANCELED;
    }
  });
  if (ok && stop && stop->StopRequested()) {
    ok = false;
    errno = ECANCELED;
  }
  if (ok) {
    AppendExtra(out, pictures);
    ok = file.Written();
  }
  // Not committed, the temporary file goes with `file` and the old file stays.
  return ok && file.Commit(/*durable=*/true);
}

bool ReadCatalogueFile(const std::string& path, const TCodePage& ansi, int sizeFormat,
                       Catalogue& out, TCatalogueProblem& problem, const StopToken* stop) {
  problem = TCatalogueProblem{};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem.What = TCatalogueProblem::kAccess;
    problem.Errno = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  Catalogue cat;
  bool legacy = false, escapes = true, foreign = false, again = false;
  for (;;) {
    if (again && ::lseek(fd, 0, SEEK_SET) != 0) {
      problem.What = TCatalogueProblem::kAccess;
      problem.Errno = errno;
      return false;
    }
    try {
      if (!ParseCatalogue(fd, ansi, st.st_size, legacy, escapes, cat, foreign, problem, stop))
        return false;
      break;
    } catch (const TLegacyFile&) {
      legacy = true;
    } catch (const TForeignFile&) {
      escapes = false;
    }
    cat = Catalogue{};
    again = true;
  }

  // What the file does not hold: totals, and for another program's file the icons.
  int64_t total = 0;
  std::string scratch;
  cat.Root->ForEachPreOrder([&](DirNode& node) {
    if (!node.Entries) return;
    TEObjList& list = *node.Entries;
    for (size_t i = 0; i < list.Count(); ++i) {
      TEObj& e = *list.At(i);
      // Icon numbers of another program are its own (the Windows program's are
      // positions in the desktop's icon list): the entry gets the icon a scan gives it.
      if (foreign)
        e.IconIndex = e.IsDirectory ? kIconFolder : IconIndexForName(e.NameView(scratch), false);
      if (i > 0 && !e.IsDirectory) {
        ++cat.Totals.Files;
        // Sizes come from the file: held at the limits rather than overflowing.
        cat.Totals.BytesFound = SaturatingAdd(cat.Totals.BytesFound, e.Size);
      }
    }
    ++cat.Totals.Directories;
    total += static_cast<int64_t>(list.Count());
  });
  cat.Root->ForEachPreOrder([&](DirNode& node) {
    if (node.Entries) AddUnlistedChildren(node);
  });
  cat.EntryTotal = total;
  const std::string& sp = cat.StartPath;
  cat.Caption = std::string(kProgramName) + " [" + sp +
                (!sp.empty() && sp.back() == cat.Separator ? "" : std::string(1, cat.Separator)) +
                " (" + cat.Root->Entries->At(0)->GetSizeText(sizeFormat) + ")]";
  out = std::move(cat);
  return true;
}

bool SaveAll(Catalogue& cat, const std::string& path, const std::string& header,
             const std::string& setName, const MessageTable& messages, ErrorLog& log,
             const StopToken* stop) {
  cat.Headline = header;
  cat.SetName = setName;
  if (!WriteCatalogueFile(cat, path, stop)) {
    if (!(stop && stop->StopRequested())) log.Report(messages, "SFileAccessError", path);
    return false;
  }
  return true;
}

TLoadResult LoadAll(const std::string& path, Catalogue& current, const TLoadContext& ctx) {
  TCodePage ansi(ctx.sets.General.ANSICodePage);
  Catalogue loaded;
  TCatalogueProblem problem;
  if (!ReadCatalogueFile(path, ansi, ctx.sets.General.SizeFormat, loaded, problem, ctx.stop)) {
    switch (problem.What) {
      case TCatalogueProblem::kStopped:
        return TLoadResult::Stopped;
      case TCatalogueProblem::kAccess:
        ctx.log.Report(ctx.messages, "SFileAccessError", path);
        return TLoadResult::AccessError;
      case TCatalogueProblem::kNotCatalogue:
        ctx.box.WriteErrorLog(ctx.messages.Get("SInvalidFileFormat"));
        return TLoadResult::NotCatalogue;
      default:
        ctx.box.Report(ctx.messages, "SCatalogueDamaged", DamageDetail(path, problem, ctx.messages));
        return TLoadResult::Damaged;
    }
  }
  current = std::move(loaded);
  // The set named in the file when there is one of exactly that name; else the
  // current set stays. Either way the set is loaded and the headline kept.
  if (!ctx.sets.ChooseSet(current.SetName)) {
    ctx.sets.UpdateUserMenu();
    ctx.sets.ReadFromIniFile(ctx.sets.CurrentSet());
  }
  ctx.sets.Options.Header = current.Headline;
  return TLoadResult::Loaded;
}

}  // namespace folidex
