// The files.bbs reader and writer.
#include "info/description.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <sys/stat.h>

#include "core/entry_kind.h"
#include "info/description_files.h"
#include "platform/atomic_file.h"
#include "text/text.h"

namespace folidex {

using namespace description_files;

TFilesBBS::TFilesBBS(const TDescriptionContext& ctx) : ctx_(ctx) {}

TFilesBBS::~TFilesBBS() { Release(); }

bool TFilesBBS::Open(const std::string& dirPath, bool oemConversion, bool hidden) {
  std::string actual = FindNameNoCase(dirPath, kFilesBbsName);
  return OpenFile(JoinPath(dirPath, actual.empty() ? kFilesBbsName : actual), oemConversion,
                  hidden);
}

void TFilesBBS::Clear() {
  raw_.clear();
  utf8Read_ = false;
  bodyBegin_ = 0;
  newBreak_ = "\r\n";
  lines_.clear();
  liveLines_ = 0;
  index_.clear();
  nextSame_.clear();
  indexed_ = false;
}

bool TFilesBBS::OpenFile(const std::string& fileName, bool oemConversion, bool hidden) {
  OEMConversion = oemConversion;
  Hidden = hidden;
  Modified = false;
  released_ = false;
  Clear();
  opened_ = false;
  FileName = fileName;
  Encoding = oemConversion ? TTextEncoding::Oem : TTextEncoding::Utf8;
  TReadInfo info;
  bool read = ReadFilePrefix(FileName, kMaxDescriptionFileBytes, raw_, &info);
  device_ = info.device;
  if (!read) {
    // The reader takes a symbolic link for no file. Something standing at the name is
    // not missing, though: writing there would replace the link by a new file.
    struct stat st;
    opened_ = info.openError == ENOENT && ::lstat(FileName.c_str(), &st) != 0;
    return opened_;
  }
  if (info.truncated) {
    Clear();
    return false;
  }
  Encoding = DetectTextEncoding(raw_, oemConversion);
  if (Encoding == TTextEncoding::Utf8Bom) bodyBegin_ = 3;
  const bool utf8 = Encoding == TTextEncoding::Utf8 || Encoding == TTextEncoding::Utf8Bom;
  utf8Read_ = utf8;
  std::string_view body = std::string_view(raw_).substr(bodyBegin_);
  // A file that uses LF ends its lines there; a CR elsewhere is text, so that a stray
  // one neither splits a description nor comes back as a line end of its own.
  const bool lf = body.find('\n') != std::string_view::npos;
  TLineReader reader(body, lf ? TLineBreaks::kLf : TLineBreaks::kCrLfCrOrLf);
  // Room for every line read and as many again, as an export that describes each entry
  // anew adds them: a big file is not moved line by line while it grows.
  const size_t breaks = static_cast<size_t>(
      std::count(body.begin(), body.end(), lf ? '\n' : '\r'));
  lines_.reserve(2 * (breaks + 1));
  std::string_view line, lineBreak;
  size_t crlf = 0, lfOnly = 0, crOnly = 0;
  while (reader.Next(line, lineBreak)) {
    TLine l;
    l.rawBegin = static_cast<size_t>(line.data() - raw_.data());
    l.rawSize = static_cast<uint32_t>(line.size());
    l.breakSize = static_cast<uint8_t>(lineBreak.size());
    // A UTF-8 line's text is its bytes in raw_ (Text()); only other encodings are decoded.
    if (!utf8) l.text = DecodeText(line, Encoding, ctx_.codePages);
    if (lineBreak == "\r\n")
      ++crlf;
    else if (lineBreak == "\n")
      ++lfOnly;
    else if (lineBreak == "\r")
      ++crOnly;
    lines_.push_back(std::move(l));
  }
  // New lines end as most of the file's lines do (CR LF on a tie, and in a new file).
  if (lfOnly > crlf && lfOnly >= crOnly)
    newBreak_ = "\n";
  else if (crOnly > crlf && crOnly > lfOnly)
    newBreak_ = "\r";
  liveLines_ = lines_.size();
  opened_ = true;
  return true;
}

std::vector<std::string_view> TFilesBBS::Lines() const {
  std::vector<std::string_view> out;
  out.reserve(liveLines_);
  for (const TLine& l : lines_)
    if (!l.removed) out.emplace_back(Text(l));
  return out;
}

namespace {

// The lookup key of an entry line: its name in lower case; false for no entry line.
bool EntryKey(std::string_view line, std::string& key) {
  std::string_view name;
  size_t field;
  if (!BbsEntryName(line, name, field)) return false;
  key = AsciiLower(name);
  return true;
}

constexpr size_t kNone = static_cast<size_t>(-1);

}  // namespace

void TFilesBBS::BuildIndex() const {
  index_.clear();
  index_.reserve(lines_.size());
  nextSame_.assign(lines_.size(), kNone);
  std::string key;
  // From the last line back, so that each name's chain runs in file order.
  for (size_t i = lines_.size(); i-- > 0;) {
    if (lines_[i].removed || !EntryKey(Text(lines_[i]), key)) continue;
    auto [it, added] = index_.try_emplace(key, TChain{i, i});
    if (!added) {
      nextSame_[i] = it->second.first;
      it->second.first = i;
    }
  }
  indexed_ = true;
}

long TFilesBBS::FindEntry(std::string_view lowerName) const {
  if (!indexed_ && lines_.size() < kIndexThreshold) {
    std::string_view name;
    size_t field;
    for (size_t i = 0; i < lines_.size(); ++i)
      if (!lines_[i].removed && BbsEntryName(Text(lines_[i]), name, field) &&
          name.size() == lowerName.size() && EqualsNoCase(name, lowerName))
        return static_cast<long>(i);
    return -1;
  }
  if (!indexed_) BuildIndex();
  auto it = index_.find(std::string(lowerName));
  if (it == index_.end() || it->second.first == kNone) return -1;
  return static_cast<long>(it->second.first);
}

bool TFilesBBS::GetDescription(std::string_view name, std::vector<std::string>& lines) const {
  lines.clear();
  std::string lower = AsciiLower(name);
  long found = FindEntry(lower);
  if (found < 0) return false;
  size_t i = static_cast<size_t>(found);
  std::string_view entryName;
  size_t field = 0;
  BbsEntryName(Text(lines_[i]), entryName, field);
  auto add = [&](std::string_view text) {
    std::string& l = lines.emplace_back(text);
    std::replace(l.begin(), l.end(), '\r', ' ');
  };
  // Column 14 for names up to 12 characters; after the name and its blank for longer.
  size_t skip = std::max(kBbsNameField, field + 1);
  std::string_view first = Text(lines_[i]);
  add(first.substr(CharsToBytes(first, skip)));
  for (++i; i < lines_.size(); ++i) {
    const TLine& l = lines_[i];
    if (l.removed) continue;
    const std::string_view t = Text(l);
    if (t.empty() || t[0] != ' ') break;
    add(t.substr(CharsToBytes(t, kBbsNameField)));
  }
  return true;
}

bool TFilesBBS::SetDescription(std::string_view name, const std::vector<std::string>& lines) {
  if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos) return true;
  std::string lower = AsciiLower(name);

