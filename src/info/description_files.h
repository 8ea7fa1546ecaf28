// Helpers shared by the readers and writers of description files (not for other folders).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error_log.h"
#include "info/description.h"
#include "localisation/messages.h"
#include "text/text.h"

namespace folidex::description_files {

inline constexpr size_t kMaxDescriptionChars = 255;
inline constexpr size_t kBbsNameField = 13;
// Below this many lines a straight search beats building the lookup index (a scan
// looks up every entry of the directory, so the index pays off early).
inline constexpr size_t kIndexThreshold = 8;
// The longest name the lookup index holds: a file name of 255 bytes in quotes. A line
// can begin with any number of quoted words, and indexing each of those prefixes
// whole would make a crafted file quadratic; longer names are searched line by line.
inline constexpr size_t kMaxIndexedKey = 257;

// A quick hash of a lookup key, eight bytes at a time, for the open-addressing indexes of the description files.
inline uint32_t HashKey(std::string_view key) {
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

inline std::string QuoteName(std::string_view name) {
  if (name.find(' ') == std::string_view::npos) return std::string(name);
  std::string q;
  q.reserve(name.size() + 2);
  q += '"';
  q += name;
  q += '"';
  return q;
}

// A line break inside a description would start a line of its own in the file.
inline std::string OneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

// The part of a descript.ion line before its first Ctrl-D.
inline std::string_view CutAtCtrlD(std::string_view line) {
  size_t p = line.find('\x04');
  return p == std::string_view::npos ? line : line.substr(0, p);
}

inline bool LineBelongsTo(std::string_view cut, std::string_view quoted) {
  return cut.size() > quoted.size() && cut[quoted.size()] == ' ' &&
         cut.compare(0, quoted.size(), quoted) == 0;
}

// Byte offset after the first n characters of s.
inline size_t CharsToBytes(std::string_view s, size_t n) { return Utf8Left(s, n).size(); }

// Name and width (in characters) of a files.bbs entry line's name field; false for a
// line that is no entry line (empty or beginning with a blank).
inline bool BbsEntryName(std::string_view line, std::string_view& name, size_t& fieldChars) {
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

inline void ReportAccess(const TDescriptionContext& ctx, const std::string& path) {
  ctx.log.Report(ctx.messages, "SFileAccessError", path);
}

}  // namespace folidex::description_files
