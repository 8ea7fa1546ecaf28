// Name collation: the order of names in lists, trees and pages.
#include "text/collation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "text/utf8.h"

namespace folidex {

namespace {

// Folds a code point for the primary comparison: ASCII and Latin-1/Latin Extended-A
// upper-case letters to lower case.
inline char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F && !(c & 1)) return c + 1;
  return c;
}

inline bool IsUpper(char32_t c) { return FoldCase(c) != c; }

// Base letter of a Latin-1 letter with its accent removed (primary comparison level).
inline char32_t BaseLetter(char32_t c) {
  static const char kBase[] =
      "aaaaaaaceeeeiiii"   // C0-CF
      "dnooooo*ouuuuyts"   // D0-DF
      "aaaaaaaceeeeiiii"   // E0-EF
      "dnooooo/ouuuuyty";  // F0-FF
  if (c >= 0xC0 && c <= 0xFF) {
    char b = kBase[c - 0xC0];
    if (b != '*' && b != '/') return static_cast<char32_t>(b);
  }
  return FoldCase(c);
}

int CompareNamesSlow(std::string_view a, std::string_view b) {
  std::u32string ua = Utf8Decode(a), ub = Utf8Decode(b);
  size_t n = std::min(ua.size(), ub.size());
  // Level 1: letters without accents or case; level 2: accents; level 3: case.
  for (size_t i = 0; i < n; ++i) {
    char32_t fa = BaseLetter(ua[i]), fb = BaseLetter(ub[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  if (ua.size() != ub.size()) return ua.size() < ub.size() ? -1 : 1;
  for (size_t i = 0; i < n; ++i) {
    char32_t fa = FoldCase(ua[i]), fb = FoldCase(ub[i]);
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  for (size_t i = 0; i < n; ++i) {
    if (ua[i] != ub[i]) {
      bool upA = IsUpper(ua[i]), upB = IsUpper(ub[i]);
      if (upA != upB) return upA ? 1 : -1;  // lower case first
      return ua[i] < ub[i] ? -1 : 1;
    }
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

int CompareNames(std::string_view a, std::string_view b) {
  // Fast path for ASCII: folded comparison first, case only as a tie-break. A prefix
  // of identical bytes decides nothing (whatever characters it holds), so it is
  // skipped eight bytes at a time.
  size_t n = std::min(a.size(), b.size());
  size_t start = 0;
  for (uint64_t wa, wb; start + 8 <= n; start += 8) {
    std::memcpy(&wa, a.data() + start, 8);
    std::memcpy(&wb, b.data() + start, 8);
    if (wa != wb) break;
  }
  int caseTie = 0;
  for (size_t i = start; i < n; ++i) {
    unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
    if ((ca | cb) & 0x80) return CompareNamesSlow(a, b);
    if (ca == cb) continue;
    unsigned char la = (ca >= 'A' && ca <= 'Z') ? ca + 32 : ca;
    unsigned char lb = (cb >= 'A' && cb <= 'Z') ? cb + 32 : cb;
    if (la != lb) {
      // The rest may still hold non-ASCII text; it cannot change a difference found
      // in the ASCII prefix.
      return la < lb ? -1 : 1;
    }
    if (!caseTie) caseTie = (ca >= 'A' && ca <= 'Z') ? 1 : -1;
  }
  if (a.size() != b.size()) {
    std::string_view rest = a.size() > b.size() ? a.substr(n) : b.substr(n);
    for (char c : rest)
      if (static_cast<unsigned char>(c) & 0x80) return CompareNamesSlow(a, b);
    return a.size() < b.size() ? -1 : 1;
  }
  return caseTie;
}

}  // namespace folidex