  if (!indexed_ && lines_.size() + std::max<size_t>(lines.size(), 1) >= kIndexThreshold)
    BuildIndex();
  // With the index, one lookup serves both the old entry and the new one, whose name is
  // the same key (each lookup of a big index is a few cache misses).
  TChain* chain = nullptr;
  long found = -1;
  if (indexed_) {
    chain = &index_.try_emplace(lower, TChain{kNone, kNone}).first->second;
    if (chain->first != kNone) found = static_cast<long>(chain->first);
  } else {
    found = FindEntry(lower);
  }
  // The new entry, made and encoded at the end of the lines before anything else
  // changes; taken back when the file's encoding cannot hold it.
  const size_t at = lines_.size();
  std::string entry = QuoteName(lower);
  size_t chars = Utf8Length(entry);
  entry.append(chars < kBbsNameField ? kBbsNameField - chars : 1, ' ');
  if (!lines.empty()) entry += OneLine(lines[0]);
  lines_.emplace_back().text = std::move(entry);
  for (size_t k = 1; k < lines.size(); ++k)
    lines_.emplace_back().text = std::string(kBbsNameField, ' ') + OneLine(lines[k]);
  // A UTF-8 file holds the text itself: its bytes are not copied (Bytes() gives the text).
  const bool utf8 = Encoding == TTextEncoding::Utf8 || Encoding == TTextEncoding::Utf8Bom;
  for (size_t i = at; i < lines_.size(); ++i) {
    TLine& l = lines_[i];
    bool exact = true;
    l.added = true;
    if (utf8) continue;
    l.bytes = EncodeText(l.text, Encoding, ctx_.codePages, &exact);
    if (!exact) {
      lines_.resize(at);
      return false;
    }
  }

  Modified = true;
  if (found >= 0) {
    size_t from = static_cast<size_t>(found);
    lines_[from].removed = true;
    --liveLines_;
    for (size_t to = from + 1; to < at; ++to) {
      TLine& l = lines_[to];
      if (l.removed) continue;
      const std::string_view t = Text(l);
      if (t.empty() || t[0] != ' ') break;
      l.removed = true;
      --liveLines_;
    }
    if (chain) {
      chain->first = nextSame_[from];
      if (chain->first == kNone) chain->last = kNone;
    }
  }
  liveLines_ += lines_.size() - at;
  if (chain) {
    nextSame_.resize(lines_.size(), kNone);
    std::string key;
    if (EntryKey(lines_[at].text, key)) {
      // The new line's name reads back as the name given; the map is looked up again
      // only should quoting ever make it read otherwise.
      TChain& to =
          key == lower ? *chain : index_.try_emplace(key, TChain{kNone, kNone}).first->second;
      if (to.first == kNone)
        to.first = at;
      else
        nextSame_[to.last] = at;
      to.last = at;
    }
  }
  return true;
}

bool TFilesBBS::Release() {
  if (released_) return true;
  released_ = true;
  bool ok = true;
  // A file Open refused (unreadable, a link) is never written, whatever was set.
  if (Modified && opened_) {
    std::string data;
    size_t size = raw_.size();
    for (const TLine& l : lines_)
      if (l.added) size += l.Bytes().size() + newBreak_.size();
    data.reserve(size + newBreak_.size());
    data.append(raw_, 0, bodyBegin_);
    // Lines read are written back as they were, line end and all; a last line without
    // a line end gets one only when something follows it.
    bool open = false;
    for (const TLine& l : lines_) {
      if (l.removed) continue;
      if (open) data += newBreak_;
      if (l.added) {
        data += l.Bytes();
        data += newBreak_;
        open = false;
      } else {
        data.append(raw_, l.rawBegin, size_t(l.rawSize) + l.breakSize);
        open = l.breakSize == 0;
      }
    }
    if (!WriteFileAtomic(FileName, data)) {
      ReportAccess(ctx_, FileName);
      ok = false;
    }
  }
  Clear();
  if (!FileName.empty()) SetDosAttributes(FileName, Hidden, device_);
  return ok;
}

}  // namespace folidex
