// Text helpers shared by every subsystem: UTF-8, case, wildcards.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// True when s is well-formed UTF-8.
bool IsValidUtf8(std::string_view s);
/// Length in bytes of the well-formed UTF-8 character starting at s[i], or 0 when the
/// bytes there are not one.
size_t Utf8CharLength(std::string_view s, size_t i);
/// Number of code points of valid UTF-8 (invalid bytes count one each).
size_t Utf8Length(std::string_view s);
/// The first n code points of s (never cuts inside a character).
std::string Utf8Left(std::string_view s, size_t n);
/// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::u32string Utf8Decode(std::string_view s);
/// Encodes code points as UTF-8.
std::string Utf8Encode(std::u32string_view s);
void AppendUtf8(std::string& out, char32_t cp);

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
