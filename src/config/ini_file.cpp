// The settings file: parsing, reading rules, in-place edits and the atomic write-back.
#include "config/ini_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "platform/atomic_file.h"
#include "platform/file_read.h"
#include "text/text_file.h"
#include "text/utf8.h"

namespace folidex {

namespace {

// The UTF-8 byte order mark. Parse strips it from the content and keeps it in bom_, so Text()
// writes it back in front of the first line.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only spaces and tabs count as blanks here; any other character at either end stays part of the
// text.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Folds a name for comparison: ASCII letters and the Latin-1 capitals (U+00C0 to
// U+00DE, except the multiplication sign) become small letters.
std::string FoldName(std::string_view s) {
  // Works on UTF-8 bytes and only ever changes a byte to another of the same byte count. For
  // example, "É" (C3 89) becomes "é" (C3 A9). So the folded name is exactly as long as the input,
  // which IniNamesEqual relies on.
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      // U+00C0..U+00DE are C3 80..C3 9E; small letters are C3 A0..C3 BE.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      // The byte after a C3 lead byte is consumed whether or not it changed, so it is never
      // examined again as a lead byte of its own.
      ++i;
    }
  }
  return out;
}

// The closing bracket is not required; any trimmed line starting with "[" opens a section.
bool IsSectionHeader(std::string_view trimmed) { return !trimmed.empty() && trimmed[0] == '['; }

// Example: "[ General ] ;note" gives "General". Text after the first "]" is dropped and the inner
// part trimmed; with no "]" the rest of the line is the name.
std::string_view SectionHeaderName(std::string_view trimmed) {
  std::string_view inner = trimmed.substr(1);
  size_t close = inner.find(']');
  if (close != std::string_view::npos) inner = inner.substr(0, close);
  return TrimBlanks(inner);
}

// The key of a key=value line; empty for blank lines, comments and lines without "=".
std::string_view LineKey(std::string_view text) {
  // Only a line whose trimmed text starts with ";" is a comment, so "a;b=1" has key "a;b". A line
  // such as "=x" gives an empty key and is never found.
  std::string_view t = TrimBlanks(text);
  if (t.empty() || t[0] == ';') return {};
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return TrimBlanks(t.substr(0, eq));
}

// Everything after the first "=" is returned untrimmed, so "a=b=c" gives "b=c"; ReadString does
// the trimming.
std::string_view LineValue(std::string_view text) {
  size_t eq = text.find('=');
  return eq == std::string_view::npos ? std::string_view{} : text.substr(eq + 1);
}

bool IsBlankLine(std::string_view text) { return TrimBlanks(text).empty(); }

}  // namespace

