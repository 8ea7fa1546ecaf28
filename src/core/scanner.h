// The directory scanner: turns a start directory into the catalogue tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/entry.h"
#include "platform/version.h"

namespace folidex {

struct OptionSet;
struct GeneralSettings;
struct Session;
class ProgressSink;
class ErrorLog;
class MessageTable;
class EntryInfoSearch;
class TOrderedErrorLog;

/// What a scan needs besides its options. References must outlive the scanner.
struct ScanContext {
  Session& session;
  const OptionSet& options;
  const GeneralSettings& general;
  const MessageTable& messages;
  ErrorLog& log;
  ProgressSink* progress = nullptr;    ///< may be null
  EntryInfoSearch* info = nullptr;     ///< null: entries get no description
  /// When set, `log` passes its messages on through it (and so does the information
  /// search's log): the scan marks which directory each message belongs to, and the
  /// messages come out in the order of a scan on one thread, parent first.
  TOrderedErrorLog* logOrder = nullptr;
};

/// Totals of the last scan.
struct ScanTotals {
  int64_t BytesFound = 0;
  int64_t Directories = 0;
  int64_t Files = 0;
};

/// Reads a directory tree. One scanner may run many scans; each replaces the tree.
class TScanner {
 public:
  explicit TScanner(ScanContext ctx);

  /// Scans startPath (a trailing separator is removed, "/" stays) into a new tree.
  /// Returns the root; never null. `StopRequested` ends the scan early, keeping what
  /// was read. Sets session.EntryTotal. When Dir2Head is on, headerOut (if given)
  /// receives GetDir(startPath).
  std::unique_ptr<DirNode> StartSearch(const std::string& startPath,
                                       std::string* headerOut = nullptr);

  /// The caption the main window shows after a scan: "Folidex 4.4.0 [path/ (size)]".
  const std::string& Caption() const { return caption_; }
  /// The start path as the scan used it (trailing separator removed).
  const std::string& StartPath() const { return startPath_; }
  const ScanTotals& Totals() const { return totals_; }

 private:
  struct Impl;
  ScanContext ctx_;
  std::string caption_;
  std::string startPath_;
  ScanTotals totals_;
};

/// The size of a directory's subtree: files matching each pattern (a file matching two
/// counts twice), names beginning with "." included, no exclusions, no depth limit.
/// Errors go to the log as SFileAccessError and the partial sum is returned.
int64_t GetDirectorySize(const std::string& path, const std::vector<std::string>& patterns,
                         ErrorLog& log, const MessageTable& messages,
                         const Session* session = nullptr);

/// The last component of a path (text after the last separator that is not the last
/// character), at most 255 characters; empty when there is none.
std::string GetDir(const std::string& path);


}  // namespace folidex
