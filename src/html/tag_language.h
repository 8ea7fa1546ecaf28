// The template tag language: tags of the form <%name parameters%> replaced by values of
// an entry, of the page being written or of the whole catalogue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "info/mpeg_info.h"  // GenreName

namespace folidex {

class TEObj;
class TEObjList;
class DirNode;
struct OptionSet;
struct GeneralSettings;
class MessageTable;
class ErrorLog;
struct TPageTagCache;

/// Makes the thumbnail of entry for a page in pageFolder (ends with a separator) and
/// returns its address relative to that folder, already encoded for an attribute;
/// width and height come in as the requested box and leave as the thumbnail's size.
using ThumbnailMaker = std::function<std::string(TEObj& entry, const std::string& pageFolder,
                                                 const std::string& rootCaption, int& width,
                                                 int& height)>;

/// Everything the tags read that stays the same for one publishing run, plus the
/// run's caches (catalogue-wide counts, included files). References must outlive it.
class TTagRun {
 public:
  TTagRun(const OptionSet& options, const GeneralSettings& general, const MessageTable& messages,
          ErrorLog& log, const DirNode* root, std::string rootCaption);

  const OptionSet& options;
  const GeneralSettings& general;
  const MessageTable& messages;
  ErrorLog& log;
  const DirNode* root;       ///< for the catalogue-wide counts; may be null
  std::string rootCaption;   ///< caption of the catalogue's root node
  ThumbnailMaker MakeThumbnail;  ///< empty: thumbnail tags write the address the file will have
  /// Nesting limit of included files and navigation texts; deeper levels show an error.
  int MaxDepth = 16;
  /// Nested evaluations allowed for one template line (a file that includes itself
  /// several times would otherwise grow exponentially within the depth limit).
  int MaxNestedPerLine = 4096;
  int nestedLeft = 0;  ///< evaluator state: nested evaluations left for the current line
  /// Most bytes one evaluated template line may produce (16 MiB): the text is cut there
  /// and the parse error text follows, so included files that include themselves or
  /// huge ones cannot exhaust memory. The run goes on with the next line.
  size_t MaxLineBytes = size_t(16) << 20;
  size_t lineBase = 0;       ///< evaluator state: where the current line's text starts
  bool lineTooLong = false;  ///< evaluator state: the current line reached MaxLineBytes

  // Caches filled on first use.
  struct AbsCounts {
    int64_t dirs = 0, files = 0, items = 0;
  };
  const AbsCounts& CatalogueCounts();
  /// Directories and files among entries 1..count-1 of list (cached for the last list).
  void ListCounts(const TEObjList& list, size_t count, int64_t& dirs, int64_t& files);
  /// Contents of an included file decoded and split into lines; false when missing.
  struct Included {
    bool found = false;
    std::string path;   ///< path tried last
    std::string text;   ///< the lines, each followed by CR LF
  };
  const Included& Include(const std::string& parameter, const std::string& pageFolder);
  bool thumbnailFolderMade = false;
  /// Caches of the trail, description and catalogue record tags.
  TPageTagCache& PageTags();

 private:
  std::shared_ptr<TPageTagCache> pageTags_;
  bool haveAbs_ = false;
  AbsCounts abs_;
  const TEObjList* countedList_ = nullptr;
  size_t countedCount_ = 0;
  int64_t countedDirs_ = 0, countedFiles_ = 0;
  std::map<std::string, Included, std::less<>> includes_;
};

/// The evaluation context of one template line.
struct TTagContext {
  TTagRun& run;
  TEObj& entry;                ///< the entry whose values the tags show
  std::string_view pageFile;   ///< full path of the page's base (first) file
  const TEObjList& list;       ///< the list being written
  size_t count = 0;            ///< entries of the list, own entry included
  int page = 0;                ///< page index within the directory
  int64_t number = 0;          ///< the entry's index in the list
};

/// One tag found by NextTag.
struct TTag {
  bool found = false;
  std::string name;        ///< lower case
  std::string parameters;  ///< at most 255 characters
  size_t position = 0;     ///< where the tag stood
};

/// Removes the first tag from line and reports it. A line with an unmatched "<%" or
/// "%>" gets the parse error text inserted (at the "<%", or at the start when there is
/// none) and reports not found.
TTag NextTag(std::string& line);

/// The line with every tag replaced by its text. Text inserted from included files and
/// the navigation option texts is evaluated in turn; text from the scanned medium
/// (names, descriptions, tags, titles) is HTML-escaped and never evaluated. Runs in time
/// linear in the line and its inserted texts.
std::string EvaluateLine(const TTagContext& ctx, std::string_view line);
/// EvaluateLine appending to out (reuse one buffer on hot paths).
void EvaluateLineTo(const TTagContext& ctx, std::string_view line, std::string& out);

/// File name of page k: "_" and k with at least two digits before the extension of the
/// file-name part; k <= 0 returns name unchanged.
std::string GetCountedFileName(int k, std::string_view name);
/// Relative address from the folder of pageFile to folder, with "/" separators and
/// blanks as "%20". Windows-style paths compare and come out in lower case; "/" paths
/// keep their case (Linux file names are case-sensitive).
std::string GetRelativePath(std::string_view folder, std::string_view pageFile);
/// The same path with its blanks as they are, for callers that encode the address.
std::string RelativeFolderPath(std::string_view folder, std::string_view pageFile);
/// Every blank replaced by "%20".
std::string Space2HTML(std::string_view text);
/// Download time of size bytes at rate bytes per second: minutes ":" seconds (two digits),
/// seconds rounded to the nearest, halves to even.
std::string DownloadTimeText(int64_t size, int64_t rate);
/// True when a packed DOS date-time holds a real calendar date and time.
bool IsValidDosDateTime(int32_t packed);
/// The thumbnail's file name relative to the page folder ("/" separators, with
/// extension) as the thumbnail maker will write it.
std::string GetThumbnailFileName(const TEObj& entry, std::string_view rootCaption,
                                 const GeneralSettings& general);

/// The red texts the evaluator writes in place of a failing tag.
inline constexpr std::string_view kParseErrorText =
    "<span style=\"color:red\">Folidex: Error parsing Template</span>";

}  // namespace folidex
