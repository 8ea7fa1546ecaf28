// The read-ahead pool of a scan: threads that list directories before the scan needs
// them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/directory_listing.h"

namespace folidex {

/// Reads directories ahead of the scan on threads of their own, so that the kernel
/// work of listing and stat-ing (most of a scan's time) runs on several cores. The
/// readers walk the tree depth-first in the scan's own order, starting from the
/// subdirectories the scan gives them, and stay at most kMaxAhead directories ahead.
/// A directory no reader has started yet is read by the scan itself.
class ReadAhead {
 public:
  static constexpr size_t kMaxAhead = 128;
  /// Paths at least this long are not read ahead (the scan opens them relative to
  /// their parent; handing them over would also cost time in proportion to depth).
  static constexpr size_t kLongPath = 3500;

  /// keepDescriptors: each listing keeps its directory open (DirectoryListing::dirFd).
  ReadAhead(unsigned readers, bool keepDescriptors);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Queues paths (ending with '/'); the first of them is read first.
  void Push(const std::vector<std::string>& paths);

  /// The listing of path when a reader has it (waiting while it reads it); false
  /// when the caller must read the directory itself.
  bool Take(const std::string& path, DirectoryListing& out);

 private:
  enum State { kQueued, kReading, kDone, kFailed };
  struct Slot {
    State state = kQueued;
    DirectoryListing listing;
  };

  void Run();

  const bool keepDescriptors_;
  std::mutex mu_;
  std::condition_variable cv_;
  int scanWaiting_ = 0;     // the scan waits in Take
  int readersWaiting_ = 0;  // readers wait for work
  std::vector<std::string> stack_;
  std::unordered_map<std::string, Slot> slots_;
  size_t ready_ = 0;  // slots being read or read and not yet taken
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace folidex
