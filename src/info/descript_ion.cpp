// The descript.ion reader and writer.
#include "info/description.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "core/entry_kind.h"
#include "info/description_files.h"
#include "platform/atomic_file.h"
#include "text/text.h"

namespace folidex {

using namespace description_files;

TDescription::TDescription(const TDescriptionContext& ctx) : ctx_(ctx) {}

TDescription::~TDescription() { Release(); }

bool TDescription::Open(const std::string& dirPath, bool oemConversion, bool hidden,
                        bool createIfMissing) {
  std::string actual = FindNameNoCase(dirPath, kDescriptIonName);
  return OpenFile(JoinPath(dirPath, actual.empty() ? kDescriptIonName : actual), oemConversion,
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
  if (!CreateEmptyFile(FileName)) {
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
      if (createdEmpty_) RemoveIfEmptyFile(FileName);
    }
  }
  ClearLines();
  if (ok && !FileName.empty()) SetDosAttributes(FileName, Hidden, device_);
  return ok;
}

}  // namespace folidex
