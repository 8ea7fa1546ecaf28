// The record fields newer tags fill: trimmed texts and genre numbers.
#include "info/tag_fields.h"

#include <algorithm>

#include "info/mpeg_info.h"
#include "text/utf8.h"

namespace folidex {

// Turns tag texts into record fields. TagFieldText trims the text and caps its length in UTF-8
// characters, and GenreFromText maps a genre given as a number, a bracketed number or a name to a
// genre number.
std::string TagFieldText(std::string_view utf8, size_t limit) {
  size_t b = 0, e = utf8.size();
  while (b < e && static_cast<unsigned char>(utf8[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(utf8[e - 1]) <= 32) --e;
  std::string t(utf8.substr(b, e - b));
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  // The limit counts characters, not bytes, and a zero length still moves one byte. With limit 2,
  // "héllo" stops after 3 bytes and gives "hé".
  size_t chars = 0, i = 0;
  while (i < t.size() && chars < limit) {
    i += std::max<size_t>(1, Utf8CharLength(t, i));
    ++chars;
  }
  if (i < t.size()) t.resize(i);
  return t.empty() ? "?" : t;
}

uint8_t GenreFromText(const std::string& text) {
  std::string_view v = text;
  // "(17)Rock" is reduced to "17", and "(17)" also gives "17".
  if (v.size() >= 3 && v.front() == '(' && v.find(')') != std::string_view::npos)
    v = v.substr(1, v.find(')') - 1);
  // At most three digits keeps stoi in range, and a number above kLastGenre gives kNoGenre.
  if (!v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string_view::npos) {
    int n = std::stoi(std::string(v));
    return n <= kLastGenre ? static_cast<uint8_t>(n) : kNoGenre;
  }
  return GenreNumber(text);
}

}  // namespace folidex
