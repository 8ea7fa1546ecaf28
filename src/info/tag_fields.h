// The record fields that the readers of newer tags (ID3v2, Vorbis comments, the tag
// library) fill the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace folidex {

/// A tag text as a record field: blanks and control characters trimmed at both ends,
/// others inside made blanks, at most `limit` characters; "?" when nothing is left.
std::string TagFieldText(std::string_view utf8, size_t limit);

/// A genre as a name ("Rock"), a number ("17") or a number in brackets ("(17)");
/// kNoGenre for anything else.
uint8_t GenreFromText(const std::string& text);

}  // namespace folidex
