// UTF-8: validation, lengths, cutting, decoding to and encoding from code points.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folidex {

/// Length in bytes of the well-formed UTF-8 character starting at s[i], or 0 when the
/// bytes there are not one (also when i is past the end).
size_t Utf8CharLength(std::string_view s, size_t i);
/// True when s is well-formed UTF-8 (no overlong forms, surrogates or values beyond
/// U+10FFFF).
bool IsValidUtf8(std::string_view s);
/// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
/// Bytes taken by the first n characters of s; a byte that is no UTF-8 counts as one
/// character, so a cut never splits a character.
size_t Utf8PrefixBytes(std::string_view s, size_t n);

/// Number of code points of valid UTF-8 (invalid bytes count one each).
size_t Utf8Length(std::string_view s);
/// The first n code points of s (never cuts inside a character).
std::string Utf8Left(std::string_view s, size_t n);
/// Decodes UTF-8 into code points; an invalid byte becomes U+FFFD.
std::u32string Utf8Decode(std::string_view s);
/// Encodes code points as UTF-8.
std::string Utf8Encode(std::u32string_view s);

}  // namespace folidex
