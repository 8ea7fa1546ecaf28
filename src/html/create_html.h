// The html layer: the tag language, templates, page writing and thumbnails.
// Publishing a catalogue as HTML pages: the entry point the batch run and the Save
// command call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folidex {

class DirNode;
struct Session;
struct OptionSet;
struct GeneralSettings;
class MessageTable;
class ErrorLog;
class JobObserver;
class StopToken;
struct Catalogue;

/// What the page writer needs besides the catalogue. References must outlive the call.
struct HtmlContext {
  Session& session;
  const OptionSet& options;
  const GeneralSettings& general;
  const MessageTable& messages;
  ErrorLog& log;
  JobObserver* observer = nullptr;       ///< may be null; told from the run's thread
  std::vector<std::string> templateDirs;  ///< searched in order for a template's file name
  std::string startPath;                  ///< the scanned start path (root caption)
  /// Threads making thumbnails ahead of the page writer: -1 one per core, 0 none
  /// (each thumbnail made when its tag is written).
  int thumbnailThreads = -1;
  /// The caller's stop token (may be null). The run only reads it: a stop requested
  /// before the run starts ends it at once, nothing written.
  const StopToken* stop = nullptr;
  /// The entries the run writes (its 100 %), for the observer.
  int64_t entryTotal = 0;
};

/// Writes the catalogue rooted at root as HTML, the main page at savePath, in the page
/// mode of the options. Returns false (after reporting) when the main page could not be
/// written or no template could be read.
bool CreateHTML(DirNode& root, const std::string& savePath, const HtmlContext& ctx);

/// Publishes catalogue cat (it must have a tree): as CreateHTML of its tree, with its
/// start path and entry total in place of the context's.
bool CreateHTML(Catalogue& cat, const std::string& savePath, const HtmlContext& ctx);

/// A page file name that fits a file system's 255-byte limit with room for the page
/// counter and the "_N" that makes names unique: a name (ext included) of at most
/// 200 bytes is returned as it is; a longer one keeps its first bytes (never cutting a
/// character), then "~", 16 hexadecimal digits of a hash of the whole name, and ext.
/// The same name always gives the same result.
std::string ShortenPageName(std::string_view name, std::string_view ext);

/// The template names ("*.htm" and "*.html" files) of the given folders, sorted by name,
/// each name once (the first folder holding it wins when the template is read).
std::vector<std::string> ListTemplates(const std::vector<std::string>& templateDirs);

/// The full path of template name in the first of templateDirs that holds it; the path
/// in the first folder when none does (so the error names where it was looked for).
std::string FindTemplate(const std::vector<std::string>& templateDirs, const std::string& name);

}  // namespace folidex
