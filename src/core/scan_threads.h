// How many threads a scan uses: readers ahead of it and the information-search thread.
#pragma once

namespace folidex {

/// The thread policy of a scan.
struct ScanThreads {
  /// Threads reading directories ahead of the scan; 0: the scan reads each itself.
  unsigned Readers = 0;
  /// The information search runs on a thread of its own (when there is a search);
  /// otherwise the scan searches each directory itself as it lists it.
  bool SearchThread = false;

  /// Everything on the scan's own thread.
  static ScanThreads SingleThread() { return {}; }
  /// The policy for this machine: on one core everything on the scan's thread; on
  /// more, two readers (one on two or three cores when a search thread takes a core's
  /// share) and a search thread when there is a search. FOLIDEX_READERS, when set,
  /// gives the number of readers.
  static ScanThreads ForMachine(bool withSearch);
};

}  // namespace folidex
