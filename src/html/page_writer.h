// Templates divided into sections by marker lines, and the page writer that writes one
// HTML page for a range of entries of a list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace folidex {

class TEObjList;
class TTagRun;
struct Session;
class MessageTable;
class ErrorLog;
class JobObserver;
class StopToken;
class TPageStage;

/// The page mode a template is made for. A template declares one by a line
/// "page mode: one-file" ("paged", "per-folder"; any case) before its HEAD marker,
/// where lines are never written; without one it is made for every mode.
enum class TTemplateMode { kAny, kOneFile, kPaged, kPerFolder };

/// The word a template declares mode by ("" for kAny).
const char* TemplateModeName(TTemplateMode mode);

/// A template split into its five sections. Line ranges are [begin, end) into Lines.
struct TTemplate {
  struct Range {
    size_t begin = 0, end = 0;
  };
  /// A repeat block inside VALUES: the repeat line, its count text, the body and the
  /// end line (never written).
  struct RepeatBlock {
    std::string countText;
    size_t bodyBegin = 0, bodyEnd = 0, endLine = 0;
  };
  std::vector<std::string> Lines;
  Range Head, HeadLines, Values, FootLines, Footer;
  /// For each line of Lines: index into Repeats when the line starts a repeat block, else -1.
  std::vector<int> RepeatAt;
  std::vector<RepeatBlock> Repeats;
  /// The page mode the template is made for.
  TTemplateMode Mode = TTemplateMode::kAny;
  /// True for a template without lines (a missing file): pages come out empty.
  bool Empty() const { return Lines.empty(); }
};

/// Splits lines into sections. Marker lines ("<!---HEAD--->", "<!---HEADLINES--->",
/// "<!---VALUES--->", "<!---FOOTLINES--->", "<!---FOOTER--->") are found in any case;
/// when a marker occurs more than once its last occurrence counts. Returns false with
/// a message naming the problem when a marker is missing, the markers are out of
/// order or the declared page mode is unknown (an empty template is accepted and
/// writes empty pages).
bool ParseTemplate(std::vector<std::string> lines, TTemplate& tpl, std::string& problem);

/// Reads a template file (UTF-8, or the ANSI code page when not valid UTF-8) into lines.
/// False when it cannot be read.
bool ReadTemplateLines(const std::string& path, const std::string& ansiCodePage,
                       std::vector<std::string>& lines);

/// What one run of the page writer shares between its pages.
struct TPageRun {
  Session& session;
  const MessageTable& messages;
  ErrorLog& log;
  JobObserver* observer = nullptr;  ///< told the page being written and the entries done
  TTagRun& tags;
  /// The list is the one-file mode's flattened catalogue: not sorted, repeat blocks end
  /// before the next directory block.
  bool flatList = false;
  /// Where the pages go until the run is complete; without one each page is renamed
  /// into place as soon as it is complete.
  TPageStage* stage = nullptr;
  /// The caller's stop token (may be null); the run only reads it.
  const StopToken* stop = nullptr;
};

/// Outcome of writing one page.
enum class TPageResult {
  kWritten,   ///< the page file is complete
  kStopped,   ///< a stop was requested before the call: nothing written
  kNotCreated,  ///< the file could not be created (reported)
  kFailed,    ///< a write failed after creation (reported); no file left behind
};

/// Writes entries first..last of list as page `page` of the base file baseName (the
/// file written is GetCountedFileName(page, baseName)). counter counts the entries
/// written in the run (the progress position). The page is streamed line by line to a
/// file of run.stage, or without a stage to a temporary file in the same folder that is
/// renamed when complete. The page holds exactly the evaluated template lines, each
/// followed by CR LF.
TPageResult WriteHTMLFile(size_t first, size_t last, int page, const std::string& baseName,
                          TEObjList& list, const TTemplate& tpl, int64_t& counter,
                          TPageRun& run);


}  // namespace folidex
