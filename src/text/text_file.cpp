// Decoding text files to UTF-8 and splitting text into lines.
#include "text/text_file.h"

#include <cstring>

#include "text/utf8.h"

namespace folidex {

// A leading BOM is dropped; valid UTF-8 is taken as it is, and anything else goes through the
// fallback page.
std::string DecodeTextFile(std::string_view bytes, const TCodePage& fallback,
                           TUndefinedBytes undefined) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return fallback.Decode(bytes, undefined);
}

// A BOM counts only when the rest is valid UTF-8. Otherwise oemConversion chooses OEM whatever the
// bytes are, and only then is valid UTF-8 told apart from ANSI; pure ASCII counts as UTF-8.
TTextEncoding DetectTextEncoding(std::string_view bytes, bool oemConversion) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF" && IsValidUtf8(bytes.substr(3)))
    return TTextEncoding::Utf8Bom;
  if (oemConversion) return TTextEncoding::Oem;
  return IsValidUtf8(bytes) ? TTextEncoding::Utf8 : TTextEncoding::Ansi;
}

std::string DecodeText(std::string_view bytes, TTextEncoding encoding, const TCodePages& pages) {
  switch (encoding) {
    case TTextEncoding::Utf8Bom:
      // The BOM is removed only if it is really there.
      if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
      [[fallthrough]];
    case TTextEncoding::Utf8:
      // Callers pick Utf8 only for valid text; decode defensively all the same.
      if (IsValidUtf8(bytes)) return std::string(bytes);
      return pages.Ansi.Decode(bytes);
    case TTextEncoding::Ansi:
      return pages.Ansi.Decode(bytes);
    case TTextEncoding::Oem:
      return pages.Oem.Decode(bytes);
  }
  return std::string(bytes);
}

std::string EncodeText(std::string_view text, TTextEncoding encoding, const TCodePages& pages,
                       bool* exact) {
  switch (encoding) {
    case TTextEncoding::Utf8:
    case TTextEncoding::Utf8Bom:
      // No BOM is added here; JoinLinesForFile writes it once for the whole file.
      return std::string(text);
    case TTextEncoding::Ansi:
      return pages.Ansi.Encode(text, exact);
    case TTextEncoding::Oem:
      return pages.Oem.Encode(text, exact);
  }
  return std::string(text);
}

std::string CharactersNotEncodable(std::string_view text, TTextEncoding encoding,
                                   const TCodePages& pages) {
  if (encoding == TTextEncoding::Utf8 || encoding == TTextEncoding::Utf8Bom) return {};
  bool exact = true;
  (void)EncodeText(text, encoding, pages, &exact);
  if (exact) return {};
  std::u32string missing;
  // Then each character is tried alone; one already found missing is skipped, so each appears
  // once, in the order it first occurs. The result is UTF-8 and is empty when everything fits.
  for (char32_t c : Utf8Decode(text)) {
    if (missing.find(c) != std::u32string::npos) continue;
    std::string one;
    AppendUtf8(one, c);
    bool fits = true;
    (void)EncodeText(one, encoding, pages, &fits);
    if (!fits) missing.push_back(c);
  }
  return Utf8Encode(missing);
}

bool TLineReader::Next(std::string_view& line, std::string_view& lineBreak) {
  if (pos_ >= end_) return false;
  const char* const start = pos_;
  // Line ends are found with memchr, a block at a time. The next LF is remembered, so a
  // text of CR-only line ends is not searched for an LF once per line.
  if (nextLf_ < pos_) {
    // nextLf_ is searched again only once pos_ has passed it; when no LF is left it is end_, so
    // the last line ends there with an empty break.
    nextLf_ = static_cast<const char*>(std::memchr(pos_, '\n', static_cast<size_t>(end_ - pos_)));
    if (!nextLf_) nextLf_ = end_;
  }
  const char* stop;       // where the line's text ends
  const char* breakEnd;   // where its line break ends
  if (breaks_ == TLineBreaks::kCrLfCrOrLf) {
    // CR, LF and CRLF all end a line: a CR before the next LF ends it, and an LF right after that
    // CR joins the break. For "a\rb\nc" the lines are "a" with "\r", "b" with "\n" and "c" with
    // "".
    const char* cr =
        static_cast<const char*>(std::memchr(start, '\r', static_cast<size_t>(nextLf_ - start)));
    stop = cr ? cr : nextLf_;
    breakEnd = stop == end_ ? end_ : stop + 1;
    if (cr && breakEnd < end_ && *breakEnd == '\n') ++breakEnd;
  } else {
    stop = nextLf_;
    breakEnd = stop == end_ ? end_ : stop + 1;
    // LF only: a CR just before the LF moves from the text into the break, so "a\r\nb" gives "a"
    // with "\r\n"; other CRs stay in the line.
    if (stop > start && stop[-1] == '\r') --stop;
  }
  line = std::string_view(start, static_cast<size_t>(stop - start));
  lineBreak = std::string_view(stop, static_cast<size_t>(breakEnd - stop));
  // Text that ends in a break yields no empty last line, since pos_ then reaches end_.
  pos_ = breakEnd;
  return true;
}

std::vector<std::string_view> SplitLines(std::string_view text, TLineBreaks breaks) {
  std::vector<std::string_view> lines;
  // One allocation: as many lines as LFs (CR-only text grows the list as it goes).
  size_t lfs = 0;
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(
                                         p, '\n', static_cast<size_t>(text.data() + text.size() - p))));
       ++p)
    ++lfs;
  // The views point into text, which must outlive the returned vector.
  lines.reserve(lfs + 1);
  TLineReader reader(text, breaks);
  std::string_view line;
  while (reader.Next(line)) lines.push_back(line);
  return lines;
}

std::string JoinLinesForFile(const std::vector<std::string>& lines, TTextEncoding* encoding,
                             const TCodePages& pages) {
  // Only views are made, so the line texts are not copied.
  return JoinLinesForFile(std::vector<std::string_view>(lines.begin(), lines.end()), encoding,
                          pages);
}

std::string JoinLinesForFile(const std::vector<std::string_view>& lines, TTextEncoding* encoding,
                             const TCodePages& pages) {
  auto join = [&](TTextEncoding enc, bool* exact) {
    std::string out;
    size_t total = 3;
    // Three bytes for a possible BOM, and two per line for the CRLF that each line gets.
    for (const auto& l : lines) total += l.size() + 2;
    out.reserve(total);
    if (enc == TTextEncoding::Utf8Bom) out += "\xEF\xBB\xBF";
    for (const auto& l : lines) {
      out += EncodeText(l, enc, pages, exact);
      out += "\r\n";
    }
    return out;
  };
  bool exact = true;
  std::string out = join(*encoding, &exact);
  // An ANSI file that would lose characters is written as UTF-8 instead, and *encoding tells the
  // caller; OEM keeps its '?'. The second pass needs no exact.
  if (!exact && *encoding == TTextEncoding::Ansi) {
    *encoding = TTextEncoding::Utf8;
    out = join(*encoding, nullptr);
  }
  return out;
}

}  // namespace folidex
