// The text layer: text handling that needs nothing but the standard library. This
// header holds the collation of file and folder names.
#pragma once

#include <string_view>

namespace folidex {

/// Locale-independent name collation: letters compared without case first (ASCII and
/// the common Latin letters folded), case only between otherwise equal names
/// (lower before upper). Returns <0, 0, >0.
int CompareNames(std::string_view a, std::string_view b);

}  // namespace folidex