// The hexadecimal limit is on the value, not on the digit count, so leading zeros are accepted.
// "0x" alone is too short for this branch and then fails as a decimal.
std::optional<int32_t> ParseIniInteger(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint64_t v = 0;
    for (char c : text.substr(2)) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      v = v * 16 + static_cast<uint64_t>(d);
      if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    // The 32-bit pattern is reinterpreted, so "0xFFFFFFFF" reads as -1 and "0x80000000" as
    // -2147483648.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // An empty text or a lone sign gives nothing.
  if (i == text.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

std::string FoldIniName(std::string_view name) { return FoldName(name); }

// Folding keeps the byte length, so unequal sizes can be rejected before folding without missing a
// match.
bool IniNamesEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && FoldName(a) == FoldName(b);
}

TIniFile::TIniFile(std::string path) : path_(std::move(path)) {
  std::string content;
  // At most 16 MiB (16 << 20 bytes) is read. On failure, a stat that succeeds or fails for any
  // reason other than ENOENT means the file exists or its state is unknown, which sets
  // loadFailed_. Only a missing file gives an empty, writable profile.
  if (!ReadWholeFile(path_, content, size_t(16) << 20)) {
    struct stat st;
    loadFailed_ = ::stat(path_.c_str(), &st) == 0 || errno != ENOENT;
    content.clear();
  }
  Parse(content);
}

void TIniFile::Parse(std::string_view content) {
  if (content.substr(0, kBom.size()) == kBom) {
    bom_ = kBom;
    content.remove_prefix(kBom.size());
  }
  std::string converted;
  // The converted text replaces the content for parsing. Bytes with no meaning in Windows-1252 are
  // replaced, and Text() later writes the UTF-8 form.
  if (!IsValidUtf8(content)) {
    converted = DecodeTextFile(content, CodePageNamed("CP1252"), TUndefinedBytes::kReplace);
    content = converted;
  }
  // newline_ follows the file's first line break. A file with no LF keeps the default CR LF for
  // any line added later.
  size_t firstBreak = content.find('\n');
  if (firstBreak != std::string_view::npos)
    newline_ = firstBreak > 0 && content[firstBreak - 1] == '\r' ? "\r\n" : "\n";

  // current is reset to sections_.back() after every push_back, so a reallocation of sections_
  // never leaves it pointing at a moved section.
  Section* current = nullptr;
  TLineReader reader(content, TLineBreaks::kLf);
  std::string_view text, lineBreak;
  while (reader.Next(text, lineBreak)) {
    Line line;
    line.eol = lineBreak;
    line.text = text;
    std::string_view trimmed = TrimBlanks(line.text);
    if (IsSectionHeader(trimmed)) {
      Section s;
      s.name = SectionHeaderName(trimmed);
      s.header = std::move(line);
      sections_.push_back(std::move(s));
      current = &sections_.back();
    } else if (current) {
      current->lines.push_back(std::move(line));
    } else {
      preamble_.push_back(std::move(line));
    }
  }
  // The index is built only after all sections exist. emplace keeps the first entry, so a repeated
  // section name maps to its first occurrence; later copies stay in the text but are not reached
  // by reads or writes.
  for (size_t i = 0; i < sections_.size(); ++i) {
    IndexSection(sections_[i]);
    sectionIndex_.emplace(FoldName(sections_[i].name), i);
  }
}

void TIniFile::IndexSection(Section& s) {
  s.keys.clear();
  for (size_t i = 0; i < s.lines.size(); ++i) {
    std::string_view key = LineKey(s.lines[i].text);
    // emplace keeps the first line of a repeated key, so reads, writes and ReadSection all use
    // that first line.
    if (!key.empty()) s.keys.emplace(FoldName(key), i);
  }
}

const TIniFile::Line* TIniFile::FindLine(std::string_view section, std::string_view key) const {
  auto si = sectionIndex_.find(FoldName(section));
  if (si == sectionIndex_.end()) return nullptr;
  const Section& s = sections_[si->second];
  auto ki = s.keys.find(FoldName(key));
  return ki == s.keys.end() ? nullptr : &s.lines[ki->second];
}

bool TIniFile::SectionExists(std::string_view section) const {
  return sectionIndex_.count(FoldName(section)) != 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view key) const {
  return FindLine(section, key) != nullptr;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view key,
                                 std::string_view def) const {
  const Line* line = FindLine(section, key);
  if (!line) return std::string(def);
  // Example: the value `  "a b"  ` reads as "a b". `'x"` keeps both quotes because its two ends
  // differ.
  std::string_view v = TrimBlanks(LineValue(line->text));
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    v = v.substr(1, v.size() - 2);
  // The cut is made by Utf8PrefixBytes in characters, so the result may hold more bytes than
  // kMaxIniValueLength.
  return std::string(v.substr(0, Utf8PrefixBytes(v, kMaxIniValueLength)));
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  if (!FindLine(section, key)) return def;
  // A key whose value is no integer, such as "yes", also yields def.
  return ParseIniInteger(ReadString(section, key, "")).value_or(def);
}

bool TIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  // "-1" reads as true and "0" as false; text such as "true" is no integer and gives def.
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> TIniFile::ReadList(std::string_view section,
                                            std::string_view name) const {
  std::vector<std::string> items;
  std::string key(name);
  key += "Count";
  // Example: "ItemsCount=3" reads Items0, Items1 and Items2. A negative count gives an empty list,
  // and a huge one is capped at kMaxIniListElements.
  int32_t count = std::clamp(ReadInteger(section, key, 0), 0, kMaxIniListElements);
  items.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    key.assign(name);
    key += std::to_string(i);
    items.push_back(ReadString(section, key, ""));
  }
  return items;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  auto si = sectionIndex_.find(FoldName(section));
  if (si == sectionIndex_.end()) return keys;
  const Section& s = sections_[si->second];
  for (size_t i = 0; i < s.lines.size(); ++i) {
    std::string_view key = LineKey(s.lines[i].text);
    if (key.empty()) continue;
    auto ki = s.keys.find(FoldName(key));
    // A key is listed only at the line its index entry points to, so a repeated key appears once.
    // It is listed in the spelling of that line, not folded.
    if (ki != s.keys.end() && ki->second == i) keys.emplace_back(key);
  }
  return keys;
}

