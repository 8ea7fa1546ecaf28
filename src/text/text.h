// The text layer: UTF-8, case, wildcards, code pages, text files and their lines; no dependencies.
// This header: case, trimming and wildcard matching of names (UTF-8 comes with it);
// text/code_page.h and text/text_file.h hold the rest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.h"

namespace folidex {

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
