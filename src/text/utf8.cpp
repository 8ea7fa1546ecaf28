// UTF-8 validation, encoding, decoding and cutting.
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace folidex {

// Gets the length from the lead byte's high bits, then folds six bits from each continuation byte
// into v. The minimum for each length rejects overlong forms: C0 80 gives v = 0, which is below
// 0x80, so the result is 0.
size_t Utf8CharLength(std::string_view s, size_t i) {
  if (i >= s.size()) return 0;
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  char32_t v, min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut short by the end of s is not a character, so this returns 0 rather than reading
  // past the end.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  // Besides overlong forms, this rejects surrogates D800–DFFF and values above U+10FFFF.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return n;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Plain ASCII eight bytes at a time: most text is.
    if (i + 8 <= s.size()) {
      uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // No byte of the eight has its top bit set, so all eight are ASCII and all are valid.
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    // Fewer than eight bytes are left, or one of them is non-ASCII. Check one character at i;
    // ASCII bytes ahead of the non-ASCII one also pass one at a time here.
    size_t n = Utf8CharLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// cp is not range-checked: a surrogate or a value above U+10FFFF is written with the same bit
// layout as a valid one.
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

size_t Utf8PrefixBytes(std::string_view s, size_t n) {
  // Every character takes at least one byte, so when n is at least the byte count, all of s fits.
  if (s.size() <= n) return s.size();  // no more characters than bytes
  size_t i = 0;
  for (size_t count = 0; i < s.size() && count < n; ++count) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // the common case, without a call
      ++i;
      continue;
    }
    size_t len = Utf8CharLength(s, i);
    // An invalid byte advances by one and counts as one character, so i stays within s and never
    // stops inside a well-formed character.
    i += len ? len : 1;
  }
  return i;
}

namespace {

// The code point of the well-formed character of n bytes at s[i].
char32_t CodePointAt(std::string_view s, size_t i, size_t n) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (n == 1) return c;
  // 0x7F >> n masks the lead byte's payload: n = 2 gives 0x1F, n = 3 gives 0x0F, n = 4 gives 0x07.
  char32_t v = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) v = (v << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return v;
}

}  // namespace

size_t Utf8Length(std::string_view s) {
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {  // the common case, without a call
      ++i;
      continue;
    }
    size_t n = Utf8CharLength(s, i);
    i += n ? n : 1;
  }
  return count;
}

std::string Utf8Left(std::string_view s, size_t n) {
  return std::string(s.substr(0, Utf8PrefixBytes(s, n)));
}

std::u32string Utf8Decode(std::string_view s) {
  std::u32string out;
  // Each code point takes at least one byte, so s.size() is an upper bound on the result's length.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8CharLength(s, i);
    if (n == 0) {
      // Each bad byte becomes its own U+FFFD, so a 3-byte sequence cut after two bytes yields two
      // of them.
      out += U'\uFFFD';
      ++i;
    } else {
      out += CodePointAt(s, i, n);
      i += n;
    }
  }
  return out;
}

std::string Utf8Encode(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : s) AppendUtf8(out, cp);
  return out;
}

}  // namespace folidex
