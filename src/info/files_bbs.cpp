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
  store_.clear();
  store_.shrink_to_fit();
  bodyBegin_ = 0;
  newBreak_ = "\r\n";
  lines_.clear();
  liveLines_ = 0;
  index_.clear();
  indexUsed_ = 0;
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
    if (!utf8) {
      std::string text = DecodeText(line, Encoding, ctx_.codePages);
      l.textBegin = store_.size();
      l.textSize = static_cast<uint32_t>(text.size());
      store_ += text;
    }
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

// The slot of a lower-case name: its own, or the free slot where it would go.
TFilesBBS::TSlot& TFilesBBS::Slot(std::string_view lowerName, uint32_t hash) const {
  const size_t mask = index_.size() - 1;
  std::string_view name;
  size_t field;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    TSlot& slot = index_[i];
    if (slot.keyLine == kNone) return slot;
    if (slot.hash == hash && slot.keySize == lowerName.size() &&
        BbsEntryName(Text(lines_[slot.keyLine]), name, field) &&
        EqualsNoCase(name, lowerName))
      return slot;
  }
}

// Twice the slots, each name moved to its place in the new table.
void TFilesBBS::GrowIndex() const {
  std::vector<TSlot> old;
  old.swap(index_);
  index_.assign(std::max<size_t>(16, old.size() * 2), TSlot());
  const size_t mask = index_.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.keyLine == kNone) continue;
    size_t i = slot.hash & mask;
    while (index_[i].keyLine != kNone) i = (i + 1) & mask;
    index_[i] = slot;
  }
}

void TFilesBBS::BuildIndex() const {
  size_t slots = 16;
  while (slots < lines_.size() * 2) slots *= 2;
  index_.assign(slots, TSlot());
  indexUsed_ = 0;
  nextSame_.assign(lines_.size(), kNone);
  // The names and their hashes first, in one pass over the lines; then each goes into
  // the table, whose slots are fetched a few names ahead: a big index lies far beyond
  // the caches, and one wait for memory after another would cost most of the time.
  struct TName {
    size_t line;
    uint32_t hash;
  };
  std::vector<TName> names;
  names.reserve(lines_.size());
  std::string key;
  // From the last line back, so that each name's chain runs in file order.
  for (size_t i = lines_.size(); i-- > 0;)
    if (!lines_[i].removed && EntryKey(Text(lines_[i]), key)) names.push_back({i, HashKey(key)});
  constexpr size_t kAhead = 8;
  const size_t mask = slots - 1;
  std::string_view name;
  size_t field;
  for (size_t k = 0; k < names.size(); ++k) {
    if (k + kAhead < names.size()) __builtin_prefetch(&index_[names[k + kAhead].hash & mask]);
    const size_t i = names[k].line;
    BbsEntryName(Text(lines_[i]), name, field);
    TSlot& slot = Slot(name, names[k].hash);
    lines_[i].slot = static_cast<uint32_t>(&slot - index_.data());
    if (slot.keyLine == kNone) {
      slot = {names[k].hash, static_cast<uint32_t>(name.size()), i, i, i};
      ++indexUsed_;
    } else {
      nextSame_[i] = slot.first;
      slot.first = i;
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
  const TSlot& slot = Slot(lowerName, HashKey(lowerName));
  if (slot.keyLine == kNone || slot.first == kNone) return -1;
  return static_cast<long>(slot.first);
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
  // the same key. The table grows first, so that the slot stays put.
  TSlot* chain = nullptr;
  uint32_t hash = 0;
  long found = -1;
  if (indexed_) {
    if ((indexUsed_ + 1) * 2 > index_.size()) GrowIndex();
    hash = HashKey(lower);
    chain = &Slot(lower, hash);
    if (chain->first != kNone) found = static_cast<long>(chain->first);
  } else {
    found = FindEntry(lower);
  }
  // The new entry, made and encoded at the end of the lines before anything else
  // changes; taken back when the file's encoding cannot hold it.
  const size_t at = lines_.size();
  const size_t storeAt = store_.size();
  auto addLine = [&](std::string_view head, size_t pad, std::string_view text) {
    TLine& l = lines_.emplace_back();
    l.added = true;
    l.textBegin = store_.size();
    store_ += head;
    store_.append(pad, ' ');
    const size_t textAt = store_.size();
    store_ += text;
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; })) {
      std::replace(store_.begin() + textAt, store_.end(), '\r', ' ');
      std::replace(store_.begin() + textAt, store_.end(), '\n', ' ');
    }
    l.textSize = static_cast<uint32_t>(store_.size() - l.textBegin);
  };
  const std::string quoted = QuoteName(lower);
  const size_t chars = Utf8Length(quoted);
  addLine(quoted, chars < kBbsNameField ? kBbsNameField - chars : 1,
          lines.empty() ? std::string_view() : std::string_view(lines[0]));
  for (size_t k = 1; k < lines.size(); ++k) addLine({}, kBbsNameField, lines[k]);
  // A UTF-8 file holds the text itself: its bytes are not copied (Bytes() gives the text).
  if (!Utf8File()) {
    for (size_t i = at; i < lines_.size(); ++i) {
      TLine& l = lines_[i];
      bool exact = true;
      std::string bytes = EncodeText(Text(l), Encoding, ctx_.codePages, &exact);
      if (!exact) {
        lines_.resize(at);
        store_.resize(storeAt);
        return false;
      }
      l.rawBegin = store_.size();
      l.rawSize = static_cast<uint32_t>(bytes.size());
      store_ += bytes;
    }
  }

  Modified = true;
  if (found >= 0) {
    size_t from = static_cast<size_t>(found);
    lines_[from].removed = true;
    --liveLines_;
    size_t to = from + 1;
    for (; to < at; ++to) {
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
      // An export describes the entries in the order the last one wrote them: the
      // entry after this one is likely the next asked for. Its slot is fetched now, so
      // the next lookup need not wait for memory.
      if (to < at && lines_[to].slot < index_.size()) __builtin_prefetch(&index_[lines_[to].slot]);
    }
  }
  liveLines_ += lines_.size() - at;
  if (chain) {
    nextSame_.resize(lines_.size(), kNone);
    std::string_view name;
    size_t field;
    if (BbsEntryName(Text(lines_[at]), name, field)) {
      // The new line's name reads back as the name given; the table is looked up again
      // only should quoting ever make it read otherwise.
      TSlot* to = chain;
      uint32_t h = hash;
      const std::string key = name == lower ? std::string() : AsciiLower(name);
      if (name != lower) {
        if ((indexUsed_ + 1) * 2 > index_.size()) GrowIndex();
        h = HashKey(key);
        to = &Slot(key, h);
      }
      if (to->keyLine == kNone) {
        *to = {h, static_cast<uint32_t>(name.size()), at, kNone, kNone};
        ++indexUsed_;
      }
      lines_[at].slot = static_cast<uint32_t>(to - index_.data());
      if (to->first == kNone)
        to->first = at;
      else
        nextSame_[to->last] = at;
      to->last = at;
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
      if (l.added) size += Bytes(l).size() + newBreak_.size();
    data.reserve(size + newBreak_.size());
    data.append(raw_, 0, bodyBegin_);
    // Lines read are written back as they were, line end and all; a last line without
    // a line end gets one only when something follows it.
    bool open = false;
    for (const TLine& l : lines_) {
      if (l.removed) continue;
      if (open) data += newBreak_;
      if (l.added) {
        data += Bytes(l);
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
