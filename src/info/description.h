// Description files (descript.ion, files.bbs, plain description files) and the
// cleaning of description text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_read.h"
#include "platform/file_system.h"
#include "text/code_page.h"
#include "text/text_file.h"

namespace folidex {

struct OptionSet;
class MessageTable;
class ErrorLog;
class TEObj;

/// What the description-file readers and writers need besides their flags: the code
/// pages and where problems are reported. References must outlive every user.
struct TDescriptionContext {
  const TCodePages& codePages;
  ErrorLog& log;
  const MessageTable& messages;
};

/// The largest descript.ion or files.bbs read (they are rewritten whole, so a larger
/// one is refused with a file access error rather than read in part).
inline constexpr size_t kMaxDescriptionFileBytes = size_t(16) << 20;
/// The most lines, and bytes of text, one entry's description keeps (whatever its
/// source): one description file linked into thousands of folders must not multiply
/// into gigabytes of memory and pages.
inline constexpr size_t kMaxDescriptionLines = 1000;
inline constexpr size_t kMaxDescriptionBytes = size_t(64) << 10;

/// The most read of a plain description file (name-based or directory description
/// file). The description keeps at most kMaxDescriptionBytes of text in at most
/// kMaxDescriptionLines lines; every byte read gives at least one byte of text and a
/// line break takes at most two, so this much always holds more than a description
/// keeps: a longer file gives the description it would give if read whole, reported as
/// cut, and a big one linked into many folders costs no more than a small one.
inline constexpr size_t kMaxPlainDescriptionBytes =
    kMaxDescriptionBytes + 2 * (kMaxDescriptionLines + 1) + 4096;

/// Cuts lines to kMaxDescriptionLines and kMaxDescriptionBytes of text (whole lines,
/// and a line longer than what is left is cut at a character boundary). True when it
/// cut something.
bool CapDescription(std::vector<std::string>& lines);

/// Joins a directory path and a file name with exactly one '/' between them.
std::string JoinPath(std::string_view dir, std::string_view name);

/// Reader and writer of one descript.ion file: one line per name, the name (in double
/// quotes when it holds a blank), one blank, the description.
///
/// Lines are kept whole as read (decoded to UTF-8): what follows a Ctrl-D and text past
/// 255 characters are hidden from GetDescription but written back unchanged, so a
/// rewrite never loses data other programs stored there.
class TDescription {
 public:
  explicit TDescription(const TDescriptionContext& ctx);
  /// Releases the object: see Release.
  ~TDescription();
  TDescription(const TDescription&) = delete;
  TDescription& operator=(const TDescription&) = delete;

  /// Opens dirPath's descript.ion (found without regard to case; a new file is named
  /// "descript.ion"). True when the file was read, or, missing and createIfMissing on,
  /// created. A file that exists but cannot be read (a folder, no permission, empty,
  /// larger than kMaxDescriptionFileBytes) is reported as SFileAccessError.
  bool Open(const std::string& dirPath, bool oemConversion, bool hidden, bool createIfMissing);
  /// As Open, for a descript.ion whose full path is already known. With createIfMissing
  /// on, every failure is reported; with it off, only a file that exists but cannot be
  /// read.
  bool OpenFile(const std::string& fileName, bool oemConversion, bool hidden,
                bool createIfMissing);
  /// As OpenFile, reading the file through dirFd, an open descriptor of its directory
  /// (-1: through fileName). Writing back goes by fileName.
  bool OpenFile(const std::string& fileName, bool oemConversion, bool hidden,
                bool createIfMissing, int dirFd);
  /// The description of a bare file name (case-sensitive; quoted when it has a blank),
  /// cut at a Ctrl-D and to 255 characters; empty when the name has no line.
  std::string GetDescription(std::string_view name) const;
  /// Replaces the first line of that name in place, or appends one. A name holding a
  /// line break cannot be written and is ignored.
  void SetDescription(std::string_view name, std::string_view text);
  /// Writes the file back atomically when modified (an error is reported as
  /// SFileAccessError and the old file stays), then sets its attributes. Returns false
  /// when a write failed. Called by the destructor when not called before.
  bool Release();

  /// Whether Open read or created the file, so that it has lines to look up and edit.
  bool HasLines() const { return hasLines_; }
  /// The file's lines (decoded, without line ends); empty when it has none.
  const std::vector<std::string_view>& Lines() const { return lines_; }
  /// The first bytes of the file as OpenFile read it (at most kHeadBytes of them), so
  /// that its signature can be looked at without reading it again; false when OpenFile
  /// read no lines from a file.
  static constexpr size_t kHeadBytes = 64;
  bool ReadHead(std::string_view& head) const {
    head = std::string_view(head_, headLen_);
    return headRead_;
  }

