// Text helpers shared by every subsystem: UTF-8, case, wildcards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "localisation/utf8.h"  // IsValidUtf8, Utf8CharLength, AppendUtf8

namespace folidex {

/// Number of code points of valid UTF-8 (invalid bytes count one each).
size_t Utf8Length(std::string_view s);
/// The first n code points of s (never cuts inside a character).
std::string Utf8Left(std::string_view s, size_t n);
/// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::u32string Utf8Decode(std::string_view s);
/// Encodes code points as UTF-8.
std::string Utf8Encode(std::u32string_view s);

/// ASCII lower/upper case (other bytes unchanged).
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
/// Case-insensitive ASCII equality.
bool EqualsNoCase(std::string_view a, std::string_view b);
/// Leading and trailing blanks and tabs (and CR/LF) removed.
std::string_view Trim(std::string_view s);

/// Wildcard match of a file name: '*' and '?' (one character), letters compared
/// without regard to case. A pattern whose extension has exactly three characters
/// (after the last dot, no wildcard in it) also matches longer extensions that begin
/// with them ("*.htm" finds "page.html"). "*.*" and "*" match every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace folidex
