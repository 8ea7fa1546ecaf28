// Addresses of entries in pages: relative links and the encoding that keeps them intact.
#pragma once

#include <string>
#include <string_view>

namespace folidex {

/// Percent-encodes what would end or change an address: '%', '#', '?', '"', '<', '>',
/// '\\', control characters, and blanks when convertSpaces is on ("%20"; otherwise
/// blanks stay). '/' and every other character stay as they are.
std::string EncodeAddress(std::string_view link, bool convertSpaces);
/// A relative address whose first segment holds a ':' would be read as a scheme
/// (a file named "javascript:alert(1)"): such an address gets "./" in front.
std::string GuardRelativeAddress(std::string address);
/// Blanks to "%20" when convertSpaces is on.
std::string EncodeSpaces(std::string_view text, bool convertSpaces);

}  // namespace folidex
