// Parsing of profile files for the language files.
#include "localisation/profile_text.h"

#include <climits>
#include <cstdint>

#include "platform/file_read.h"
#include "text/text_file.h"
#include "text/utf8.h"

namespace folidex {

namespace {

// Upper bound on the bytes read from a profile file, 16 MiB; it is passed to ReadWholeFile.
constexpr size_t kMaxFileBytes = size_t(16) << 20;

// Lower-cases ASCII letters only, so bytes of multi-byte UTF-8 characters pass unchanged.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Strips spaces, tabs, CR and LF from both ends; an all-blank input gives an empty view.
std::string_view TrimView(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

}  // namespace

bool ParseProfileInteger(std::string_view text, int32_t& out) {
  std::string_view s = TrimView(text);
  // The size check keeps a bare "0x" out of the hex branch, so it fails as a decimal at the 'x'; a
  // sign is never allowed before "0x".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    uint64_t v = 0;
    for (char c : s.substr(2)) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<uint64_t>(d);
      // Checked after each digit, so v never overflows; up to eight hex digits fit, and
      // "0xFFFFFFFF" wraps to -1.
      if (v > 0xFFFFFFFFull) return false;
    }
    out = static_cast<int32_t>(static_cast<uint32_t>(v));
    return true;
  }
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    // One past INT32_MAX is allowed here so "-2147483648" parses; "2147483648" is rejected after
    // the sign is applied.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Lines before the first section header are ignored, since current is still null.
TProfileText TProfileText::Parse(std::string_view text, size_t maxValueChars) {
  TProfileText p;
  std::map<std::string, std::string, std::less<>>* current = nullptr;
  TLineReader reader(text, TLineBreaks::kLf);
  std::string_view raw;
  while (reader.Next(raw)) {
    std::string_view line = TrimView(raw);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) continue;
      // operator[] reuses an existing section, so a repeated header merges its keys, and text
      // after ']' is ignored.
      current = &p.sections_[Lower(TrimView(line.substr(1, close - 1)))];
      continue;
    }
    if (!current) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = Lower(TrimView(line.substr(0, eq)));
    // An earlier value of the key, even one from a previous block of the same section, wins over
    // later ones.
    if (key.empty() || current->count(key)) continue;
    std::string_view value = TrimView(line.substr(eq + 1));
    // Quotes are removed only when both ends match and the value has at least two characters.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // The cut comes after the quotes are removed, so they do not count against maxValueChars.
    value = value.substr(0, Utf8PrefixBytes(value, maxValueChars));
    current->emplace(std::move(key), std::string(value));
  }
  return p;
}

bool TProfileText::LoadFile(const std::string& path, const std::string& codePage,
                            size_t maxValueChars) {
  // Cleared first, so a failed read leaves an empty profile.
  sections_.clear();
  std::string bytes;
  if (!ReadWholeFile(path, bytes, kMaxFileBytes)) return false;
  // Bytes the code page leaves undefined show as the replacement character; without a
  // code page the bytes are taken as ISO-8859-1.
  *this = Parse(DecodeTextFile(bytes, CodePageNamed(codePage.empty() ? "ISO-8859-1" : codePage),
                               TUndefinedBytes::kReplace),
               maxValueChars);
  return true;
}

const std::string* TProfileText::Find(std::string_view section, std::string_view key) const {
  // Names are trimmed and lower-cased the same way as in Parse, so " Messages " finds "messages".
  auto s = sections_.find(Lower(TrimView(section)));
  if (s == sections_.end()) return nullptr;
  auto k = s->second.find(Lower(TrimView(key)));
  return k == s->second.end() ? nullptr : &k->second;
}

std::string TProfileText::ReadString(std::string_view section, std::string_view key,
                                     std::string_view def) const {
  const std::string* v = Find(section, key);
  return v ? *v : std::string(def);
}

int32_t TProfileText::ReadInteger(std::string_view section, std::string_view key,
                                  int32_t def) const {
  const std::string* v = Find(section, key);
  int32_t out;
  // A value that is present but not a number also yields def.
  return v && ParseProfileInteger(*v, out) ? out : def;
}

bool TProfileText::HasKey(std::string_view section, std::string_view key) const {
  return Find(section, key) != nullptr;
}

bool TProfileText::HasSection(std::string_view section) const {
  return sections_.count(Lower(TrimView(section))) != 0;
}

}  // namespace folidex
