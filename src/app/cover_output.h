// The cover of a batch run: the program has no drawing of its own, so the writer of the
// cover's PDF and SVG files is handed in by the window module that runs the batch.
#pragma once

#include <cstdio>
#include <string>

namespace folidex {

struct Catalogue;
struct GeneralSettings;
class MessageTable;
class ErrorLog;

/// Writes the cover of cat (headline, the cover settings of general) to path as PDF or
/// SVG by its extension; false with errno set when the file could not be written.
using TCoverWriter = bool (*)(const Catalogue& cat, const std::string& headline,
                              const GeneralSettings& general, const std::string& path);

/// Sets the writer the batch run uses (null: this program cannot draw a cover).
void SetCoverWriter(TCoverWriter writer);
TCoverWriter CoverWriter();

/// Writes the cover of a batch run to path with the writer set, reports the outcome
/// (a line on err, or "File access error" through the log) and returns the exit status.
int WriteBatchCover(const Catalogue& cat, const std::string& headline,
                    const GeneralSettings& general, const std::string& path,
                    const MessageTable& messages, ErrorLog& log, std::FILE* err);

}  // namespace folidex
