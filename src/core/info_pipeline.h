// The information-search thread of a scan: searches each listed directory's entries
// while the scan reads on.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/directory_listing.h"

namespace folidex {

class EntryInfoSearch;
class StopToken;
class TEObj;
class TOrderedErrorLog;

/// Runs the information search on a thread of its own, directory by directory in the
/// order the scan hands them over (each directory after its subdirectories, as the
/// search expects), so reading description files and titles overlaps with the scan.
/// The search object is used from that thread only; the scan does not touch what the
/// search fills in (descriptions, kind, source, media records) until Finish.
class InfoPipeline {
 public:
  struct Job {
    std::string path;
    std::unique_ptr<DirectoryListing> listing;  // keeps the names alive
    std::vector<TEObj*> entries;                // in the order they are searched
    size_t logSlot = 0;                         // the directory's slot of the ordered log
  };

  /// stop (may be null): once set, queued directories are no longer searched.
  InfoPipeline(EntryInfoSearch& info, const StopToken* stop, TOrderedErrorLog* logOrder);
  ~InfoPipeline();
  InfoPipeline(const InfoPipeline&) = delete;
  InfoPipeline& operator=(const InfoPipeline&) = delete;

  /// Queues a directory; waits while kMaxQueued directories are waiting already.
  void Submit(Job job);

  /// Searches everything queued and ends the thread.
  void Finish();

 private:
  static constexpr size_t kMaxQueued = 192;
  static constexpr size_t kBatch = 16;

  void Run();

  EntryInfoSearch& info_;
  const StopToken* stop_;
  TOrderedErrorLog* logOrder_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Job> queue_;
  bool finished_ = false;
  bool producerWaiting_ = false;
  bool consumerWaiting_ = false;
  std::thread worker_;
};

}  // namespace folidex
