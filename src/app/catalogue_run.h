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
};

/// Writes cat to savePath in the format its extension asks for: ".fdx" the catalogue
/// file, ".txt" the text listing, ".bbs" the files.bbs beside it, anything else the HTML
/// index. Returns the exit status (0 written, 1 failed, 130 stopped while writing pages).
int SaveCatalogueAs(Catalogue& cat, const std::string& savePath, const TBatchCatalogueContext& ctx);

/// Loads catalogueFile (its option set and headline with it; iniName, when given, is
/// used for this run instead of that set, the headline staying) and writes it to
/// savePath as SaveCatalogueAs does. Returns the exit status; 2 without a savePath.
int PublishCatalogueFile(const std::string& catalogueFile, const std::string& savePath,
                         const std::string& iniName, const TBatchCatalogueContext& ctx);

}  // namespace folidex
