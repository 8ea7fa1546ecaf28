// The library layer: one search over every saved catalogue (over catalogue, core, config).
// The search text of the library: words, wildcards and filters, parsed into values that
// the index binds into its statements (user text never becomes part of a statement).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

/// A parsed search. Every text is in lower case (Utf8Lower), as the index compares.
struct TLibraryQuery {
  /// Each must occur (as a substring, without regard to case) in the entry's name, its
  /// folder's path, its description or its tags.
  std::vector<std::string> Words;
  /// Each must match the whole name ('*' and '?', as the option Searchfiles).
  std::vector<std::string> Wildcards;
  /// The name must end in "." and one of these (without the dot).
  std::vector<std::string> Extensions;
  /// The catalogue's headline must contain one of these.
  std::vector<std::string> Headlines;
  std::optional<int64_t> MinSize, MaxSize;  ///< bytes, both bounds included
  /// Packed DOS date-times (as unsigned numbers): From included, Before excluded.
  std::optional<uint32_t> DateFrom, DateBefore;

  bool HasConditions() const {
    return !Words.empty() || !Wildcards.empty() || !Extensions.empty() || !Headlines.empty() ||
           MinSize || MaxSize || DateFrom || DateBefore;
  }
};

/// Why a search text was refused: a message key and the part of the text it names.
struct TQueryError {
  std::string Key;
  std::string Arg;
};

/// Parses a search text. Blanks separate its parts; double quotes keep blanks and make
/// a part literal (never a filter, never a wildcard). A part is a filter when it starts
/// (without regard to case) with "size" or "date" and one of < <= > >= =, or with
/// "ext:" or "in:"; sizes take the units K, M, G, T (powers of 1024, "B" optional),
/// dates are YYYY-MM-DD. A part with '*' or '?' outside quotes is a wildcard; any other
/// part is a word. False with the reason for an empty search, an open quote, a filter
/// without a value or with a value that is no size or date.
bool ParseLibraryQuery(std::string_view text, TLibraryQuery& query, TQueryError& error);

/// The packed DOS date-time of midnight at the start of year-month-day, when that day
/// exists and a DOS date can hold it (1980 to 2107).
std::optional<uint32_t> PackedDosDay(int year, unsigned month, unsigned day);

}  // namespace folidex
