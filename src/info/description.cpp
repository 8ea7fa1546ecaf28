// Paths of description files and the reading of plain description files (file_id.diz
// and the like): read, decoded and split into lines, capped.
#include "info/description.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "info/description_files.h"
#include "platform/atomic_file.h"
#include "text/text.h"

namespace folidex {

using namespace description_files;

std::string JoinPath(std::string_view dir, std::string_view name) {
  std::string p(dir);
  if (p.empty() || p.back() != '/') p += '/';
  p += name;
  return p;
}

bool ReadDescriptionFile(const std::string& path, bool oemConversion, const TCodePages& pages,
                         std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  TReadInfo info;
  if (!ReadFilePrefix(path, kMaxPlainDescriptionBytes, bytes, &info)) return false;
  if (info.truncated) {
    // The part read holds more than a description keeps (the cut reports it): the last
    // line, read in part, is kept, only never cut inside a character.
    for (int k = 0; k < 3 && !bytes.empty() && !IsValidUtf8(bytes); ++k) bytes.pop_back();
  }
  TTextEncoding enc = DetectTextEncoding(bytes, oemConversion);
  std::string text = DecodeText(bytes, enc, pages);
  std::vector<std::string_view> views = SplitLines(text);
  // One line more than a description keeps, so that the cut is seen and reported.
  const size_t keep = std::min(views.size(), kMaxDescriptionLines + 1);
  lines.reserve(keep);
  for (size_t i = 0; i < keep; ++i) lines.emplace_back(views[i]);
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

}  // namespace folidex
