// The text layer: lower case of every letter, not only of ASCII ones.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// The simple lower-case mapping of a code point (one code point to one): "Ü" gives
/// "ü", "Ф" gives "ф", "İ" gives "i"; anything that is no upper-case or title-case
/// letter is returned unchanged. The same on every machine and in every locale.
char32_t LowerCodePoint(char32_t c);

/// s with every letter in lower case (LowerCodePoint). Bytes that are not UTF-8 are
/// kept as they are, so two different names never become one through their
/// undecodable bytes.
std::string Utf8Lower(std::string_view s);

}  // namespace folidex
