// Cleaning description lines: the ANSI-graphics, trimming and letter-case options.
#include "info/description.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include <unicode/uchar.h>

#include "info/description_files.h"
#include "platform/atomic_file.h"
#include "config/option_set.h"
#include "text/text.h"

namespace folidex {

using namespace description_files;

namespace {

// The characters the ANSI-graphics options act on: control characters, and characters
// outside ASCII that are neither letters, combining marks nor decimal digits (box
// drawing, blocks, other symbols and punctuation, and the numbers that are symbols:
// superscripts, fractions, circled and Roman numerals). Letters of every script and
// the decimal digits of every script stay.
bool IsGraphicsCharacter(char32_t c) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c < 0x80) return false;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) == 0;
}

bool IsLetterCharacter(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0;
}

// The same cleaning on a line of plain ASCII with a plain ASCII replacement, in place,
// without decoding it: most lines are.
void CleanAsciiLine(std::string& s, const OptionSet& options) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  s.erase(e);
  s.erase(0, b);
  auto special = [](char c) { return IsGraphicsCharacter(static_cast<unsigned char>(c)); };
  if (options.ReplaceANSI)
    for (char& c : s)
      if (special(c)) c = options.ReplaceChar[0];
  if (options.DeleteANSI) s.erase(std::remove_if(s.begin(), s.end(), special), s.end());
  if (options.RemoveBlankLines && std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; }))
    s.clear();
  if (options.RemoveNoLetterLines) {
    long letters = std::count_if(s.begin(), s.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (letters <= options.RemoveNoLetterLinesCount) s.clear();
  }
}

bool CleansAsAscii(std::string_view line, const OptionSet& options) {
  return std::all_of(line.begin(), line.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
         (!options.ReplaceANSI ||
          (options.ReplaceChar.size() == 1 && static_cast<unsigned char>(options.ReplaceChar[0]) < 0x80));
}

}  // namespace

std::string CleanDescriptionLine(std::string_view line, const OptionSet& options) {
  if (CleansAsAscii(line, options)) {
    std::string s(line);
    CleanAsciiLine(s, options);
    return s;
  }
  std::u32string s = Utf8Decode(line);
  // Spaces of other widths (no-break, en, em, thin ...) are blanks: deleting them as
  // graphics would join the words on either side.
  for (char32_t& c : s)
    if (c >= 0x80 && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_ZS_MASK) != 0) c = U' ';
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= 32) ++b;
  while (e > b && s[e - 1] <= 32) --e;
  s = s.substr(b, e - b);
  if (options.ReplaceANSI) {
    // The first character of ReplaceChar, whatever its script; "." when it holds none.
    std::u32string rc = Utf8Decode(options.ReplaceChar);
    const char32_t r = rc.empty() ? U'.' : rc[0];
    for (char32_t& c : s)
      if (IsGraphicsCharacter(c)) c = r;
  }
  if (options.DeleteANSI) s.erase(std::remove_if(s.begin(), s.end(), IsGraphicsCharacter), s.end());
  if (options.RemoveBlankLines &&
      std::all_of(s.begin(), s.end(), [](char32_t c) { return c == U' '; }))
    s.clear();
  if (options.RemoveNoLetterLines) {
    long letters = std::count_if(s.begin(), s.end(), IsLetterCharacter);
    if (letters <= options.RemoveNoLetterLinesCount) s.clear();
  }
  return Utf8Encode(s);
}

namespace {

// The common line of printable ASCII in one pass: the replacing and deleting options
// have nothing to act on, trimming removes only blanks, and the letters stay what they
// are. False (line untouched) for any other line.
bool CleanPrintableLine(std::string& s, const OptionSet& options) {
  // Per byte: 1 printable ASCII, 2 a letter, 4 not a blank.
  static constexpr auto kClass = [] {
    std::array<unsigned char, 256> t{};
    for (int c = 32; c <= 126; ++c) {
      t[c] = 1 | (c == ' ' ? 0 : 4);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) t[c] |= 2;
    }
    return t;
  }();
  unsigned printable = 1, nonBlank = 0;
  long letters = 0;
  for (char c : s) {
    unsigned k = kClass[static_cast<unsigned char>(c)];
    printable &= k;
    nonBlank |= k;
    letters += (k >> 1) & 1;
  }
  if (!printable) return false;
  if ((options.RemoveBlankLines && !(nonBlank & 4)) ||
      (options.RemoveNoLetterLines && letters <= options.RemoveNoLetterLinesCount)) {
    s.clear();
    return true;
  }
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) {
    s.clear();
    return true;
  }
  s.erase(s.find_last_not_of(' ') + 1);
  s.erase(0, b);
  return true;
}

}  // namespace

void CleanDescription(std::vector<std::string>& lines, const OptionSet& options) {
  for (auto& l : lines) {
    if (CleanPrintableLine(l, options)) continue;
    if (CleansAsAscii(l, options))
      CleanAsciiLine(l, options);
    else
      l = CleanDescriptionLine(l, options);
  }
  if (options.RemoveBlankLines)
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.empty(); }),
                lines.end());
}

}  // namespace folidex
