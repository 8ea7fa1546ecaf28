// The files.bbs reader and writer.
#include "info/description.h"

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

TFilesBBS::TFilesBBS(const TDescriptionContext& ctx) : ctx_(ctx) {}

TFilesBBS::~TFilesBBS() { Release(); }

bool TFilesBBS::Open(const std::string& dirPath, bool oemConversion, bool hidden) {
  std::string actual = FindNameNoCase(dirPath, kFilesBbsName);
  return OpenFile(JoinPath(dirPath, actual.empty() ? kFilesBbsName : actual), oemConversion,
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
  if (!FileName.empty()) SetDosAttributes(FileName, Hidden, device_);
  return ok;
}

}  // namespace folidex
