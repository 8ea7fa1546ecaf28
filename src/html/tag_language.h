// The template tag language: tags of the form <%name parameters%> replaced by values of
// an entry, of the page being written or of the whole catalogue. This is the evaluator;
// the tags themselves are in tag_handlers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

// What the tags compute besides the evaluator, included here for the files that use them
// together with it.
#include "html/dos_date_check.h"
#include "html/download_time.h"
#include "html/page_naming.h"
#include "html/tag_thumbnail_name.h"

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
using TThumbnailMaker = std::function<std::string(TEObj& entry, const std::string& pageFolder,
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
  std::string parseError;    ///< the red text of a line whose tags cannot be parsed
  TThumbnailMaker MakeThumbnail;  ///< empty: thumbnail tags write the address the file will have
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
  struct TAbsCounts {
    int64_t dirs = 0, files = 0, items = 0;
  };
  const TAbsCounts& CatalogueCounts();
  /// Directories and files among entries 1..count-1 of list (cached for the last list).
  void ListCounts(const TEObjList& list, size_t count, int64_t& dirs, int64_t& files);
  /// Contents of an included file decoded and split into lines; false when missing.
  struct TIncluded {
    bool found = false;
    std::string path;   ///< path tried last
    std::string text;   ///< the lines, each followed by CR LF
  };
  const TIncluded& Include(const std::string& parameter, const std::string& pageFolder);
  bool thumbnailFolderMade = false;
  /// Caches of the trail, description and catalogue record tags.
  TPageTagCache& PageTags();

 private:
  std::shared_ptr<TPageTagCache> pageTags_;
  bool haveAbs_ = false;
  TAbsCounts abs_;
  const TEObjList* countedList_ = nullptr;
  size_t countedCount_ = 0;
  int64_t countedDirs_ = 0, countedFiles_ = 0;
  std::map<std::string, TIncluded, std::less<>> includes_;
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
/// "%>" gets parseError (TTagRun::parseError) inserted (at the "<%", or at the start
/// when there is none) and reports not found.
TTag NextTag(std::string& line, std::string_view parseError);

/// The line with every tag replaced by its text. Text inserted from included files and
/// the navigation option texts is evaluated in turn; text from the scanned medium
/// (names, descriptions, tags, titles) is HTML-escaped and never evaluated. Runs in time
/// linear in the line and its inserted texts.
std::string EvaluateLine(const TTagContext& ctx, std::string_view line);
/// EvaluateLine appending to out (reuse one buffer on hot paths).
void EvaluateLineTo(const TTagContext& ctx, std::string_view line, std::string& out);

}  // namespace folidex
