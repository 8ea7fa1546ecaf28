// The batch run's catalogue steps: writing a catalogue as a catalogue file, a text
// listing or a files.bbs, and publishing a saved catalogue without scanning.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/catalogue.h"

namespace folidex {

class TOptionSets;
class MessageTable;
class ErrorLog;
struct Session;
class StopToken;

/// What the catalogue steps of a batch run need. References must outlive the calls.
struct TBatchCatalogueContext {
  Session& session;
  TOptionSets& sets;
  const MessageTable& messages;
  ErrorLog& log;  ///< the error log
  ErrorLog& box;  ///< message boxes (stderr lines)
  std::FILE* err;
  std::vector<std::string> templateDirs;
  std::function<bool()> signalled;  ///< true once a stop signal arrived
  const StopToken* stop = nullptr;  ///< stops a page run (may be null)
  std::string coverPath = {};  ///< the cover is written here too (PDF or SVG), when given
};

/// Whether the batch run can write savePath: it is no folder, and its folder exists
/// and is writable, or the nearest of its folders that exists is a writable folder (the
/// missing ones are made when the run writes; see TSaveFolders).
bool SaveTargetWritable(const std::string& savePath);

/// The missing folders of a save target, made when the run writes to it. Those still
/// empty when the object goes (nothing was written into them) are removed again.
class TSaveFolders {
 public:
  TSaveFolders() = default;
  ~TSaveFolders();
  TSaveFolders(const TSaveFolders&) = delete;
  TSaveFolders& operator=(const TSaveFolders&) = delete;
  /// Makes every missing folder of savePath's folder, outermost first. False (errno
  /// set) when one cannot be made.
  bool Make(const std::string& savePath);

 private:
  std::vector<std::string> made_;
};

/// Writes cat to savePath in the format its extension asks for: ".fdx" the catalogue
/// file, ".txt" the text listing, ".bbs" the files.bbs beside it, anything else the HTML
/// index; the target's missing folders are made. Returns the exit status (0 written, 1
/// failed, 130 stopped while writing pages).
int SaveCatalogueAs(Catalogue& cat, const std::string& savePath, const TBatchCatalogueContext& ctx);

/// Loads catalogueFile (its option set and headline with it; iniName, when given, is
/// used for this run instead of that set, the headline staying) and writes it to
/// savePath as SaveCatalogueAs does, and its cover to ctx.coverPath when that is given.
/// Returns the exit status; 2 without a savePath and a coverPath.
int PublishCatalogueFile(const std::string& catalogueFile, const std::string& savePath,
                         const std::string& iniName, const TBatchCatalogueContext& ctx);

}  // namespace folidex
