// UTF-8, case and wildcard helpers.
#include "text/text.h"

#include <cstring>

namespace folidex {

// Only 'A' to 'Z' change, so the bytes of multi-byte UTF-8 characters (all 0x80 and above) stay
// valid.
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

// Length check first, then byte by byte, so non-ASCII letters must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// The result is a view into s and lives only as long as s.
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
  // starP is the last '*' seen and starN the name position it is assumed to reach; on a mismatch
  // the star takes one more character. For "a*c" and "abxc" the star grows over "b" and "x" before
  // "c" matches.
  size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  auto charLen = [&](size_t i) {
    size_t len = Utf8CharLength(n, i);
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
  // Trailing stars match the empty rest of the name.
  return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*" || pattern == "*.*") return true;
  // "x.*" also matches a name without any dot, as the directory search does.
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*") {
    std::string_view stem = pattern.substr(0, pattern.size() - 2);
    if (name.find('.') == std::string_view::npos && MatchPlain(stem, name)) return true;
  }
  if (MatchPlain(pattern, name)) return true;
  size_t dot = pattern.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = pattern.substr(dot + 1);
  if (ext.size() != 3 || ext.find_first_of("*?") != std::string_view::npos) return false;
  // A three-letter extension also matches longer extensions that begin with it.
  std::string widened(pattern);
  widened += '*';
  size_t ndot = name.rfind('.');
  if (ndot == std::string_view::npos) return false;
  // For "*.htm" and "page.html": the plain match fails, "*.htm*" matches, and the extension "html"
  // is longer than three, so the result is true; "page.htm" was already accepted by the plain
  // match.
  return MatchPlain(widened, name) && name.size() - ndot - 1 > 3;
}

}  // namespace folidex
