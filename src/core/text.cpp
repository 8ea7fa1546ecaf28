// UTF-8, case and wildcard helpers.
#include "core/text.h"

#include <cstring>

namespace folidex {

namespace {

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not well-formed.
size_t SeqLen(std::string_view s, size_t i, char32_t* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    if (cp) *cp = c;
    return 1;
  }
  size_t n;
  char32_t v;
  char32_t min;
  // The lead byte sets the length, its payload bits and the least value that length may encode:
  // 110xxxxx gives two bytes and at least 0x80.
  if ((c & 0xE0) == 0xC0) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    // Continuation bytes (10xxxxxx) and lead bytes F8 to FF cannot start a character.
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  // Rejects overlong forms, values beyond U+10FFFF and surrogates: C0 80 yields 0, below the
  // minimum 0x80, so it returns 0.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  if (cp) *cp = v;
  return n;
}

}  // namespace

// An index at or past the end gives 0, as a malformed sequence does.
size_t Utf8CharLength(std::string_view s, size_t i) { return i < s.size() ? SeqLen(s, i, nullptr) : 0; }

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Plain ASCII eight bytes at a time: most text is.
    if (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t n = SeqLen(s, i, nullptr);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t Utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    size_t n = SeqLen(s, i, nullptr);
    // A malformed byte counts as one character and is skipped on its own.
    i += n ? n : 1;
  }
  return count;
}

std::string Utf8Left(std::string_view s, size_t n) {
  if (s.size() <= n) return std::string(s);  // no more characters than bytes
  size_t i = 0;
  // Stops after n characters, so a valid multibyte sequence is never cut in two; a malformed byte
  // counts as one character.
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    size_t len = SeqLen(s, i, nullptr);
    i += len ? len : 1;
  }
  return std::string(s.substr(0, i));
}

std::u32string Utf8Decode(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = SeqLen(s, i, &cp);
    // Each malformed byte becomes its own U+FFFD, and decoding resumes at the next byte.
    if (n == 0) {
      out += U'\uFFFD';
      ++i;
    } else {
      out += cp;
      i += n;
    }
  }
  return out;
}

// The code point's range picks the length: U+00E9 gives 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) =
// A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Utf8Encode(std::u32string_view s) {
  std::string out;
  // Each code point takes at least one byte, so the count of code points is a lower bound on the
  // output's size.
  out.reserve(s.size());
  for (char32_t cp : s) AppendUtf8(out, cp);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

static inline char LowerChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only A to Z fold; any other byte, including those of multibyte characters, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

namespace {

// Iterative '*'/'?' matcher with single-star backtracking; '?' matches one UTF-8
// character.
bool MatchPlain(std::string_view p, std::string_view n) {
  // starP is the last '*' seen and starN the name position where that star's match currently ends;
  // a mismatch retries with the star taking one more name character.
  size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  auto charLen = [&](size_t i) {
    size_t len = SeqLen(n, i, nullptr);
    return len ? len : size_t(1);
  };
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && p[pi] == '?') {
      ++pi;
      ni += charLen(ni);
    } else if (pi < p.size() && LowerChar(p[pi]) == LowerChar(n[ni])) {
      // Literal pattern bytes compare one byte at a time, with ASCII case folded.
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      starN += charLen(starN);
      ni = starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // After the name is used up, only trailing stars may remain in the pattern; any other leftover
  // pattern fails.
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  // "x.*" also matches a name without any dot, as the directory search does.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    // For example "readme.*" matches "README", since the name has no dot and its stem matches.
    std::string_view stem = pattern.substr(0, pattern.size() - 2);
    if (name.find('.') == std::string_view::npos && MatchPlain(stem, name)) return true;
  }
  if (MatchPlain(pattern, name)) return true;
  size_t dot = pattern.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = pattern.substr(dot + 1);
  // Only a literal extension of exactly three characters is widened, so "*.htm" is retried as
  // "*.htm*".
  if (ext.size() != 3 || ext.find_first_of("*?") != std::string_view::npos) return false;
  // A three-letter extension also matches longer extensions that begin with it.
  std::string widened(pattern);
  widened += '*';
  size_t ndot = name.rfind('.');
  if (ndot == std::string_view::npos) return false;
  // The widened match counts only when the extension after the name's last dot is longer than
  // three: "page.html" matches, while "a.htm.bak" does not.
  return MatchPlain(widened, name) && name.size() - ndot - 1 > 3;
}

}  // namespace folidex
