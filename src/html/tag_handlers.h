// The tag vocabulary: what each tag of the template language writes. Used by the
// evaluator (tag_language.cpp) only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace folidex {

struct TTagContext;

/// Longest parameter text of a tag, in characters; the rest is cut off.
inline constexpr size_t kMaxTagParameterLength = 255;

/// Appends the output of the tag `name` (lower case) with its parameter text; a name no
/// tag has is written as it stands. False when a nested parse error ends the line.
bool AppendTag(const TTagContext& c, std::string_view name, std::string_view params,
               std::string& out, int depth);

/// The evaluator's own step, for the tags that insert trusted text (included files,
/// navigation option texts): evaluates line at nesting depth into out; false when a
/// parse error ends it.
bool EvaluateInto(const TTagContext& c, std::string_view line, std::string& out, int depth);

}  // namespace folidex