// The last line in file order: the last section's final line, or its header when it has no lines,
// else the preamble's last line; null for an empty file.
TIniFile::Line* TIniFile::LastLine() {
  if (!sections_.empty()) {
    Section& s = sections_.back();
    return s.lines.empty() ? &s.header : &s.lines.back();
  }
  return preamble_.empty() ? nullptr : &preamble_.back();
}

namespace {

// Whether a line's end really ends it when more lines follow: the last line of a file
// may have none, or a lone CR, which a reader does not take as a line break.
bool EndsLine(std::string_view eol) { return !eol.empty() && eol.back() == '\n'; }

}  // namespace

TIniFile::Section& TIniFile::SectionForWrite(std::string_view section) {
  auto si = sectionIndex_.find(FoldName(section));
  // An existing section is reused with its stored spelling, and nothing is changed.
  if (si != sectionIndex_.end()) return sections_[si->second];
  if (Line* last = LastLine()) {
    // A last line without a line end gets one, so the new header does not join it.
    if (!EndsLine(last->eol)) last->eol = newline_;
    // Keep sections apart by one blank line, as a person editing the file would.
    if (!IsBlankLine(last->text)) {
      // With no sections yet, the separating blank line goes at the end of the preamble.
      Line blank{std::string(), newline_};
      if (sections_.empty())
        preamble_.push_back(std::move(blank));
      else
        sections_.back().lines.push_back(std::move(blank));
    }
  }
  Section s;
  s.name = std::string(TrimBlanks(section));
  s.header = Line{"[" + s.name + "]", newline_};
  sections_.push_back(std::move(s));
  sectionIndex_.emplace(FoldName(section), sections_.size() - 1);
  return sections_.back();
}

void TIniFile::WriteString(std::string_view section, std::string_view key,
                           std::string_view value) {
  std::string v(value);
  // Example: "a\nb" is stored as "a b".
  std::replace(v.begin(), v.end(), '\r', ' ');
  std::replace(v.begin(), v.end(), '\n', ' ');
  // Reading trims blanks and drops one pair of enclosing quotes; a value that would
  // lose either is written inside one more pair of quotes so it reads back unchanged.
  std::string_view trimmed = TrimBlanks(v);
  const bool enclosed = trimmed.size() >= 2 && (trimmed.front() == '"' || trimmed.front() == '\'') &&
                        trimmed.back() == trimmed.front();
  // Example: " x" is stored as "\" x\"" and reads back as " x". "'q'" is stored as "\"'q'\"" and
  // reads back as "'q'".
  if (enclosed || trimmed.size() != v.size()) v = "\"" + v + "\"";

  Section& s = SectionForWrite(section);
  std::string folded = FoldName(key);
  auto ki = s.keys.find(folded);
  if (ki != s.keys.end()) {
    Line& line = s.lines[ki->second];
    // Everything up to and including the first "=" is kept, so the key's spelling and any blanks
    // around it stay; only the value is replaced. Writing the same value again leaves modified_
    // unchanged.
    std::string text = line.text.substr(0, line.text.find('=') + 1) + v;
    if (text != line.text) {
      line.text = std::move(text);
      modified_ = true;
    }
    return;
  }
  // Trailing blank lines of the section are skipped, so the new key goes above them and the blank
  // line that separates sections stays in place.
  size_t pos = s.lines.size();
  while (pos > 0 && IsBlankLine(s.lines[pos - 1].text)) --pos;
  Line& before = pos == 0 ? s.header : s.lines[pos - 1];
  // The line before the insertion point gets a line end if it had none, such as the file's final
  // line.
  if (!EndsLine(before.eol)) before.eol = newline_;
  std::string text(TrimBlanks(key));
  text += '=';
  text += v;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(pos), Line{std::move(text), newline_});
  if (pos + 1 < s.lines.size()) {
    // After the insert, every key indexed at or after pos has moved down by one line.
    for (auto& [k, index] : s.keys)
      if (index >= pos) ++index;
  }
  s.keys.emplace(std::move(folded), pos);
  modified_ = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

