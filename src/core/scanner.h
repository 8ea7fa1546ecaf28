// The directory scanner: turns a start directory into a catalogue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/directory_size.h"
#include "core/entry.h"
#include "platform/version.h"
#include "core/scan_caption.h"
#include "core/scan_threads.h"

namespace folidex {

struct OptionSet;
struct GeneralSettings;
struct Session;
class JobObserver;
class StopToken;
class ErrorLog;
class MessageTable;
class EntryInfoSearch;
class TOrderedErrorLog;

/// What a scan needs besides its start path. References and pointers must outlive the
/// scan.
struct ScanContext {
  Session& session;  ///< the order lists are sorted in
  const OptionSet& options;
  const GeneralSettings& general;
  const MessageTable& messages;
  ErrorLog& log;
  JobObserver* observer = nullptr;     ///< may be null; told from the scan's thread
  EntryInfoSearch* info = nullptr;     ///< null: entries get no description
  /// When set, `log` passes its messages on through it (and so does the information
  /// search's log): the scan marks which directory each message belongs to, and the
  /// messages come out in the order of a scan on one thread, parent first.
  TOrderedErrorLog* logOrder = nullptr;
  /// The caller's stop token (may be null). The scan only reads it: once it is set the
  /// scan ends at its next check, keeping what was read.
  const StopToken* stop = nullptr;
  /// The thread policy; unset: ScanThreads::ForMachine(info != nullptr).
  std::optional<ScanThreads> threads;
  /// Makes another search object that searches as `info` does, for a further search
  /// thread (see ScanThreads::SearchThreads); unset: one search thread. The objects are
  /// released before Scan returns.
  std::function<std::unique_ptr<EntryInfoSearch>()> makeInfo;
  /// The name of the option set the scan is made with (the catalogue keeps it).
  std::string setName;
};

/// Reads a directory tree. One scanner may run many scans, one at a time; each makes
/// a catalogue of its own.
class TScanner {
 public:
  explicit TScanner(ScanContext ctx);

  /// Scans startPath (made absolute; a trailing separator is removed, "/" stays) into
  /// a new catalogue: its tree (a root even when nothing could be read), start path,
  /// separator, totals, entry total, caption, the context's set name, and as headline
  /// the start folder's name when Dir2Head is on (and it has one), else the option
  /// Header. A stop ends the scan early, keeping what was read; the catalogue then
  /// holds the tree as far as it got, unsorted where the stop came.
  Catalogue Scan(const std::string& startPath);

  /// The tree of Scan(startPath) alone. A forwarding step for callers that need
  /// nothing else of the catalogue.
  std::unique_ptr<DirNode> StartSearch(const std::string& startPath) { return Scan(startPath).Root; }

 private:
  struct Impl;
  ScanContext ctx_;
};


}  // namespace folidex
