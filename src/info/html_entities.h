// Character references in text taken from HTML pages.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// Text with its character references decoded once: the named references of HTML 4
/// (with "&apos;"), decimal "&#233;" and hexadecimal "&#xE9;" ones, each ended by ";".
/// A reference that names no character, or a control character, a surrogate or a value
/// past U+10FFFF, stays as it is written. Text is UTF-8.
std::string DecodeCharacterReferences(std::string_view text);

}  // namespace folidex