void TIniFile::WriteList(std::string_view section, std::string_view name,
                         const std::vector<std::string>& items) {
  std::string key(name);
  key += "Count";
  // The count is written before the elements. When a list shrinks, the old higher-numbered
  // elements stay in the file.
  WriteInteger(section, key, static_cast<int32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    key.assign(name);
    key += std::to_string(i);
    WriteString(section, key, items[i]);
  }
}

void TIniFile::EraseSection(std::string_view section) {
  std::string folded = FoldName(section);
  // Every section with the folded name is removed, including later duplicates that the index never
  // pointed to.
  auto removed = std::remove_if(sections_.begin(), sections_.end(), [&](const Section& s) {
    return FoldName(s.name) == folded;
  });
  // No matching section: the text and modified_ stay untouched.
  if (removed == sections_.end()) return;
  sections_.erase(removed, sections_.end());
  // Removing sections shifts the positions of the remaining ones, so the whole index is rebuilt.
  sectionIndex_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) sectionIndex_.emplace(FoldName(sections_[i].name), i);
  modified_ = true;
}

void TIniFile::DeleteKey(std::string_view section, std::string_view key) {
  auto si = sectionIndex_.find(FoldName(section));
  if (si == sectionIndex_.end()) return;
  Section& s = sections_[si->second];
  std::string folded = FoldName(key);
  bool erased = false;
  // Walks backwards, so erasing a line does not shift the lines not yet visited. Every line with
  // the key is removed, duplicates included, and the index is then rebuilt.
  for (size_t i = s.lines.size(); i-- > 0;) {
    std::string_view k = LineKey(s.lines[i].text);
    if (!k.empty() && FoldName(k) == folded) {
      s.lines.erase(s.lines.begin() + static_cast<std::ptrdiff_t>(i));
      erased = true;
    }
  }
  if (!erased) return;
  IndexSection(s);
  modified_ = true;
}

std::string TIniFile::Text() const {
  // Output order is the BOM, then the preamble, then each header followed by its lines; each line
  // carries its own stored line end.
  std::string out = bom_;
  auto add = [&out](const Line& l) {
    out += l.text;
    out += l.eol;
  };
  for (const Line& l : preamble_) add(l);
  for (const Section& s : sections_) {
    add(s.header);
    for (const Line& l : s.lines) add(l);
  }
  return out;
}

bool TIniFile::UpdateFile(const ConfigErrorSink& onError) {
  // Nothing written since the last read or update means no disk access, and the call reports
  // success.
  if (!modified_) return true;
  if (loadFailed_ || !ReplaceFileAtomically(path_, Text())) {
    if (onError) onError(kUnableToWriteKey, path_);
    return false;
  }
  // Cleared only after a successful replace, so a failed write can be retried by calling
  // UpdateFile again.
  modified_ = false;
  return true;
}

}  // namespace folidex
