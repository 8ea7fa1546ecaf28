// How many threads a scan uses: readers ahead of it and the information-search threads.
#pragma once

namespace folidex {

/// The thread policy of a scan.
struct ScanThreads {
  /// Threads reading directories ahead of the scan; 0: the scan reads each itself.
  unsigned Readers = 0;
  /// The information search runs on a thread of its own (when there is a search);
  /// otherwise the scan searches each directory itself as it lists it.
  bool SearchThread = false;
  /// How many threads search when SearchThread is set and the scan can make more than
  /// one search object (see ScanContext::makeInfo); at least one.
  unsigned SearchThreads = 1;

  /// Everything on the scan's own thread.
  static ScanThreads SingleThread() { return {}; }
  /// The policy for this machine: on one core everything on the scan's thread; on
  /// more, two readers (one on two or three cores when the search takes a core's
  /// share) and, when there is a search, two search threads: reading headers is mostly
  /// waiting on system calls, which the second thread overlaps with the first and with
  /// the scan. FOLIDEX_READERS and FOLIDEX_SEARCHERS, when set, give the numbers of
  /// readers and of search threads.
  static ScanThreads ForMachine(bool withSearch);
};

}  // namespace folidex