  bool Modified = false;
  bool OEMConversion = false;
  bool Hidden = false;
  std::string FileName;
  /// Encoding the file was read in and is written back in.
  TTextEncoding Encoding = TTextEncoding::Utf8;

 private:
  struct IndexSlot {
    uint32_t hash = 0;
    uint32_t keySize = 0;  // the key is the first keySize bytes of the line
    uint32_t line = 0;     // line number + 1; 0 marks a free slot
  };
  long FindLine(std::string_view quotedName) const;
  void BuildIndex() const;
  void ClearLines();
  TDescriptionContext ctx_;  // a copy: it only holds references
  bool released_ = false;
  bool createdEmpty_ = false;  // Open created the (empty) file
  bool hasLines_ = false;
  uint64_t device_ = 0;
  char head_[kHeadBytes] = {};
  size_t headLen_ = 0;
  bool headRead_ = false;
  // A scan opens one file per folder and only reads it: the lines are views into the
  // text as read, with no copy of their own. Lines set later live in edits_ (a deque,
  // so that their text never moves).
  std::string text_;
  std::deque<std::string> edits_;
  std::vector<std::string_view> lines_;
  // Lookup index: an open-addressing table of every prefix a quoted name can be,
  // holding the first line of each; built on the first lookup in a file of more than
  // a few lines.
  mutable std::vector<IndexSlot> index_;
  mutable bool indexed_ = false;
};

/// Reader and writer of one files.bbs file: an entry line (the lower-case name padded
/// to 13 characters, then the first description line) and continuation lines that
/// begin with a blank (13 blanks, then the text).
///
/// Names of 13 characters or more are followed by one blank, and the description then
/// starts after that blank, so long names read back whole; names with blanks are
/// written in double quotes.
///
/// A rewrite changes only the entries that were set: every other line is written back
/// byte for byte as read, with its own line end and in its own encoding. A file that
/// holds an LF has its lines ended by LF or CR LF (a lone CR is part of a line's text);
/// a file without an LF by CR. New lines get the line end most of the file's lines have
/// (CR LF on a tie and for a new file), and are encoded as the file is.
class TFilesBBS {
 public:
  explicit TFilesBBS(const TDescriptionContext& ctx);
  ~TFilesBBS();
  TFilesBBS(const TFilesBBS&) = delete;
  TFilesBBS& operator=(const TFilesBBS&) = delete;

  /// Opens dirPath's files.bbs (found without regard to case). True when it was read
  /// or does not exist (no lines); false, without a report, when it cannot be read,
  /// also when a symbolic link stands at its name (a rewrite would replace the link by
  /// a file, and the file it points to is on the user's media, not ours to write).
  bool Open(const std::string& dirPath, bool oemConversion, bool hidden);
  /// As Open, for a files.bbs whose full path is already known.
  bool OpenFile(const std::string& fileName, bool oemConversion, bool hidden);
  /// Clears `lines`, fills it with the description of name (ASCII case ignored) and
  /// returns true when the name has an entry. A lone CR inside a line reads as a blank.
  bool GetDescription(std::string_view name, std::vector<std::string>& lines) const;
  /// Removes the name's entry with its continuation lines and appends a new entry made
  /// from lines at the end. An empty name, or one holding a line break, does nothing.
  /// False, with nothing changed, when the text holds a character the file's encoding
  /// (its code page) cannot hold.
  bool SetDescription(std::string_view name, const std::vector<std::string>& lines);
  /// As TDescription::Release.
  bool Release();
  /// Forgets every change made since Open: Release then writes nothing.
  void Discard() { Modified = false; }

  /// The lines in file order (decoded, without line ends), removed entries left out.
  std::vector<std::string_view> Lines() const;

  bool Modified = false;
  bool OEMConversion = false;
  bool Hidden = false;
  std::string FileName;
  TTextEncoding Encoding = TTextEncoding::Utf8;

