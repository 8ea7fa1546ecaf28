// The command-line runs over the catalogue library: --index and --find.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "library/library_index.h"

namespace folidex {

struct TProgramStart;
class MessageTable;
class StopToken;

/// --index: updates the index of the program folder from the library's catalogue files
/// and prints what changed on out (a progress bar on err when err is a terminal); a
/// catalogue that cannot be read is reported on err and skipped. 0 when the index is up
/// to date, 1 when the index cannot be used, the stop status when `stop` ended it.
int RunLibraryIndex(TProgramStart& start, std::FILE* out, std::FILE* err, const StopToken* stop);

/// --find: searches the index and prints the entries found on out, best first: one line
/// each (headline, path, size, date, first description line, separated by tabs), or with
/// json one JSON object per line. At most 100 unless all. 0 when something was found,
/// 1 when nothing was (or the index cannot be used), 2 for a bad search text (the reason
/// on err).
int RunLibraryFind(TProgramStart& start, const std::string& text, bool json, bool all,
                   std::FILE* out, std::FILE* err);

/// A hit as one line of JSON: catalogue, file, path, name, size, date (ISO 8601 or
/// null), directory, kind, description (lines) and tags (lines). Bytes that are no
/// UTF-8 become U+FFFD; control characters are escaped.
std::string LibraryHitJson(const TLibraryHit& hit);

/// Why an update skipped a catalogue file, in the language of messages where the reader
/// named the reason (with the line of the damage).
std::string LibrarySkipReason(const TLibraryChange& change, const MessageTable& messages);

/// The number of hits --find prints without --all.
inline constexpr size_t kFindDefaultLimit = 100;

}  // namespace folidex
