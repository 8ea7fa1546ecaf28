// UTF-8 basics shared by every part of the program (the lowest layer, so the settings
// and language readers can use them too).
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

}  // namespace folidex