 private:
  // A line's text and bytes are views: of raw_ for a line read (its decoded text in
  // store_ unless the file is UTF-8), of store_ for a line added (its encoded bytes
  // there too unless the file is UTF-8). No line owns a string of its own.
  struct TLine {
    size_t rawBegin = 0;     // the bytes, without the line end
    size_t textBegin = 0;    // the decoded text, where it is not the bytes
    uint32_t rawSize = 0;
    uint32_t textSize = 0;
    mutable uint32_t slot = 0;  // an entry line: its name's slot in the index when it was
                             // entered (a hint for prefetching; the index may have grown)
    uint8_t breakSize = 0;   // a line read: the bytes of its line end that follow it
    bool added = false;      // set by SetDescription: its bytes are in store_
    bool removed = false;
  };
  // One name in the lookup index: the entry lines of that name, oldest first (the first
  // live one, the last one, and through nextSame_ the ones between), and a line whose
  // name is the key (it may since have been removed: its text stays).
  struct TSlot {
    uint32_t hash = 0;
    uint32_t keySize = 0;
    size_t keyLine = static_cast<size_t>(-1);  // none: a free slot
    size_t first = static_cast<size_t>(-1);
    size_t last = static_cast<size_t>(-1);
  };
  // A line's text: in raw_ for a line read from a UTF-8 file, else in store_.
  std::string_view Text(const TLine& l) const {
    if (!l.added && utf8Read_) return std::string_view(raw_).substr(l.rawBegin, l.rawSize);
    return std::string_view(store_).substr(l.textBegin, l.textSize);
  }
  bool Utf8File() const {
    return Encoding == TTextEncoding::Utf8 || Encoding == TTextEncoding::Utf8Bom;
  }
  // An added line's bytes: in a UTF-8 file its text, else its encoding in store_.
  std::string_view Bytes(const TLine& l) const {
    if (Utf8File()) return Text(l);
    return std::string_view(store_).substr(l.rawBegin, l.rawSize);
  }
  long FindEntry(std::string_view lowerName) const;
  void BuildIndex() const;
  TSlot& Slot(std::string_view lowerName, uint32_t hash) const;
  void GrowIndex() const;
  void Clear();
  TDescriptionContext ctx_;  // a copy: it only holds references
  bool released_ = false;
  bool opened_ = false;  // Open succeeded: only then may Release write the file
  uint64_t device_ = 0;
  std::string raw_;          // the file as read
  bool utf8Read_ = false;    // raw_ is UTF-8: lines read keep no copy of their text
  std::string store_;        // the texts and bytes that are not in raw_
  size_t bodyBegin_ = 0;     // after a byte-order mark
  std::string newBreak_ = "\r\n";
  std::vector<TLine> lines_;
  size_t liveLines_ = 0;
  // Lookup index: an open-addressing table of the lower-case names, at most half full.
  mutable std::vector<TSlot> index_;
  mutable size_t indexUsed_ = 0;
  mutable std::vector<size_t> nextSame_;  // per line: the next entry line of its name
  mutable bool indexed_ = false;
};

/// Reads a plain description file whole (at most kMaxPlainDescriptionBytes) as lines,
/// decoded once (OEM code page when oemConversion is on). False when it cannot be read.
bool ReadDescriptionFile(const std::string& path, bool oemConversion, const TCodePages& pages,
                         std::vector<std::string>& lines);

/// True when name equals one of list without regard to the case of ASCII letters.
bool IsInList(std::string_view name, const std::vector<std::string>& list);

/// One description line cleaned by the options (trim, ReplaceANSI, DeleteANSI, Remove
/// Blank Lines, RemoveNoLetterLines). Works on characters, not bytes.
std::string CleanDescriptionLine(std::string_view line, const OptionSet& options);
/// Cleans every line; with Remove Blank Lines on, empty lines are then removed.
void CleanDescription(std::vector<std::string>& lines, const OptionSet& options);

/// What SaveDescription needs from its caller.
struct TSaveDescriptionContext {
  const TDescriptionContext& files;
  /// The private temporary folder (for the ZIP row).
  std::string tempFolder;
  /// Asks a yes-or-no question (the message text); true means yes.
  std::function<bool(const std::string& question)> confirm;
  /// Adds a file to a ZIP archive under its bare name at level 9, replacing a member of
  /// that name; empty means AddFileToZip. A failure is reported as SFileAccessError
  /// with the archive's path.
  std::function<bool(const std::string& archivePath, const std::string& filePath)> addToZip;
};

/// Writes an entry's edited description back to where it came from (HTML pages: not at
/// all; ZIP archives: a file_id.diz member; descript.ion for its lines and pictures;
/// files.bbs for other files; file_id.diz inside a directory). Returns false when
/// nothing was written because of an error or a "no"; *error (when given) then
/// receives the text to show for an error that must be shown to the user.
bool SaveDescription(TEObj& entry, const std::vector<std::string>& lines, bool oemConversion,
                     bool hidden, const TSaveDescriptionContext& ctx, std::string* error = nullptr);

}  // namespace folidex
